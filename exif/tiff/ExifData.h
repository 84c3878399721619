#pragma once
// TCustomExifData, the container of the six directories of an image: IFD0,
// the Exif, interoperability and GPS sub-directories, IFD1 (the thumbnail's
// directory) and the maker note's directory, with the named properties and
// their XMP mirrors; and TExifData, which also holds the thumbnail and
// writes the whole container as one Exif block. The block's own byte order
// is kept by the container for writing.
//
// Reading follows Exif 2.3 (the "Exif\0\0" block of APP1, the sub-directory
// pointers) over the TIFF reader; only a missing signature or a broken TIFF
// header raise.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exif/base/Persistent.h"
#include "exif/jpeg/JPEGImage.h"
#include "exif/jpeg/JPEGUtils.h"
#include "exif/tiff/ExifMakerNotes.h"
#include "exif/tiff/ExifProperties.h"
#include "exif/tiff/ExifTag.h"
#include "exif/tiff/ExifValues.h"
#include "exif/xmp/XMPUtils.h"

namespace zelk {

struct TTiffInfo;

// ------------------------------------------------------------ the container

// The Exif data of one image: six sections, the maker-note interpretation and
// change notification. Loading never notifies; every later edit marks the
// container modified and calls OnChange once per outermost
// BeginUpdate/EndUpdate bracket.
class TCustomExifData : public TPersistent {
public:
  using TChangeEvent = std::function<void(TCustomExifData& sender)>;

  // Sections that keep the file's structure (plain TExifSection).
  TCustomExifData();
  ~TCustomExifData() override;
  TCustomExifData(const TCustomExifData&) = delete;
  TCustomExifData& operator=(const TCustomExifData&) = delete;

  std::string ClassName() const override { return "TCustomExifData"; }

  // Reads an Exif block ("Exif\0\0" and a TIFF block) at the stream's
  // position into the sections, without clearing them first. Raises
  // EInvalidExifData ("No Exif header found") without the signature,
  // EInvalidTiffData ("Malformed TIFF data") for a broken TIFF header and
  // EReadError for a block shorter than its header; what was read before
  // stays. Damaged directories become load flags. Modified() is false after.
  virtual void LoadExifBlock(TStream& stream);
  // Reads the first Exif APP1 segment of the JPEG at the stream's position
  // and keeps the first XMP APP1 segment for the packet, after clearing
  // everything. Only the header segments are read. A JPEG without Exif leaves
  // the container empty. Raises EInvalidJPEGHeader when the stream does not
  // start with FF D8, EReadError for a segment cut short, and the errors of
  // LoadExifBlock.
  void LoadFromJPEGStream(TStream& stream);
  // The same from a file (EFOpenError when it cannot be opened).
  void LoadFromJPEG(const std::string& fileName);

  // Records a change: held back inside an update bracket, else Modified
  // becomes true and OnChange runs.
  virtual void NotifyChange(const TExifSection* sender);
  // No section holds a tag.
  virtual bool IsEmpty() const;
  // Empties every section and forgets the maker note; with alsoPacket also
  // empties the XMP packet and drops a pending XMP segment.
  virtual void Clear(bool alsoPacket = true);

  void BeginUpdate();
  void EndUpdate();
  bool Modified() const { return FModified; }
  // true notifies a change; false just clears the flag.
  void SetModified(bool value);
  const TChangeEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TChangeEvent handler) { FOnChange = std::move(handler); }

  // The section of that kind; the maker-note section is interpreted first
  // (see MakerNote) unless the note was found unrecognisable.
  TExifSection& Sections(TExifSectionId kind);
  // The section as it stands, without interpreting the maker note.
  const TExifSection& RawSection(TExifSectionId kind) const { return *FSections[static_cast<std::size_t>(kind)]; }
  // The maker-note interpretation, made on first use.
  TExifMakerNote& MakerNote();
  const TExifMakerNoteClass* MakerNoteClass() const { return FMakerNoteClass; }
  // Forgets the maker-note interpretation; it is not made again before the
  // next load.
  void ResetMakerNote();

  // Byte order of the last block read (little-endian for a new container).
  TByteOrder ByteOrder() const { return FByteOrder; }
  // Stream position of the TIFF header of the last block read; after a JPEG
  // load its position in the JPEG.
  std::int64_t BlockStart() const { return FBlockStart; }
  // The APP1 XMP segment the last JPEG load found, not yet parsed.
  const std::shared_ptr<IFoundJPEGSegment>& PendingXMPSegment() const { return FPendingXMPSegment; }
  // The XMP packet, parsed from the pending segment on first use. A pending
  // segment that is no packet raises EInvalidXMPPacket once and is dropped;
  // the packet is then the default packet.
  TContainedXMPPacket& XMPPacket();
  // The packet's update policy (upUpdateExisting for a new container); no
  // segment is parsed for it.
  TXMPUpdatePolicy GetUpdatePolicy() const { return FXMPPacket->GetUpdatePolicy(); }
  void SetUpdatePolicy(TXMPUpdatePolicy value) { FXMPPacket->SetUpdatePolicy(value); }
  // Removes XMP properties that mirror Exif tags. A pending segment is parsed
  // first; when it is no packet, nothing is removed, nothing is raised and
  // the segment stays pending.
  void RemoveXMPProperties(TXMPKnownSchema schema, std::span<const std::string> names);
  void RemoveXMPProperties(TXMPKnownSchema schema, std::initializer_list<std::string_view> names);
  void RemoveXMPProperty(TXMPKnownSchema schema, const std::string& name);

  bool AlwaysWritePreciseTimes() const { return FAlwaysWritePreciseTimes; }
  void SetAlwaysWritePreciseTimes(bool value) { FAlwaysWritePreciseTimes = value; }
  bool EnforceASCII() const { return FEnforceASCII; }
  void SetEnforceASCII(bool value) { FEnforceASCII = value; }

  // ------------------------------------------ the properties by their entry
  //
  // The properties of kExifProperties by enumerator, one pair for each value
  // type (the entry's Type says which): what the named getters and setters
  // below do for their entry. Rewrite and the JSON listing walk the table
  // with these.
  std::string GetTextProperty(TExifProperty property) const;                         // ptText
  void SetTextProperty(TExifProperty property, const std::string& value);
  std::u16string GetWindowsTextProperty(TExifProperty property) const;               // ptWindowsText
  void SetWindowsTextProperty(TExifProperty property, const std::u16string& value);
  TDateTime GetDateTimeProperty(TExifProperty property) const;                       // ptDateTime, ptGPSDateTime
  void SetDateTimeProperty(TExifProperty property, TDateTime value);
  TTiffRational GetFractionProperty(TExifProperty property) const;                   // ptFraction
  void SetFractionProperty(TExifProperty property, TTiffRational value);
  TTiffSignedRational GetSignedFractionProperty(TExifProperty property) const;       // ptSignedFraction
  void SetSignedFractionProperty(TExifProperty property, TTiffSignedRational value);
  std::uint16_t GetWordProperty(TExifProperty property) const;                       // ptWord
  void SetWordProperty(TExifProperty property, std::uint16_t value);
  std::uint8_t GetByteProperty(TExifProperty property) const;                        // ptByte
  void SetByteProperty(TExifProperty property, std::uint8_t value);
  TOptionalWord GetOptionalWordProperty(TExifProperty property) const;               // ptOptionalWord
  void SetOptionalWordProperty(TExifProperty property, TOptionalWord value);
  TOptionalLongInt GetLongIntProperty(TExifProperty property) const;                 // ptLongInt
  void SetLongIntProperty(TExifProperty property, TOptionalLongInt value);
  TTiffOrientation GetOrientationProperty(TExifProperty property) const;             // ptOrientation
  void SetOrientationProperty(TExifProperty property, TTiffOrientation value);
  std::uint8_t GetGPSRefProperty(TExifProperty property) const;                      // ptGPSRef
  void SetGPSRefProperty(TExifProperty property, std::uint8_t value);
  // The value objects of ptVersion, ptResolution and ptCoordinate (Flash()
  // and ISOSpeedRatings() are the only ptFlash and ptISOSpeed). The types
  // that one property alone has (ptPoint, ptRating, ptAltitudeRef) go by
  // its named accessors.
  TCustomExifVersion& VersionProperty(TExifProperty property) const;
  TCustomExifResolution& ResolutionProperty(TExifProperty property) const;
  TGPSCoordinate& CoordinateProperty(TExifProperty property) const;

  // ------------------------------------------------- the named properties
  //
  // Every getter reads its tag(s) as they are now. Every setter writes or
  // removes the tag(s), then mirrors the value into the XMP packet under the
  // packet's UpdatePolicy (an empty or missing value removes the mirror).
  // A setter given the value the tags already hold writes no tag (so it never
  // raises for it) and only mirrors. 8-bit texts are the tag's bytes; into
  // XMP they go as ExifTextToXMP makes them.

  // Text of IFD0 (ASCII; "" removes the tag; ENotOnlyASCIIError under
  // EnforceASCII for non-ASCII text, before anything is mirrored).
  std::string GetCameraMake() const;
  void SetCameraMake(const std::string& value);  // tiff:Make
  std::string GetCameraModel() const;
  void SetCameraModel(const std::string& value);  // tiff:Model
  std::string GetCopyright() const;
  void SetCopyright(const std::string& value);  // dc:rights
  std::string GetImageDescription() const;
  // dc:description; an empty value leaves it to Subject while XPSubject
  // exists (unless the policy is upRemove).
  void SetImageDescription(const std::string& value);
  std::string GetSoftware() const;
  void SetSoftware(const std::string& value);  // xmp:CreatorTool, then tiff:Software

  // The Windows text tags of IFD0 (UTF-16).
  std::u16string GetTitle() const;
  void SetTitle(const std::u16string& value);  // dc:title
  std::u16string GetKeywords() const;
  // Bags dc:subject and MicrosoftPhoto:LastKeywordXMP, one item for each part
  // separated by "," or ";".
  void SetKeywords(const std::u16string& value);
  std::u16string GetSubject() const;
  void SetSubject(const std::u16string& value);  // dc:description
  // XPAuthor; when empty, Artist.
  std::u16string GetAuthor() const;
  // dc:creator (sequence) and tiff:Artist; ASCII text goes into Artist when it
  // exists (and XPAuthor only when that exists), other text into XPAuthor.
  void SetAuthor(const std::u16string& value);
  // XPComment; when empty, UserComment of the Exif directory ("UNICODE" or
  // "ASCII" coded).
  std::u16string GetComments() const;
  // exif:UserComment; XPComment, and UserComment when it exists.
  void SetComments(const std::u16string& value);

  // Date-times with their sub-second tags; 0 when missing.
  TDateTime GetDateTime() const;
  void SetDateTime(TDateTime value);  // tiff:DateTime
  TDateTime GetDateTimeOriginal() const;
  void SetDateTimeOriginal(TDateTime value);  // exif:DateTimeOriginal
  TDateTime GetDateTimeDigitized() const;
  void SetDateTimeDigitized(TDateTime value);  // exif:DateTimeDigitized

  // Text of the Exif directory.
  std::string GetSpectralSensitivity() const;
  void SetSpectralSensitivity(const std::string& value);
  std::string GetRelatedSoundFile() const;
  void SetRelatedSoundFile(const std::string& value);
  std::string GetImageUniqueID() const;
  void SetImageUniqueID(const std::string& value);
  std::string GetSubsecTime() const;  // not mirrored
  void SetSubsecTime(const std::string& value);
  std::string GetSubsecTimeOriginal() const;
  void SetSubsecTimeOriginal(const std::string& value);
  std::string GetSubsecTimeDigitized() const;
  void SetSubsecTimeDigitized(const std::string& value);

  // Fractions of the Exif directory (element 0; missing removes the tag).
  TTiffRational GetExposureTime() const;
  void SetExposureTime(TTiffRational value);
  TTiffRational GetFNumber() const;
  void SetFNumber(TTiffRational value);
  TTiffRational GetCompressedBitsPerPixel() const;
  void SetCompressedBitsPerPixel(TTiffRational value);
  TTiffRational GetApertureValue() const;
  void SetApertureValue(TTiffRational value);
  TTiffRational GetMaxApertureValue() const;
  void SetMaxApertureValue(TTiffRational value);
  TTiffRational GetSubjectDistance() const;
  void SetSubjectDistance(TTiffRational value);
  TTiffRational GetDigitalZoomRatio() const;
  void SetDigitalZoomRatio(TTiffRational value);
  TTiffRational GetFocalLength() const;  // not mirrored
  void SetFocalLength(TTiffRational value);
  TTiffRational GetExposureIndex() const;  // not mirrored
  void SetExposureIndex(TTiffRational value);
  TTiffSignedRational GetShutterSpeedValue() const;
  void SetShutterSpeedValue(TTiffSignedRational value);
  TTiffSignedRational GetBrightnessValue() const;
  void SetBrightnessValue(TTiffSignedRational value);
  TTiffSignedRational GetExposureBiasValue() const;
  void SetExposureBiasValue(TTiffSignedRational value);

  // 16-bit values of the Exif directory; 0xFFFF is the missing value (0 for
  // ColorSpace), which removes tag and mirror.
  std::uint16_t GetExposureProgram() const;
  void SetExposureProgram(std::uint16_t value);
  std::uint16_t GetMeteringMode() const;
  void SetMeteringMode(std::uint16_t value);
  std::uint16_t GetLightSource() const;
  void SetLightSource(std::uint16_t value);
  std::uint16_t GetSensingMethod() const;
  void SetSensingMethod(std::uint16_t value);
  std::uint16_t GetCustomRendered() const;
  void SetCustomRendered(std::uint16_t value);
  std::uint16_t GetExposureMode() const;
  void SetExposureMode(std::uint16_t value);
  std::uint16_t GetSceneCaptureType() const;
  void SetSceneCaptureType(std::uint16_t value);
  std::uint16_t GetGainControl() const;
  void SetGainControl(std::uint16_t value);
  std::uint16_t GetContrast() const;
  void SetContrast(std::uint16_t value);
  std::uint16_t GetSaturation() const;
  void SetSaturation(std::uint16_t value);
  std::uint16_t GetSharpness() const;
  void SetSharpness(std::uint16_t value);
  std::uint16_t GetSubjectDistanceRange() const;
  void SetSubjectDistanceRange(std::uint16_t value);
  std::uint16_t GetColorSpace() const;
  void SetColorSpace(std::uint16_t value);

  // One-byte values of the Exif directory; 0 removes tag and mirror.
  TExifFileSource GetFileSource() const;
  void SetFileSource(TExifFileSource value);
  TExifSceneType GetSceneType() const;
  void SetSceneType(TExifSceneType value);

  TOptionalWord GetFocalLengthIn35mmFilm() const;
  void SetFocalLengthIn35mmFilm(TOptionalWord value);
  // The full 32-bit value of a BYTE, SHORT or LONG tag.
  TOptionalLongInt GetPixelXDimension() const;
  // A value up to FFFF hex overwrites a one-element SHORT tag in place; any
  // other tag becomes LONG.
  void SetPixelXDimension(TOptionalLongInt value);
  TOptionalLongInt GetPixelYDimension() const;
  void SetPixelYDimension(TOptionalLongInt value);
  TExifPoint GetSubjectLocation() const;
  void SetSubjectLocation(TExifPoint value);  // exif:SubjectLocation, a sequence of two
  TOptionalLongInt GetOffsetSchema() const;

  TTiffOrientation GetOrientation() const;
  void SetOrientation(TTiffOrientation value);  // tiff:Orientation
  TTiffOrientation GetThumbnailOrientation() const;
  void SetThumbnailOrientation(TTiffOrientation value);  // not mirrored
  // Rating (4746 hex) of IFD0; a tag value above 5 reads as five stars.
  TWindowsStarRating GetUserRating() const;
  // MicrosoftPhoto:Rating ("1", "25", "50", "75", "99") and xmp:Rating.
  void SetUserRating(TWindowsStarRating value);

  // The GPS directory; the mirrors are simple properties of exif.
  TGPSAltitudeRef GetGPSAltitudeRef() const;
  // alOther leaves the tag as it is and removes the mirror.
  void SetGPSAltitudeRef(TGPSAltitudeRef value);
  TGPSStatus GetGPSStatus() const;
  void SetGPSStatus(TGPSStatus value);
  TGPSMeasureMode GetGPSMeasureMode() const;
  void SetGPSMeasureMode(TGPSMeasureMode value);
  TGPSSpeedRef GetGPSSpeedRef() const;
  void SetGPSSpeedRef(TGPSSpeedRef value);
  TGPSDirectionRef GetGPSTrackRef() const;
  void SetGPSTrackRef(TGPSDirectionRef value);
  TGPSDirectionRef GetGPSImgDirectionRef() const;
  void SetGPSImgDirectionRef(TGPSDirectionRef value);
  TGPSDirectionRef GetGPSDestBearingRef() const;
  void SetGPSDestBearingRef(TGPSDirectionRef value);
  TGPSDistanceRef GetGPSDestDistanceRef() const;
  void SetGPSDestDistanceRef(TGPSDistanceRef value);
  std::string GetGPSSatellites() const;
  void SetGPSSatellites(const std::string& value);
  std::string GetGPSMapDatum() const;
  void SetGPSMapDatum(const std::string& value);
  std::string GetGPSDateStamp() const;  // not mirrored
  void SetGPSDateStamp(const std::string& value);
  TTiffRational GetGPSAltitude() const;
  void SetGPSAltitude(TTiffRational value);
  TTiffRational GetGPSDOP() const;
  void SetGPSDOP(TTiffRational value);
  TTiffRational GetGPSSpeed() const;
  void SetGPSSpeed(TTiffRational value);
  TTiffRational GetGPSTrack() const;
  void SetGPSTrack(TTiffRational value);
  TTiffRational GetGPSImgDirection() const;
  void SetGPSImgDirection(TTiffRational value);
  TTiffRational GetGPSDestBearing() const;
  void SetGPSDestBearing(TTiffRational value);
  TTiffRational GetGPSDestDistance() const;
  void SetGPSDestDistance(TTiffRational value);
  // 0xFFFF when missing.
  std::uint16_t GetGPSDifferential() const;
  void SetGPSDifferential(std::uint16_t value);
  // Hour, minute and second of GPSTimeStamp (index 0..2).
  TTiffRational GetGPSTimeStampElement(int index) const;
  // Outside an update bracket this also removes exif:GPSTimeStamp.
  void SetGPSTimeStampElement(int index, TTiffRational value);
  // GPSDateStamp and GPSTimeStamp as one UTC date-time; a time stamp without
  // date stamp takes the day of DateTimeOriginal (or DateTime). 0 when there
  // is neither.
  TDateTime GetGPSDateTimeUTC() const;
  // exif:GPSTimeStamp ("...Z"); 0 removes both tags and the mirror.
  void SetGPSDateTimeUTC(TDateTime value);

  std::string GetInteropTypeName() const;  // not mirrored
  void SetInteropTypeName(const std::string& value);

  // The value objects; SetX(source) assigns source into the owned object.
  TExifFlashInfo& Flash() { return *FFlash; }
  const TExifFlashInfo& Flash() const { return *FFlash; }
  void SetFlash(const TExifFlashInfo* value) { FFlash->Assign(value); }
  TExifVersion& ExifVersion() const { return *FExifVersion; }
  void SetExifVersion(const TCustomExifVersion* value) { FExifVersion->Assign(value); }
  TFlashPixVersion& FlashPixVersion() const { return *FFlashPixVersion; }
  void SetFlashPixVersion(const TCustomExifVersion* value) { FFlashPixVersion->Assign(value); }
  TGPSVersion& GPSVersion() const { return *FGPSVersion; }
  void SetGPSVersion(const TCustomExifVersion* value) { FGPSVersion->Assign(value); }
  TInteropVersion& InteropVersion() const { return *FInteropVersion; }
  void SetInteropVersion(const TCustomExifVersion* value) { FInteropVersion->Assign(value); }
  TImageResolution& Resolution() const { return *FResolution; }
  void SetResolution(const TCustomExifResolution* value) { FResolution->Assign(value); }
  TFocalPlaneResolution& FocalPlaneResolution() const { return *FFocalPlaneResolution; }
  void SetFocalPlaneResolution(const TCustomExifResolution* value) { FFocalPlaneResolution->Assign(value); }
  TThumbnailResolution& ThumbnailResolution() const { return *FThumbnailResolution; }
  void SetThumbnailResolution(const TCustomExifResolution* value) { FThumbnailResolution->Assign(value); }
  TISOSpeedRatings& ISOSpeedRatings() const { return *FISOSpeedRatings; }
  // Setting the container's own object does nothing (Rewrite refreshes it).
  void SetISOSpeedRatings(const TISOSpeedRatings* value) {
    if (value != FISOSpeedRatings.get()) FISOSpeedRatings->Assign(value);
  }
  TGPSLatitude& GPSLatitude() const { return *FGPSLatitude; }
  void SetGPSLatitude(const TGPSLatitude* value) { FGPSLatitude->Assign(value); }
  TGPSLongitude& GPSLongitude() const { return *FGPSLongitude; }
  void SetGPSLongitude(const TGPSLongitude* value) { FGPSLongitude->Assign(value); }
  TGPSLatitude& GPSDestLatitude() const { return *FGPSDestLatitude; }
  void SetGPSDestLatitude(const TGPSLatitude* value) { FGPSDestLatitude->Assign(value); }
  TGPSLongitude& GPSDestLongitude() const { return *FGPSDestLongitude; }
  void SetGPSDestLongitude(const TGPSLongitude* value) { FGPSDestLongitude->Assign(value); }

  // Brings the XMP packet into line with the Exif data: inside one update
  // bracket every mirrored property is read and set to the value read, so
  // that each mirrors itself under UpdatePolicy. A value that is missing
  // removes its mirror in the tiff and exif schemas only: what other programs
  // keep in dc, xmp and MicrosoftPhoto (keywords, titles, ratings) stays.
  // The tags keep their values. Errors end it at that property; the bracket
  // is closed.
  void Rewrite();

protected:
  // extendableSections: the sections are TExtendableExifSection.
  explicit TCustomExifData(bool extendableSections);
  // Runs body as a load: nothing is notified, and the container is
  // unmodified afterwards, also when body fails.
  void AsLoad(const std::function<void()>& body);

private:
  friend class TExifMakerNote;
  friend class TExifFlashInfo;
  friend class TCustomExifResolution;
  friend class TISOSpeedRatings;
  friend class TGPSCoordinate;
  friend class TCustomExifVersion;
  // The update route of every mirror: UpdateProperty on XMPPacket(). An
  // empty text removes the property, except that during Rewrite it leaves
  // the schemas other than tiff and exif alone.
  void MirrorText(TXMPKnownSchema schema, const std::string& name, TXMPValueKind kind, const std::string& text);
  void MirrorInt(TXMPKnownSchema schema, const std::string& name, int value);
  // Whether an empty value may remove the mirror in that schema now.
  bool MayRemoveMirror(TXMPKnownSchema schema) const;
  // The property's mirror and its second mirror (none for mkNone), set to
  // the text through MirrorText; RemoveMirror removes the first.
  void Mirror(const TExifPropertyInfo& info, const std::string& text);
  void RemoveMirror(const TExifPropertyInfo& info);
  // The property's ASCII tag set to value unless it holds it already.
  void WriteTagText(const TExifPropertyInfo& info, const std::string& value);
  bool AuthorHolds(const std::u16string& value) const;
  bool CommentsHold(const std::u16string& value) const;
  void SetAuthorTags(const TExifPropertyInfo& info, const std::u16string& value);
  void SetCommentsTags(const TExifPropertyInfo& info, const std::u16string& value);
  void SetWindowsTextTag(TExifTagID id, const std::u16string& value);
  // The property set to the value it reads (Rewrite's step).
  void Remirror(TExifProperty property);
  void LoadSubDirectory(TTiffInfo& info, TExifSectionId source, TExifTagID pointerID, TExifSectionId target);
  void ChooseMakerNoteClass();
  bool ParsePendingSegment();

  bool FAlwaysWritePreciseTimes = false;
  bool FChangePending = false;
  TByteOrder FByteOrder = boLittleEndian;
  bool FEnforceASCII = true;
  const TExifMakerNoteClass* FMakerNoteClass = &TUnrecognizedMakerNote::Class;
  std::unique_ptr<TExifMakerNote> FMakerNote;
  std::int64_t FBlockStart = 0;
  bool FModified = false;
  std::array<std::unique_ptr<TExifSection>, kExifSectionIds.size()> FSections;
  std::int32_t FUpdateCount = 0;
  std::unique_ptr<TContainedXMPPacket> FXMPPacket;
  // The segment as the JPEG walk read it: its data are the segment's own,
  // not a copy of the file.
  std::shared_ptr<IFoundJPEGSegment> FPendingXMPSegment;
  TExtendedXMP FExtendedXMP;  // the parts of extended XMP the load found, joined by the parse
  TChangeEvent FOnChange;
  // Set while Rewrite runs: missing values then leave the mirrors outside
  // the tiff and exif schemas alone.
  bool FRewriting = false;

  std::unique_ptr<TExifFlashInfo> FFlash;
  std::unique_ptr<TExifVersion> FExifVersion;
  std::unique_ptr<TFlashPixVersion> FFlashPixVersion;
  std::unique_ptr<TGPSVersion> FGPSVersion;
  std::unique_ptr<TInteropVersion> FInteropVersion;
  std::unique_ptr<TImageResolution> FResolution;
  std::unique_ptr<TFocalPlaneResolution> FFocalPlaneResolution;
  std::unique_ptr<TThumbnailResolution> FThumbnailResolution;
  std::unique_ptr<TISOSpeedRatings> FISOSpeedRatings;
  std::unique_ptr<TGPSLatitude> FGPSLatitude;
  std::unique_ptr<TGPSLongitude> FGPSLongitude;
  std::unique_ptr<TGPSLatitude> FGPSDestLatitude;
  std::unique_ptr<TGPSLongitude> FGPSDestLongitude;
};

// BeginUpdate/EndUpdate of a container (none: nothing) for one scope, so
// that an edit of several tags, or of one tag more than once, is told once.
// The bracket is closed also when the scope ends with an exception.
class TOwnerUpdate {
public:
  explicit TOwnerUpdate(TCustomExifData* owner) : FOwner(owner), FExceptions(std::uncaught_exceptions()) {
    if (FOwner != nullptr) FOwner->BeginUpdate();
  }
  ~TOwnerUpdate() noexcept(false) {
    if (FOwner == nullptr) return;
    if (std::uncaught_exceptions() == FExceptions) {
      FOwner->EndUpdate();
      return;
    }
    try {
      FOwner->EndUpdate();
    } catch (...) {
      // Already leaving with an error: the change handler's own is dropped.
    }
  }
  TOwnerUpdate(const TOwnerUpdate&) = delete;
  TOwnerUpdate& operator=(const TOwnerUpdate&) = delete;

private:
  TCustomExifData* FOwner;
  int FExceptions;
};

// ------------------------------------------------------------------ TExifData

// Where a section goes in an Exif block being written, relative to the TIFF
// header. Its end is Offset + DirectorySize + DataAreaSize.
struct TSectionLayout {
  std::int64_t Offset = 0;
  std::int64_t DirectorySize = 0;  // 0: the section is not written
  std::int64_t DataAreaSize = 0;
  std::int64_t End() const { return Offset + DirectorySize + DataAreaSize; }
};

// The largest thumbnail an Exif block takes (F000 hex bytes): with the
// directories it must fit into one 64 KB APP1 segment (Exif 2.3, 4.5.4).
inline constexpr std::int64_t kMaxThumbnailSize = 61440;

// The Exif data of a picture as the program uses them: every edit allowed,
// loaded from a JPEG file by name, with the thumbnail of IFD1 as a JPEG image,
// and written back as one Exif block (SaveExifBlock) for stream persistence.
class TExifData : public TCustomExifData, public IStreamPersist {
public:
  TExifData();
  ~TExifData() override;

  std::string ClassName() const override { return "TExifData"; }

  // The inherited load, then the thumbnail: IFD1's JPEGInterchangeFormat
  // pointing at JPEG data (FF D8) inside the block gives the thumbnail, its
  // bytes up to their EOI. A thumbnail whose header cannot be decoded is no
  // thumbnail. IFD1's ImageWidth and ImageLength, where present, are set to
  // the thumbnail's size. Modified() is false afterwards.
  void LoadExifBlock(TStream& stream) override;
  // Writes the whole container as one Exif block at the stream's position:
  // "Exif\0\0", a TIFF header in ByteOrder(), then IFD0, the Exif,
  // interoperability and GPS directories and IFD1 with the thumbnail (only
  // when there is a thumbnail image), each directory followed by its values,
  // every part on an even offset. A maker note read from a block is put back
  // at its old offset (or where OffsetSchema says it was written), so that
  // offsets inside it stay right; one without such a place goes right behind
  // the TIFF header. The stream is left at the block's end. Changes the
  // container: padding tags go (RemovePaddingTagsOnSave), pointer tags are made, set or removed to
  // match the directories written, IFD1 gets Compression and the thumbnail's
  // length, and a thumbnail above kMaxThumbnailSize is reduced to 160 x 120
  // at quality 90 at most. Raises EExifThumbnailTooLarge, before anything is
  // written, when it is still too large then.
  void SaveExifBlock(TStream& stream);
  // SaveExifBlock; the container is brought into the form it writes.
  void SaveToStream(TStream& stream) const override;
  // Clear(false), then LoadExifBlock: the XMP packet stays.
  void LoadFromStream(TStream& stream) override;

  // No tags and no thumbnail image.
  bool IsEmpty() const override;
  // Frees the thumbnail too.
  void Clear(bool alsoPacket = true) override;
  // From nullptr: Clear(true). From an Exif container: its six sections
  // (both maker notes interpreted on the way) and, from a TExifData, its
  // thumbnail; from another container the thumbnail goes only when IFD1 is
  // now empty. Packet, byte order and settings are not copied. Anything else:
  // EAssignError.
  void Assign(const TPersistent* source) override;
  // The binary property "Data": the Exif block, stored only when the
  // container is not empty.
  void DefineProperties(TFiler& filer) override;

  // The thumbnail, made empty on first use.
  TJPEGImage& Thumbnail();
  // The thumbnail when there is one (possibly empty), else nullptr.
  const TJPEGImage* ThumbnailOrNull() const { return FThumbnail.get(); }
  // nullptr frees the thumbnail; an image is copied into it.
  void SetThumbnail(const TJPEGImage* image);
  // A thumbnail wider than 160 or higher than 120 pixels is reduced to fit.
  void ShrinkThumbnail();
  // The first padding tag of each section (Microsoft's reserve space).
  void RemovePaddingTags();
  bool RemovePaddingTagsOnSave() const { return FRemovePaddingTagsOnSave; }
  void SetRemovePaddingTagsOnSave(bool value) { FRemovePaddingTagsOnSave = value; }

  // target becomes source's picture resized to fit maxWidth x maxHeight
  // (FitSize), decoded no larger than needed and reduced with an area filter;
  // it is encoded at its next save. Raises EJPEGError when source cannot be
  // decoded.
  static void StretchToFit(const TJPEGImage& source, TJPEGImage& target, int maxWidth, int maxHeight);

protected:
  // A change of the thumbnail (or of anything, for another sender): the
  // container is modified, and IFD1's ImageWidth and ImageLength, where
  // present, follow the thumbnail's size.
  void ThumbnailChanged(const TJPEGImage* sender);

private:
  void LoadThumbnail(TStream& stream);
  std::vector<std::byte> ThumbnailBytes();

  bool FRemovePaddingTagsOnSave = true;
  std::unique_ptr<TJPEGImage> FThumbnail;
};

// The thumbnail is still larger than kMaxThumbnailSize after its reduction.
class EExifThumbnailTooLarge : public EZelkExifException {
public:
  explicit EExifThumbnailTooLarge(std::int64_t size);
};

}  // namespace zelk
