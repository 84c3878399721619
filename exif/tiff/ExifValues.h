#pragma once
// The value classes of the Exif container: values that span several bits,
// elements or tags (the flash word, the version tags, a resolution, the ISO
// speed ratings, the GPS coordinates).

#include <cstdint>
#include <string>

#include "exif/tiff/ExifTag.h"
#include "exif/xmp/XMPUtils.h"

namespace zelk {

class TCustomExifData;

// ------------------------------------------------------------- value classes
//
// Values that span several bits, elements or tags: the flash word, the
// version tags, a resolution (X, Y and unit), the ISO speed ratings and the
// GPS coordinates. A value object stores nothing of its own: it reads and
// writes the tags of its container and mirrors what it writes into the
// container's XMP packet under the packet's update policy. Assign copies a
// value through the tags; assigning an object to itself mirrors it again.

enum class TExifStrobeLight : std::uint8_t { esNoDetectionFunction, esUndetected, esDetected };
using enum TExifStrobeLight;
enum class TExifFlashMode : std::uint8_t { efUnknown, efCompulsoryFire, efCompulsorySuppression, efAuto };
using enum TExifFlashMode;

// Flash (9209 hex, SHORT) and FlashEnergy (A20B hex, RATIONAL) of the Exif
// directory, mirrored as the structure exif:Flash and exif:FlashEnergy. A flash
// word of 0 ("did not fire") is a value like any other; only a missing tag
// has no mirror.
class TExifFlashInfo {
public:
  explicit TExifFlashInfo(TCustomExifData& owner) : FOwner(owner) {}
  TExifFlashInfo(const TExifFlashInfo&) = delete;
  TExifFlashInfo& operator=(const TExifFlashInfo&) = delete;

  // A missing source, or one without the Flash tag, removes tag and mirror.
  void Assign(const TExifFlashInfo* source);

  // Whether the Flash tag holds a value.
  bool HasFlashValue() const;
  // The flash word; 0 when the tag is missing.
  std::uint16_t FlashValue() const;
  // Stores the word (creating the tag) and mirrors it.
  void WriteFlashValue(std::uint16_t value);
  // Removes the tag and its mirror.
  void RemoveFlashValue();

  bool Fired() const { return FlashValue() & 0x01; }
  void SetFired(bool value);
  TExifStrobeLight StrobeLight() const;
  void SetStrobeLight(TExifStrobeLight value);
  TExifFlashMode Mode() const { return static_cast<TExifFlashMode>((FlashValue() >> 3) & 3); }
  void SetMode(TExifFlashMode value);
  bool Present() const { return !(FlashValue() & 0x20); }
  void SetPresent(bool value);
  bool RedEyeReduction() const { return FlashValue() & 0x40; }
  void SetRedEyeReduction(bool value);

  TTiffRational FlashEnergy() const;
  void SetFlashEnergy(TTiffRational value);

private:
  void MirrorFlash(std::uint16_t value);
  TCustomExifData& FOwner;
};

// A version tag: four digits, stored as the characters "0" to "9" (Exif,
// FlashPix and interoperability versions: "0230") or as bytes (the GPS
// version: 2 2 0 0). Major, Minor and Release are three elements from
// FirstElement on. Versions are not mirrored.
class TCustomExifVersion {
public:
  virtual ~TCustomExifVersion() = default;
  TCustomExifVersion(const TCustomExifVersion&) = delete;
  TCustomExifVersion& operator=(const TCustomExifVersion&) = delete;

  // No source, or one whose Major is 0, removes the tag.
  void Assign(const TCustomExifVersion* source);

  // Element FirstElement + index: a digit character gives its number, a
  // smaller byte itself, a missing element 0.
  int ReadElement(int index) const;
  // Stores v (0 to 9; ERangeError otherwise), as a character when the
  // version stores digits. A missing tag is created; elements before it that
  // did not exist become "0" (or 0 for a byte version), so the text keeps its
  // four characters.
  void WriteElement(int index, int value);

  int Major() const { return ReadElement(0); }
  void SetMajor(int value) { WriteElement(0, value); }
  int Minor() const { return ReadElement(1); }
  void SetMinor(int value) { WriteElement(1, value); }
  int Release() const { return ReadElement(2); }
  void SetRelease(int value) { WriteElement(2, value); }
  // A version whose Major is 0.
  bool IsEmpty() const { return Major() == 0; }

  // "" for an empty version; otherwise Major, ".", Minor and Release ("2.21").
  std::string AsString() const;
  // "" removes the tag. Otherwise character 1 is Major, character 2 is
  // skipped, characters 3 and 4 are Minor and Release (0 when absent). A
  // character other than a digit in a used position raises ERangeError; the
  // elements written before it stay written.
  void SetAsString(const std::string& value);
  // The tag's elements as four digits ("0221"), "" when the tag is missing.
  std::string DigitText() const;

protected:
  TCustomExifVersion(TCustomExifData& owner, TExifSectionId section, TExifTagID tag, TTiffValueType dataType,
                     int firstElement, bool storeAsDigits);

private:
  TCustomExifData& FOwner;
  TExifSectionId FSectionId;
  TExifTagID FTagID;
  TTiffValueType FDataType;
  int FFirstElement;
  bool FStoreAsDigits;
};

// ExifVersion (9000 hex) of the Exif directory, UNDEFINED, digits from element 1.
class TExifVersion : public TCustomExifVersion {
public:
  explicit TExifVersion(TCustomExifData& owner) : TCustomExifVersion(owner, skExif, ttExifVersion, tvUndefined, 1, true) {}
};
// FlashpixVersion (A000 hex) of the Exif directory.
class TFlashPixVersion : public TCustomExifVersion {
public:
  explicit TFlashPixVersion(TCustomExifData& owner)
      : TCustomExifVersion(owner, skExif, ttFlashPixVersion, tvUndefined, 1, true) {}
};
// InteroperabilityVersion (0002 hex) of the interoperability directory.
class TInteropVersion : public TCustomExifVersion {
public:
  explicit TInteropVersion(TCustomExifData& owner)
      : TCustomExifVersion(owner, skInterop, ttInteropVersion, tvUndefined, 1, true) {}
};
// GPSVersionID (0000 hex) of the GPS directory: four BYTEs from element 0.
class TGPSVersion : public TCustomExifVersion {
public:
  explicit TGPSVersion(TCustomExifData& owner) : TCustomExifVersion(owner, skGPS, ttGPSVersionID, tvByte, 0, false) {}
};

// X, Y and unit of a resolution in three tags of one directory.
class TCustomExifResolution {
public:
  virtual ~TCustomExifResolution() = default;
  TCustomExifResolution(const TCustomExifResolution&) = delete;
  TCustomExifResolution& operator=(const TCustomExifResolution&) = delete;

  // No source, or one that is MissingOrInvalid, removes the three tags and
  // their mirrors; otherwise X, Y and Unit are set from the source's.
  void Assign(const TCustomExifResolution* source);

  TTiffRational X() const;
  void SetX(TTiffRational value);
  TTiffRational Y() const;
  void SetY(TTiffRational value);
  // The unit tag's first element; 2 (inch) when the tag is missing, as TIFF
  // and Exif define it.
  std::uint16_t Unit() const;
  // Stores the unit and mirrors it; a missing unit tag stays missing when
  // the value is the default 2.
  void SetUnit(std::uint16_t value);
  // Not both X and Y exist as RATIONAL with at least one element.
  bool MissingOrInvalid() const;

protected:
  TCustomExifResolution(TCustomExifData& owner, TExifSectionId section, TExifTagID xTag, TExifTagID yTag,
                        TExifTagID unitTag, TXMPKnownSchema schema, std::string xName, std::string yName,
                        std::string unitName);

private:
  TCustomExifData& FOwner;
  TExifSectionId FSectionId;
  TExifTagID FXTagID, FYTagID, FUnitTagID;
  TXMPKnownSchema FSchemaKind;  // ksUnknown: not mirrored
  std::string FXName, FYName, FUnitName;
};

// XResolution, YResolution and ResolutionUnit of IFD0, mirrored in tiff.
class TImageResolution : public TCustomExifResolution {
public:
  explicit TImageResolution(TCustomExifData& owner)
      : TCustomExifResolution(owner, skMain, ttXResolution, ttYResolution, ttResolutionUnit, ksTIFF, "XResolution",
                              "YResolution", "ResolutionUnit") {}
};
// The focal plane resolution of the Exif directory, mirrored in exif.
class TFocalPlaneResolution : public TCustomExifResolution {
public:
  explicit TFocalPlaneResolution(TCustomExifData& owner)
      : TCustomExifResolution(owner, skExif, ttFocalPlaneXResolution, ttFocalPlaneYResolution,
                              ttFocalPlaneResolutionUnit, ksExif, "FocalPlaneXResolution", "FocalPlaneYResolution",
                              "FocalPlaneResolutionUnit") {}
};
// The resolution tags of IFD1; not mirrored.
class TThumbnailResolution : public TCustomExifResolution {
public:
  explicit TThumbnailResolution(TCustomExifData& owner)
      : TCustomExifResolution(owner, skThumbnail, ttXResolution, ttYResolution, ttResolutionUnit, ksUnknown, "", "",
                              "") {}
};

// ISOSpeedRatings (8827 hex, SHORT array) of the Exif directory, mirrored as
// the sequence exif:ISOSpeedRatings.
class TISOSpeedRatings {
public:
  explicit TISOSpeedRatings(TCustomExifData& owner) : FOwner(owner) {}
  TISOSpeedRatings(const TISOSpeedRatings&) = delete;
  TISOSpeedRatings& operator=(const TISOSpeedRatings&) = delete;

  // Copies the source's SHORT tag (or clears without one) and mirrors it;
  // assigning the object to itself only mirrors the tag again.
  void Assign(const TISOSpeedRatings* source);
  // Removes the tag and the mirror.
  void Clear();
  // The tag of the container's Exif directory; with requireShort a tag of
  // another type counts as missing.
  static TExifTag* FindISOTag(TCustomExifData& container, bool requireShort);
  // The first rating; missing without a SHORT tag.
  TOptionalWord Value() const;

private:
  TCustomExifData& FOwner;
};

// A GPS position element of the GPS directory: three RATIONALs (degrees,
// minutes, seconds) in the coordinate tag and a reference letter in the
// ASCII tag before it. Mirrored as exif:<name> in XMP's coordinate form
// "DDD,MM.mmmmmmmN".
class TGPSCoordinate {
public:
  virtual ~TGPSCoordinate() = default;
  TGPSCoordinate(const TGPSCoordinate&) = delete;
  TGPSCoordinate& operator=(const TGPSCoordinate&) = delete;

  const std::string& XMPName() const { return FXMPName; }

  TTiffRational Degrees() const;
  TTiffRational Minutes() const;
  TTiffRational Seconds() const;
  // The reference letter upper-cased, or 0 when there is none.
  char Direction() const;
  bool IsMissing() const;
  // The three elements as "d,m,sR" (minutes as a decimal number when the
  // seconds are missing: "48,7.5N"); "" when degrees or minutes are missing.
  std::string AsString() const;
  // The XMP form: whole degrees, "," and the minutes with up to 15
  // significant digits, then the letter ("48,7.5N"); "" without a position
  // or without its hemisphere's letter (N, S, E or W).
  std::string XMPText() const;
  // 0 removes the reference tag and the mirror; a letter is stored
  // upper-cased and the position mirrored with it (a position without a
  // hemisphere letter leaves the packet's value as it is).
  void SetDirection(char letter);

protected:
  TGPSCoordinate(TCustomExifData& owner, TExifTagID tag);
  // Copies the source's coordinate tag and reference letter; no source or
  // one without the tag removes both tags and the mirror.
  void AssignCoordinate(const TGPSCoordinate* source);

private:
  friend class TCustomExifData;  // Rewrite assigns a coordinate to itself
  void Mirror();
  TCustomExifData& FOwner;
  TExifTagID FTagID, FRefTagID;
  std::string FXMPName;
};

class TGPSLatitude : public TGPSCoordinate {
public:
  TGPSLatitude(TCustomExifData& owner, TExifTagID tag) : TGPSCoordinate(owner, tag) {}
  void Assign(const TGPSLatitude* source) { AssignCoordinate(source); }
};

class TGPSLongitude : public TGPSCoordinate {
public:
  TGPSLongitude(TCustomExifData& owner, TExifTagID tag) : TGPSCoordinate(owner, tag) {}
  void Assign(const TGPSLongitude* source) { AssignCoordinate(source); }
};

}  // namespace zelk
