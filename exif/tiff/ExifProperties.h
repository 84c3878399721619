#pragma once
// The named Exif properties of TCustomExifData in one table: for each its
// name, section, tag, value type, missing marker, XMP mirror and place in
// `kelvane-cli exif --json`. The getters and setters read their tags and
// mirrors from their entry, Rewrite mirrors every mirrored entry again in
// table order, and the command line lists the listed ones in their order; a
// property is added by adding its enumerator and its entry.
//
// The table is constexpr and indexed by the enumerator, so that a getter
// costs what a hand-written one does: no lookup happens at run time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exif/tiff/ExifTypes.h"
#include "exif/xmp/XMPUtils.h"

namespace zelk {

// The properties in the order Rewrite mirrors them (this order decides where
// a mirror created by Rewrite goes in the packet, and that ImageDescription's
// dc:description is set before Subject's).
enum class TExifProperty : std::uint8_t {
  epCameraMake, epCameraModel, epCopyright, epDateTime, epImageDescription, epOrientation, epResolution,
  epSoftware, epAuthor, epComments, epKeywords, epSubject, epTitle, epUserRating,

  epApertureValue, epBrightnessValue, epColorSpace, epContrast, epCompressedBitsPerPixel, epDateTimeOriginal,
  epDateTimeDigitized, epDigitalZoomRatio, epExifVersion, epPixelXDimension, epPixelYDimension,
  epExposureBiasValue, epExposureIndex, epExposureMode, epExposureProgram, epExposureTime, epFileSource, epFlash,
  epFlashPixVersion, epFNumber, epFocalLength, epFocalLengthIn35mmFilm, epFocalPlaneResolution, epGainControl,
  epImageUniqueID, epISOSpeedRatings, epLightSource, epMaxApertureValue, epMeteringMode, epRelatedSoundFile,
  epCustomRendered, epSaturation, epSceneCaptureType, epSceneType, epSensingMethod, epSharpness,
  epShutterSpeedValue, epSpectralSensitivity, epSubjectDistance, epSubjectDistanceRange, epSubjectLocation,

  epGPSVersion, epGPSLatitude, epGPSLongitude, epGPSAltitudeRef, epGPSAltitude, epGPSSatellites, epGPSStatus,
  epGPSMeasureMode, epGPSDOP, epGPSSpeedRef, epGPSSpeed, epGPSTrackRef, epGPSTrack, epGPSImgDirectionRef,
  epGPSImgDirection, epGPSMapDatum, epGPSDestLatitude, epGPSDestLongitude, epGPSDestBearingRef, epGPSDestBearing,
  epGPSDestDistanceRef, epGPSDestDistance, epGPSDifferential, epGPSDateTimeUTC,

  epThumbnailOrientation, epThumbnailResolution,

  epSubsecTime, epSubsecTimeOriginal, epSubsecTimeDigitized, epGPSDateStamp, epInteropTypeName, epInteropVersion,
};
using enum TExifProperty;
inline constexpr std::size_t kExifPropertyCount = static_cast<std::size_t>(epInteropVersion) + 1;

// The value a property has in C++, and so which accessors of TCustomExifData
// take it (GetTextProperty, GetFractionProperty, ...).
enum class TExifPropertyType : std::uint8_t {
  ptText,            // std::string: an ASCII tag's bytes
  ptWindowsText,     // std::u16string: a Windows text tag (UTF-16)
  ptDateTime,        // TDateTime: an Exif date-time and its sub-second tag
  ptFraction,        // TTiffRational: element 0 of a RATIONAL tag
  ptSignedFraction,  // TTiffSignedRational: element 0 of an SRATIONAL tag
  ptWord,            // std::uint16_t: element 0; Missing stands for a missing tag
  ptByte,            // std::uint8_t (an enumeration): element 0; 0 stands for a missing tag
  ptOptionalWord,    // TOptionalWord
  ptLongInt,         // TOptionalLongInt: a BYTE, SHORT or LONG count of pixels
  ptPoint,           // TExifPoint: two SHORTs
  ptOrientation,     // TTiffOrientation
  ptRating,          // TWindowsStarRating
  ptAltitudeRef,     // TGPSAltitudeRef
  ptGPSRef,          // std::uint8_t: 0 for none, n for the n-th of Letters
  ptGPSDateTime,     // TDateTime: GPSDateStamp and GPSTimeStamp together
  ptVersion,         // the value object TCustomExifVersion
  ptResolution,      // the value object TCustomExifResolution (X, Y and unit)
  ptFlash,           // the value object TExifFlashInfo
  ptISOSpeed,        // the value object TISOSpeedRatings
  ptCoordinate,      // the value object TGPSCoordinate
};
using enum TExifPropertyType;

// The form of a property's XMP mirror; mkNone for a property that is not
// mirrored (Rewrite passes it by).
enum class TExifMirrorKind : std::uint8_t { mkNone, mkSimple, mkStructure, mkAlt, mkBag, mkSeq, mkDate };
using enum TExifMirrorKind;

inline constexpr std::int8_t kNotListed = -1;

struct TExifPropertyInfo {
  TExifProperty Id;
  // The property's name: its getter's and setter's (GetFNumber, SetFNumber),
  // and its key in the JSON listing (a resolution's keys add X, Y and Unit).
  std::string_view Name;
  TExifSectionId Section;
  TExifTagID Tag;
  TExifTagID SubTag = 0;  // the sub-second tag of a date-time
  TExifPropertyType Type;
  std::uint16_t Missing = 0;  // the value that stands for a missing ptWord tag
  TExifMirrorKind Mirror = mkNone;
  TXMPKnownSchema Schema = ksUnknown;
  std::string_view XMPName = {};
  // A second mirror, set from the same value after the first.
  TExifMirrorKind AlsoMirror = mkNone;
  TXMPKnownSchema AlsoSchema = ksUnknown;
  std::string_view AlsoName = {};
  std::string_view Letters = {};  // the reference letters of a ptGPSRef
  // Place in the "properties" object of `kelvane-cli exif --json`;
  // kNotListed for a property it does not list.
  std::int8_t Listed = kNotListed;
};

// clang-format off
inline constexpr std::array<TExifPropertyInfo, kExifPropertyCount> kExifProperties = {{
    // IFD0
    {.Id = epCameraMake, .Name = "CameraMake", .Section = skMain, .Tag = ttMake, .Type = ptText, .Mirror = mkSimple, .Schema = ksTIFF, .XMPName = "Make", .Listed = 0},
    {.Id = epCameraModel, .Name = "CameraModel", .Section = skMain, .Tag = ttModel, .Type = ptText, .Mirror = mkSimple, .Schema = ksTIFF, .XMPName = "Model", .Listed = 1},
    // The photographer's and the editor's notice, on two lines in XMP.
    {.Id = epCopyright, .Name = "Copyright", .Section = skMain, .Tag = ttCopyright, .Type = ptText, .Mirror = mkAlt, .Schema = ksDublinCore, .XMPName = "rights", .Listed = 2},
    {.Id = epDateTime, .Name = "DateTime", .Section = skMain, .Tag = ttDateTime, .SubTag = ttSubsecTime, .Type = ptDateTime, .Mirror = mkDate, .Schema = ksTIFF, .XMPName = "DateTime", .Listed = 10},
    // dc:description belongs to Subject while XPSubject exists and this is empty.
    {.Id = epImageDescription, .Name = "ImageDescription", .Section = skMain, .Tag = ttImageDescription, .Type = ptText, .Mirror = mkAlt, .Schema = ksDublinCore, .XMPName = "description", .Listed = 3},
    {.Id = epOrientation, .Name = "Orientation", .Section = skMain, .Tag = ttOrientation, .Type = ptOrientation, .Mirror = mkSimple, .Schema = ksTIFF, .XMPName = "Orientation", .Listed = 13},
    {.Id = epResolution, .Name = "Resolution", .Section = skMain, .Tag = ttXResolution, .Type = ptResolution, .Mirror = mkSimple, .Schema = ksTIFF, .XMPName = "XResolution", .Listed = 14},
    {.Id = epSoftware, .Name = "Software", .Section = skMain, .Tag = ttSoftware, .Type = ptText, .Mirror = mkSimple, .Schema = ksXMPBasic, .XMPName = "CreatorTool", .AlsoMirror = mkSimple, .AlsoSchema = ksTIFF, .AlsoName = "Software", .Listed = 4},
    // XPAuthor, or Artist when it is empty.
    {.Id = epAuthor, .Name = "Author", .Section = skMain, .Tag = ttXPAuthor, .Type = ptWindowsText, .Mirror = mkSeq, .Schema = ksDublinCore, .XMPName = "creator", .AlsoMirror = mkSimple, .AlsoSchema = ksTIFF, .AlsoName = "Artist", .Listed = 5},
    // XPComment, or UserComment of the Exif directory when it is empty.
    {.Id = epComments, .Name = "Comments", .Section = skMain, .Tag = ttXPComment, .Type = ptWindowsText, .Mirror = mkAlt, .Schema = ksExif, .XMPName = "UserComment", .Listed = 9},
    {.Id = epKeywords, .Name = "Keywords", .Section = skMain, .Tag = ttXPKeywords, .Type = ptWindowsText, .Mirror = mkBag, .Schema = ksDublinCore, .XMPName = "subject", .AlsoMirror = mkBag, .AlsoSchema = ksMicrosoftPhoto, .AlsoName = "LastKeywordXMP", .Listed = 8},
    {.Id = epSubject, .Name = "Subject", .Section = skMain, .Tag = ttXPSubject, .Type = ptWindowsText, .Mirror = mkAlt, .Schema = ksDublinCore, .XMPName = "description", .Listed = 7},
    {.Id = epTitle, .Name = "Title", .Section = skMain, .Tag = ttXPTitle, .Type = ptWindowsText, .Mirror = mkAlt, .Schema = ksDublinCore, .XMPName = "title", .Listed = 6},
    // MicrosoftPhoto:Rating in percent, xmp:Rating in stars.
    {.Id = epUserRating, .Name = "UserRating", .Section = skMain, .Tag = ttRating, .Type = ptRating, .Mirror = mkSimple, .Schema = ksMicrosoftPhoto, .XMPName = "Rating", .AlsoMirror = mkSimple, .AlsoSchema = ksXMPBasic, .AlsoName = "Rating", .Listed = 15},

    // The Exif directory
    {.Id = epApertureValue, .Name = "ApertureValue", .Section = skExif, .Tag = ttApertureValue, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "ApertureValue", .Listed = 23},
    {.Id = epBrightnessValue, .Name = "BrightnessValue", .Section = skExif, .Tag = ttBrightnessValue, .Type = ptSignedFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "BrightnessValue", .Listed = 24},
    {.Id = epColorSpace, .Name = "ColorSpace", .Section = skExif, .Tag = ttColorSpace, .Type = ptWord, .Missing = 0, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "ColorSpace", .Listed = 33},
    {.Id = epContrast, .Name = "Contrast", .Section = skExif, .Tag = ttContrast, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "Contrast", .Listed = 46},
    {.Id = epCompressedBitsPerPixel, .Name = "CompressedBitsPerPixel", .Section = skExif, .Tag = ttCompressedBitsPerPixel, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "CompressedBitsPerPixel", .Listed = 21},
    {.Id = epDateTimeOriginal, .Name = "DateTimeOriginal", .Section = skExif, .Tag = ttDateTimeOriginal, .SubTag = ttSubsecTimeOriginal, .Type = ptDateTime, .Mirror = mkDate, .Schema = ksExif, .XMPName = "DateTimeOriginal", .Listed = 11},
    {.Id = epDateTimeDigitized, .Name = "DateTimeDigitized", .Section = skExif, .Tag = ttDateTimeDigitized, .SubTag = ttSubsecTimeDigitized, .Type = ptDateTime, .Mirror = mkDate, .Schema = ksExif, .XMPName = "DateTimeDigitized", .Listed = 12},
    {.Id = epDigitalZoomRatio, .Name = "DigitalZoomRatio", .Section = skExif, .Tag = ttDigitalZoomRatio, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "DigitalZoomRatio", .Listed = 42},
    {.Id = epExifVersion, .Name = "ExifVersion", .Section = skExif, .Tag = ttExifVersion, .Type = ptVersion, .Listed = 20},
    {.Id = epPixelXDimension, .Name = "PixelXDimension", .Section = skExif, .Tag = ttPixelXDimension, .Type = ptLongInt, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "PixelXDimension", .Listed = 34},
    {.Id = epPixelYDimension, .Name = "PixelYDimension", .Section = skExif, .Tag = ttPixelYDimension, .Type = ptLongInt, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "PixelYDimension", .Listed = 35},
    {.Id = epExposureBiasValue, .Name = "ExposureBiasValue", .Section = skExif, .Tag = ttExposureBiasValue, .Type = ptSignedFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "ExposureBiasValue", .Listed = 25},
    {.Id = epExposureIndex, .Name = "ExposureIndex", .Section = skExif, .Tag = ttExposureIndex, .Type = ptFraction},
    {.Id = epExposureMode, .Name = "ExposureMode", .Section = skExif, .Tag = ttExposureMode, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "ExposureMode", .Listed = 41},
    {.Id = epExposureProgram, .Name = "ExposureProgram", .Section = skExif, .Tag = ttExposureProgram, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "ExposureProgram", .Listed = 18},
    {.Id = epExposureTime, .Name = "ExposureTime", .Section = skExif, .Tag = ttExposureTime, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "ExposureTime", .Listed = 16},
    {.Id = epFileSource, .Name = "FileSource", .Section = skExif, .Tag = ttFileSource, .Type = ptByte, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "FileSource", .Listed = 38},
    {.Id = epFlash, .Name = "Flash", .Section = skExif, .Tag = ttFlash, .Type = ptFlash, .Mirror = mkStructure, .Schema = ksExif, .XMPName = "Flash", .Listed = 30},
    {.Id = epFlashPixVersion, .Name = "FlashPixVersion", .Section = skExif, .Tag = ttFlashPixVersion, .Type = ptVersion, .Listed = 32},
    {.Id = epFNumber, .Name = "FNumber", .Section = skExif, .Tag = ttFNumber, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "FNumber", .Listed = 17},
    {.Id = epFocalLength, .Name = "FocalLength", .Section = skExif, .Tag = ttFocalLength, .Type = ptFraction, .Listed = 31},
    {.Id = epFocalLengthIn35mmFilm, .Name = "FocalLengthIn35mmFilm", .Section = skExif, .Tag = ttFocalLengthIn35mmFilm, .Type = ptOptionalWord, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "FocalLengthIn35mmFilm", .Listed = 43},
    {.Id = epFocalPlaneResolution, .Name = "FocalPlaneResolution", .Section = skExif, .Tag = ttFocalPlaneXResolution, .Type = ptResolution, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "FocalPlaneXResolution", .Listed = 36},
    {.Id = epGainControl, .Name = "GainControl", .Section = skExif, .Tag = ttGainControl, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GainControl", .Listed = 45},
    {.Id = epImageUniqueID, .Name = "ImageUniqueID", .Section = skExif, .Tag = ttImageUniqueID, .Type = ptText, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "ImageUniqueID", .Listed = 50},
    {.Id = epISOSpeedRatings, .Name = "ISOSpeedRatings", .Section = skExif, .Tag = ttISOSpeedRatings, .Type = ptISOSpeed, .Mirror = mkSeq, .Schema = ksExif, .XMPName = "ISOSpeedRatings", .Listed = 19},
    {.Id = epLightSource, .Name = "LightSource", .Section = skExif, .Tag = ttLightSource, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "LightSource", .Listed = 29},
    {.Id = epMaxApertureValue, .Name = "MaxApertureValue", .Section = skExif, .Tag = ttMaxApertureValue, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "MaxApertureValue", .Listed = 26},
    {.Id = epMeteringMode, .Name = "MeteringMode", .Section = skExif, .Tag = ttMeteringMode, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "MeteringMode", .Listed = 28},
    {.Id = epRelatedSoundFile, .Name = "RelatedSoundFile", .Section = skExif, .Tag = ttRelatedSoundFile, .Type = ptText, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "RelatedSoundFile"},
    {.Id = epCustomRendered, .Name = "CustomRendered", .Section = skExif, .Tag = ttCustomRendered, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "CustomRendered", .Listed = 40},
    {.Id = epSaturation, .Name = "Saturation", .Section = skExif, .Tag = ttSaturation, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "Saturation", .Listed = 47},
    {.Id = epSceneCaptureType, .Name = "SceneCaptureType", .Section = skExif, .Tag = ttSceneCaptureType, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "SceneCaptureType", .Listed = 44},
    {.Id = epSceneType, .Name = "SceneType", .Section = skExif, .Tag = ttSceneType, .Type = ptByte, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "SceneType", .Listed = 39},
    {.Id = epSensingMethod, .Name = "SensingMethod", .Section = skExif, .Tag = ttSensingMethod, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "SensingMethod", .Listed = 37},
    {.Id = epSharpness, .Name = "Sharpness", .Section = skExif, .Tag = ttSharpness, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "Sharpness", .Listed = 48},
    {.Id = epShutterSpeedValue, .Name = "ShutterSpeedValue", .Section = skExif, .Tag = ttShutterSpeedValue, .Type = ptSignedFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "ShutterSpeedValue", .Listed = 22},
    {.Id = epSpectralSensitivity, .Name = "SpectralSensitivity", .Section = skExif, .Tag = ttSpectralSensitivity, .Type = ptText, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "SpectralSensitivity"},
    {.Id = epSubjectDistance, .Name = "SubjectDistance", .Section = skExif, .Tag = ttSubjectDistance, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "SubjectDistance", .Listed = 27},
    {.Id = epSubjectDistanceRange, .Name = "SubjectDistanceRange", .Section = skExif, .Tag = ttSubjectDistanceRange, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "SubjectDistanceRange", .Listed = 49},
    {.Id = epSubjectLocation, .Name = "SubjectLocation", .Section = skExif, .Tag = ttSubjectLocation, .Type = ptPoint, .Mirror = mkSeq, .Schema = ksExif, .XMPName = "SubjectLocation"},

    // The GPS directory
    {.Id = epGPSVersion, .Name = "GPSVersion", .Section = skGPS, .Tag = ttGPSVersionID, .Type = ptVersion, .Listed = 51},
    {.Id = epGPSLatitude, .Name = "GPSLatitude", .Section = skGPS, .Tag = ttGPSLatitude, .Type = ptCoordinate, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSLatitude", .Listed = 52},
    {.Id = epGPSLongitude, .Name = "GPSLongitude", .Section = skGPS, .Tag = ttGPSLongitude, .Type = ptCoordinate, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSLongitude", .Listed = 53},
    {.Id = epGPSAltitudeRef, .Name = "GPSAltitudeRef", .Section = skGPS, .Tag = ttGPSAltitudeRef, .Type = ptAltitudeRef, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSAltitudeRef", .Listed = 54},
    {.Id = epGPSAltitude, .Name = "GPSAltitude", .Section = skGPS, .Tag = ttGPSAltitude, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSAltitude", .Listed = 55},
    {.Id = epGPSSatellites, .Name = "GPSSatellites", .Section = skGPS, .Tag = ttGPSSatellites, .Type = ptText, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSSatellites", .Listed = 56},
    {.Id = epGPSStatus, .Name = "GPSStatus", .Section = skGPS, .Tag = ttGPSStatus, .Type = ptGPSRef, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSStatus", .Letters = "AV"},
    {.Id = epGPSMeasureMode, .Name = "GPSMeasureMode", .Section = skGPS, .Tag = ttGPSMeasureMode, .Type = ptGPSRef, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSMeasureMode", .Letters = "23"},
    {.Id = epGPSDOP, .Name = "GPSDOP", .Section = skGPS, .Tag = ttGPSDOP, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSDOP"},
    {.Id = epGPSSpeedRef, .Name = "GPSSpeedRef", .Section = skGPS, .Tag = ttGPSSpeedRef, .Type = ptGPSRef, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSSpeedRef", .Letters = "KMN"},
    {.Id = epGPSSpeed, .Name = "GPSSpeed", .Section = skGPS, .Tag = ttGPSSpeed, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSSpeed"},
    {.Id = epGPSTrackRef, .Name = "GPSTrackRef", .Section = skGPS, .Tag = ttGPSTrackRef, .Type = ptGPSRef, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSTrackRef", .Letters = "TM"},
    {.Id = epGPSTrack, .Name = "GPSTrack", .Section = skGPS, .Tag = ttGPSTrack, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSTrack"},
    {.Id = epGPSImgDirectionRef, .Name = "GPSImgDirectionRef", .Section = skGPS, .Tag = ttGPSImgDirectionRef, .Type = ptGPSRef, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSImgDirectionRef", .Letters = "TM"},
    {.Id = epGPSImgDirection, .Name = "GPSImgDirection", .Section = skGPS, .Tag = ttGPSImgDirection, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSImgDirection", .Listed = 59},
    {.Id = epGPSMapDatum, .Name = "GPSMapDatum", .Section = skGPS, .Tag = ttGPSMapDatum, .Type = ptText, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSMapDatum", .Listed = 57},
    {.Id = epGPSDestLatitude, .Name = "GPSDestLatitude", .Section = skGPS, .Tag = ttGPSDestLatitude, .Type = ptCoordinate, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSDestLatitude", .Listed = 60},
    {.Id = epGPSDestLongitude, .Name = "GPSDestLongitude", .Section = skGPS, .Tag = ttGPSDestLongitude, .Type = ptCoordinate, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSDestLongitude", .Listed = 61},
    {.Id = epGPSDestBearingRef, .Name = "GPSDestBearingRef", .Section = skGPS, .Tag = ttGPSDestBearingRef, .Type = ptGPSRef, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSDestBearingRef", .Letters = "TM"},
    {.Id = epGPSDestBearing, .Name = "GPSDestBearing", .Section = skGPS, .Tag = ttGPSDestBearing, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSDestBearing"},
    {.Id = epGPSDestDistanceRef, .Name = "GPSDestDistanceRef", .Section = skGPS, .Tag = ttGPSDestDistanceRef, .Type = ptGPSRef, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSDestDistanceRef", .Letters = "KMN"},
    {.Id = epGPSDestDistance, .Name = "GPSDestDistance", .Section = skGPS, .Tag = ttGPSDestDistance, .Type = ptFraction, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSDestDistance"},
    // Mirrored as the signed byte XMP's Exif schema gives it.
    {.Id = epGPSDifferential, .Name = "GPSDifferential", .Section = skGPS, .Tag = ttGPSDifferential, .Type = ptWord, .Missing = 0xFFFF, .Mirror = mkSimple, .Schema = ksExif, .XMPName = "GPSDifferential"},
    {.Id = epGPSDateTimeUTC, .Name = "GPSDateTimeUTC", .Section = skGPS, .Tag = ttGPSTimeStamp, .Type = ptGPSDateTime, .Mirror = mkDate, .Schema = ksExif, .XMPName = "GPSTimeStamp", .Listed = 58},

    // IFD1
    {.Id = epThumbnailOrientation, .Name = "ThumbnailOrientation", .Section = skThumbnail, .Tag = ttOrientation, .Type = ptOrientation},
    {.Id = epThumbnailResolution, .Name = "ThumbnailResolution", .Section = skThumbnail, .Tag = ttXResolution, .Type = ptResolution},

    // Not mirrored: the sub-second tags go with their date-times, the GPS date
    // with GPSDateTimeUTC.
    {.Id = epSubsecTime, .Name = "SubsecTime", .Section = skExif, .Tag = ttSubsecTime, .Type = ptText},
    {.Id = epSubsecTimeOriginal, .Name = "SubsecTimeOriginal", .Section = skExif, .Tag = ttSubsecTimeOriginal, .Type = ptText},
    {.Id = epSubsecTimeDigitized, .Name = "SubsecTimeDigitized", .Section = skExif, .Tag = ttSubsecTimeDigitized, .Type = ptText},
    {.Id = epGPSDateStamp, .Name = "GPSDateStamp", .Section = skGPS, .Tag = ttGPSDateStamp, .Type = ptText},
    {.Id = epInteropTypeName, .Name = "InteropTypeName", .Section = skInterop, .Tag = ttInteropIndex, .Type = ptText, .Listed = 62},
    {.Id = epInteropVersion, .Name = "InteropVersion", .Section = skInterop, .Tag = ttInteropVersion, .Type = ptVersion, .Listed = 63},
}};
// clang-format on

constexpr const TExifPropertyInfo& ExifPropertyInfo(TExifProperty property) {
  return kExifProperties[static_cast<std::size_t>(property)];
}

namespace detail {

constexpr bool EntriesInEnumerationOrder() {
  for (std::size_t i = 0; i < kExifProperties.size(); ++i)
    if (static_cast<std::size_t>(kExifProperties[i].Id) != i) return false;
  return true;
}

constexpr std::size_t ListedCount() {
  std::size_t n = 0;
  for (const TExifPropertyInfo& info : kExifProperties) n += info.Listed != kNotListed;
  return n;
}

// Every place from 0 to ListedCount() - 1 taken by exactly one entry.
constexpr bool ListedPlacesUnique() {
  for (std::size_t place = 0; place < ListedCount(); ++place) {
    std::size_t holders = 0;
    for (const TExifPropertyInfo& info : kExifProperties)
      holders += info.Listed != kNotListed && static_cast<std::size_t>(info.Listed) == place;
    if (holders != 1) return false;
  }
  return true;
}

constexpr std::size_t CountOfType(TExifPropertyType type) {
  std::size_t n = 0;
  for (const TExifPropertyInfo& info : kExifProperties) n += info.Type == type;
  return n;
}

// A mirrored entry names its mirror; an unmirrored one names none.
constexpr bool MirrorsNamed() {
  for (const TExifPropertyInfo& info : kExifProperties)
    if ((info.Mirror == mkNone) != (info.Schema == ksUnknown || info.XMPName.empty()) ||
        (info.AlsoMirror == mkNone) != (info.AlsoSchema == ksUnknown || info.AlsoName.empty()) ||
        (info.Mirror == mkNone && info.AlsoMirror != mkNone))
      return false;
  return true;
}

}  // namespace detail

static_assert(detail::EntriesInEnumerationOrder(), "kExifProperties: one entry per enumerator, in its order");
static_assert(detail::ListedPlacesUnique(), "kExifProperties: the listed places are 0, 1, ... each taken once");
static_assert(detail::MirrorsNamed(), "kExifProperties: a mirror kind needs a schema and a name");

// The listed properties in the order of the JSON listing.
inline constexpr auto kListedExifProperties = [] {
  std::array<TExifProperty, detail::ListedCount()> order{};
  for (const TExifPropertyInfo& info : kExifProperties)
    if (info.Listed != kNotListed) order[static_cast<std::size_t>(info.Listed)] = info.Id;
  return order;
}();

}  // namespace zelk
