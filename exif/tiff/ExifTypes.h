#pragma once
// The types of the Exif engine: its errors, the six sections, TIFF value
// types, fractions and optional numbers, the load flags of a directory, the
// value types of the named properties and the helpers that turn tag values
// into text (Exif date-times, texts as XMP takes them), and the signatures
// that open an Exif or XMP block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "exif/base/DateTime.h"
#include "exif/base/Errors.h"
#include "exif/base/Streams.h"
#include "exif/tiff/ExifTagIDs.h"

namespace zelk {

// ------------------------------------------------------------------ errors

class EZelkExifException : public Exception {
public:
  using Exception::Exception;
};

// Bad TIFF data: "Malformed TIFF data" for a broken header; the classes
// below for the editing errors of tags.
class EInvalidTiffData : public EZelkExifException {
public:
  EInvalidTiffData();
  using EZelkExifException::EZelkExifException;
};

// "Tag may contain only ASCII string data"
class ENotOnlyASCIIError : public EInvalidTiffData {
public:
  ENotOnlyASCIIError();
};

// "Tag with ID of "<id>" already exists in section"
class ETagAlreadyExists : public EInvalidTiffData {
public:
  explicit ETagAlreadyExists(TExifTagID id);
};

// "Invalid MakerNote format"
class EInvalidMakerNoteFormat : public EInvalidTiffData {
public:
  EInvalidMakerNoteFormat();
};

// "No Exif header found"
class EInvalidExifData : public EZelkExifException {
public:
  EInvalidExifData();
  using EZelkExifException::EZelkExifException;
};

class EExifDataPatcherError : public EZelkExifException {
public:
  using EZelkExifException::EZelkExifException;
};

// An edit that a section which cannot grow does not allow: "Illegal attempt
// to edit the Exif data in such a way that it would change the file structure".
class EIllegalEditOfExifData : public EExifDataPatcherError {
public:
  EIllegalEditOfExifData();
};

// -------------------------------------------------------------- the types

// The six directories of an image's Exif data.
enum class TExifSectionId : std::uint8_t { skMain, skExif, skInterop, skGPS, skThumbnail, skMakerNote };
using enum TExifSectionId;
inline constexpr std::array<TExifSectionId, 6> kExifSectionIds = {skMain, skExif, skInterop, skGPS, skThumbnail,
                                                                   skMakerNote};

// The value type of a directory entry, as its 16-bit code (TIFF 6.0 section 2;
// 13 = IFD from the TIFF technical notes). Codes outside 1..13 occur in damaged
// files; the enumeration holds them too.
enum class TTiffValueType : std::uint16_t {
  tvByte = 1,       // BYTE: unsigned 8-bit
  tvAscii = 2,      // ASCII: 8-bit characters ending with one NUL
  tvShort = 3,      // SHORT: unsigned 16-bit
  tvLong = 4,       // LONG: unsigned 32-bit
  tvRational = 5,   // RATIONAL: two LONGs, numerator and denominator
  tvSByte = 6,      // SBYTE: signed 8-bit
  tvUndefined = 7,  // UNDEFINED: raw bytes
  tvSShort = 8,     // SSHORT: signed 16-bit
  tvSLong = 9,      // SLONG: signed 32-bit
  tvSRational = 10, // SRATIONAL: two SLONGs
  tvFloat = 11,     // FLOAT: IEEE single
  tvDouble = 12,    // DOUBLE: IEEE double
  tvIFD = 13,       // IFD: 32-bit offset of a sub-directory, read as SLONG
};
using enum TTiffValueType;

// Bytes of one element of the type; 0 for a code outside 1..13.
int TiffElementSize(TTiffValueType type);
bool IsValidTiffValueType(TTiffValueType type);

// A set of value types: bit n stands for type code n (codes up to 15).
using TTiffValueTypes = std::uint16_t;
constexpr TTiffValueTypes TiffTypes(std::initializer_list<TTiffValueType> types) {
  TTiffValueTypes set = 0;
  for (const TTiffValueType t : types) set |= static_cast<TTiffValueTypes>(1u << static_cast<unsigned>(t));
  return set;
}
inline constexpr TTiffValueTypes kAllTiffTypes = 0xFFFF;

// An unsigned fraction; denominator 0 means the value is missing, and 0/0 is
// the missing value the accessors return by default.
struct TTiffRational {
  std::uint32_t Numerator = 0;
  std::uint32_t Denominator = 0;

  bool IsMissing() const { return Denominator == 0; }
  // Numerator / Denominator; 0 when missing.
  double AsFloat() const;
  // "" when missing, "n" when the denominator is 1, else "n/d".
  std::string AsText() const;
  friend bool operator==(const TTiffRational&, const TTiffRational&) = default;
};

struct TTiffSignedRational {
  std::int32_t Numerator = 0;
  std::int32_t Denominator = 0;

  bool IsMissing() const { return Denominator == 0; }
  double AsFloat() const;
  std::string AsText() const;
  friend bool operator==(const TTiffSignedRational&, const TTiffSignedRational&) = default;
};

// "n/d" or "n" (denominator 1), each part a decimal number in the range of
// the fraction's fields; anything else gives the missing fraction 0/0.
TTiffRational ParseRational(std::string_view text);
TTiffSignedRational ParseSignedRational(std::string_view text);

// A signed 32-bit value that may be missing (then 0).
struct TOptionalLongInt {
  std::int32_t Value = 0;
  bool Missing = true;

  static TOptionalLongInt Of(std::int32_t value) { return {value, false}; }
  friend bool operator==(const TOptionalLongInt&, const TOptionalLongInt&) = default;
};

enum class TTagChangeKind : std::uint8_t { tcData, tcSize, tcID };
using enum TTagChangeKind;

// What went wrong while a directory was read.
enum class TDirectoryLoadFlag : std::uint8_t {
  dfBadOffset,   // the directory lies outside the block, or its pointer led back into the chain
  dfTruncated,   // its entry count reaches beyond the block, or reading stopped at damage
  dfBadEntries,  // an entry had an unknown type, a negative count or data outside the block
};
using enum TDirectoryLoadFlag;

class TDirectoryLoadFlags {
public:
  constexpr TDirectoryLoadFlags() = default;
  constexpr TDirectoryLoadFlags(std::initializer_list<TDirectoryLoadFlag> flags) {
    for (const TDirectoryLoadFlag f : flags) Include(f);
  }
  constexpr bool Contains(TDirectoryLoadFlag f) const { return (FBits >> static_cast<unsigned>(f)) & 1u; }
  constexpr void Include(TDirectoryLoadFlag f) { FBits |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(f)); }
  constexpr void Exclude(TDirectoryLoadFlag f) { FBits &= static_cast<std::uint8_t>(~(1u << static_cast<unsigned>(f))); }
  constexpr bool Empty() const { return FBits == 0; }
  friend constexpr bool operator==(TDirectoryLoadFlags, TDirectoryLoadFlags) = default;

private:
  std::uint8_t FBits = 0;
};

// The name of a load flag: "dfBadOffset", "dfTruncated", "dfBadEntries".
const char* LoadFlagName(TDirectoryLoadFlag flag);

// ---------------------------------------------------------- shared helpers

// Every character code is at most 127.
bool IsASCIIText(std::string_view text);
bool IsASCIIText(std::u16string_view text);

// "yyyy:mm:dd hh:nn:ss" (Exif 2.3, 4.6.4 DateTime) of a date-time rounded to
// the nearest millisecond; 19 spaces for the zero date-time.
std::string FormatExifDateTime(TDateTime value);
// Reads that form: exactly 19 characters with ':' at the 5th and 8th, the six
// fields decimal numbers that make a real date and time. The characters at
// the other separator positions are not looked at.
bool ParseExifDateTime(std::string_view text, TDateTime& value);
// The milliseconds of a date-time (rounded to the nearest) as three digits.
std::string FormatSubSeconds(TDateTime value);

// The Exif 2.2 name of a GPS tag ("GPSLatitude"), for the tags that the XMP
// Exif schema mirrors; "" for the others.
std::string GPSTagName(TExifTagID id);
bool GPSTagName(TExifTagID id, std::string& name);

// An unsigned 16-bit value that may be missing (then 0).
struct TOptionalWord {
  std::uint16_t Value = 0;
  bool Missing = true;

  static TOptionalWord Of(std::uint16_t value) { return {value, false}; }
  friend bool operator==(const TOptionalWord&, const TOptionalWord&) = default;
};

// --------------------------------------------------- property value types

enum class TWindowsStarRating : std::uint8_t { urUndefined, urOneStar, urTwoStars, urThreeStars, urFourStars, urFiveStars };
using enum TWindowsStarRating;
enum class TTiffOrientation : std::uint16_t {
  toUndefined, toTopLeft, toTopRight, toBottomRight, toBottomLeft, toLeftTop, toRightTop, toRightBottom, toLeftBottom
};
using enum TTiffOrientation;
enum class TExifFileSource : std::uint8_t { fsUnknown, fsFilmScanner, fsReflectionPrintScanner, fsDigitalCamera };
using enum TExifFileSource;
enum class TExifSceneType : std::uint8_t { esUnknown, esDirectlyPhotographed };
using enum TExifSceneType;
// alOther: the tag holds a byte other than 0 and 1; it is kept as it is and
// not mirrored.
enum class TGPSAltitudeRef : std::uint8_t { alTagMissing, alAboveSeaLevel, alBelowSeaLevel, alOther };
using enum TGPSAltitudeRef;
enum class TGPSStatus : std::uint8_t { stMissingOrInvalid, stMeasurementActive, stMeasurementVoid };
using enum TGPSStatus;
enum class TGPSMeasureMode : std::uint8_t { mmUnknown, mm2D, mm3D };
using enum TGPSMeasureMode;
enum class TGPSSpeedRef : std::uint8_t { srMissingOrInvalid, srKilometresPerHour, srMilesPerHour, srKnots };
using enum TGPSSpeedRef;
enum class TGPSDirectionRef : std::uint8_t { drMissingOrInvalid, drTrueNorth, drMagneticNorth };
using enum TGPSDirectionRef;
enum class TGPSDistanceRef : std::uint8_t { dsMissingOrInvalid, dsKilometres, dsMiles, dsKnots };
using enum TGPSDistanceRef;

// A point of the image (SubjectLocation); (-1, -1) is the invalid point and
// stands for a missing value.
struct TExifPoint {
  std::int16_t X = -1;
  std::int16_t Y = -1;
  bool IsInvalid() const { return X == -1 && Y == -1; }
  friend bool operator==(const TExifPoint&, const TExifPoint&) = default;
};

// Text of an 8-bit tag as XMP takes it: cut at the first NUL, decoded as
// UTF-8 when valid and else as Windows-1252, without the characters XML 1.0
// does not allow.
std::string ExifTextToXMP(std::string_view bytes);
// The Copyright tag's text as dc:rights takes it: the photographer's and
// the editor's notice that Exif separates by NUL, on two lines joined by LF
// (one line when only one of them holds a notice).
std::string CopyrightToXMP(std::string_view bytes);
// The same for UTF-16 text.
std::string WindowsTextToXMP(std::u16string_view text);
// 8-bit tag text as UTF-16 (UTF-8 when valid, else Windows-1252).
std::u16string ExifTextToUtf16(std::string_view bytes);

// "Exif\0\0", which opens an Exif block (Exif 2.3, 4.7.2).
inline constexpr std::string_view kExifSignature{"Exif\0\0", 6};

// True for an empty signature; otherwise whether the stream holds the
// signature at its position, followed by at least one more byte. The position
// is put back unless consume is set and the signature was there.
bool HasSignature(TStream& stream, const void* signature, std::int64_t length, bool consume);
bool HasExifSignature(TStream& stream, bool consume);
// XMPSignature, the 29-byte identifier of an XMP APP1 segment.
bool HasXMPSignature(TStream& stream, bool consume);

}  // namespace zelk
