/*
 * Names the 16-bit numbers by which tags are looked up, added and written in a section.
 * ParseDirectory takes such a number from the first two bytes of each entry, and WriteEntry puts
 * it back there. A constant carries neither its directory nor its value type, so the compiler
 * accepts a GPS number on an IFD0 section; the caller must pair the number with the right section
 * and pass the type. Sections keep their tags in ascending number order, so a changed value here
 * also moves the tag within its directory.
 */
#pragma once
// Tag numbers of the TIFF/Exif directories the engine reads and writes
// (TIFF 6.0, Exif 2.3 with its GPS and interoperability directories, and the
// Microsoft additions to IFD0). A number means something only together with
// the directory it is found in: 1 is InteroperabilityIndex in the
// interoperability directory and GPSLatitudeRef in the GPS directory.

#include <cstdint>

namespace zelk {

using TExifTagID = std::uint16_t;

// ---------------------------------------------------- IFD0 and IFD1 (TIFF 6.0)
inline constexpr TExifTagID ttNewSubfileType = 0x00FE;
inline constexpr TExifTagID ttImageWidth = 0x0100;
inline constexpr TExifTagID ttImageLength = 0x0101;
// One SHORT per sample: RGB has three, 6 bytes in all, so the value does not fit into the entry's
// 4 bytes and is written separately through WriteEntryData.
inline constexpr TExifTagID ttBitsPerSample = 0x0102;
inline constexpr TExifTagID ttCompression = 0x0103;
inline constexpr TExifTagID ttPhotometricInterpretation = 0x0106;
inline constexpr TExifTagID ttImageDescription = 0x010E;
inline constexpr TExifTagID ttMake = 0x010F;
inline constexpr TExifTagID ttModel = 0x0110;
inline constexpr TExifTagID ttStripOffsets = 0x0111;
inline constexpr TExifTagID ttOrientation = 0x0112;
inline constexpr TExifTagID ttSamplesPerPixel = 0x0115;
// Ties the strip arrays to the height: 1000 rows at 64 per strip make 16 strips, the last one
// short, and so 16 offsets and 16 byte counts.
inline constexpr TExifTagID ttRowsPerStrip = 0x0116;
inline constexpr TExifTagID ttStripByteCounts = 0x0117;
inline constexpr TExifTagID ttXResolution = 0x011A;
inline constexpr TExifTagID ttYResolution = 0x011B;
inline constexpr TExifTagID ttPlanarConfiguration = 0x011C;
inline constexpr TExifTagID ttResolutionUnit = 0x0128;
inline constexpr TExifTagID ttTransferFunction = 0x012D;
inline constexpr TExifTagID ttSoftware = 0x0131;
// Holds whole seconds, 19 characters and a NUL. The fraction lies in ttSubsecTime in another
// directory, which is why GetDateTimeOr takes two tag numbers.
inline constexpr TExifTagID ttDateTime = 0x0132;
inline constexpr TExifTagID ttArtist = 0x013B;
inline constexpr TExifTagID ttWhitePoint = 0x013E;
inline constexpr TExifTagID ttPrimaryChromaticities = 0x013F;
inline constexpr TExifTagID ttJPEGInterchangeFormat = 0x0201;  // IFD1: offset of the thumbnail
inline constexpr TExifTagID ttJPEGInterchangeFormatLength = 0x0202;
inline constexpr TExifTagID ttYCbCrCoefficients = 0x0211;
inline constexpr TExifTagID ttYCbCrSubSampling = 0x0212;
inline constexpr TExifTagID ttYCbCrPositioning = 0x0213;
inline constexpr TExifTagID ttReferenceBlackWhite = 0x0214;
inline constexpr TExifTagID ttRating = 0x4746;         // Windows star rating
inline constexpr TExifTagID ttRatingPercent = 0x4749;  // Windows rating in percent
inline constexpr TExifTagID ttCopyright = 0x8298;
// The offset counts from the TIFF header, not from the stream's start: with BlockStart 12, a
// pointer of 26 makes ParseDirectory read at position 38.
inline constexpr TExifTagID ttExifOffset = 0x8769;   // pointer to the Exif directory
inline constexpr TExifTagID ttGPSOffset = 0x8825;    // pointer to the GPS directory
// The BYTE type keeps SwapUnits away from the text, so it stays little-endian even in a big-endian
// block. "Hi" takes 6 bytes: two 16-bit units and the 16-bit zero.
inline constexpr TExifTagID ttXPTitle = 0x9C9B;      // UTF-16LE text in a BYTE array
inline constexpr TExifTagID ttXPComment = 0x9C9C;
inline constexpr TExifTagID ttXPAuthor = 0x9C9D;
inline constexpr TExifTagID ttXPKeywords = 0x9C9E;
inline constexpr TExifTagID ttXPSubject = 0x9C9F;
// The number alone does not make a tag padding: IsPadding also wants type UNDEFINED, more than one
// element and this same number, low byte first, at the start of the data.
inline constexpr TExifTagID ttPadding = 0xEA1C;       // Microsoft's reserve space, any directory
inline constexpr TExifTagID ttOffsetSchema = 0xEA1D;  // Microsoft: shift of the maker note's offsets

// -------------------------------------------------------- Exif IFD (Exif 2.3)
inline constexpr TExifTagID ttExposureTime = 0x829A;
inline constexpr TExifTagID ttFNumber = 0x829D;
inline constexpr TExifTagID ttExposureProgram = 0x8822;
inline constexpr TExifTagID ttSpectralSensitivity = 0x8824;
inline constexpr TExifTagID ttISOSpeedRatings = 0x8827;
inline constexpr TExifTagID ttOECF = 0x8828;
inline constexpr TExifTagID ttSensitivityType = 0x8830;
// Four digits of type UNDEFINED without a NUL, such as 0230 for Exif 2.3. It is no ASCII tag, so
// TryGetText does not read it, and AsText gives the hexadecimal 30323330.
inline constexpr TExifTagID ttExifVersion = 0x9000;
inline constexpr TExifTagID ttDateTimeOriginal = 0x9003;
inline constexpr TExifTagID ttDateTimeDigitized = 0x9004;
inline constexpr TExifTagID ttComponentsConfiguration = 0x9101;
inline constexpr TExifTagID ttCompressedBitsPerPixel = 0x9102;
// An APEX value, not seconds: the exposure time is 2 to the power of minus the value, so 7 means
// 1/128 s.
inline constexpr TExifTagID ttShutterSpeedValue = 0x9201;
// Also APEX: the f-number is 2 to the power of half the value, so 4 means f/4 and 5 about f/5.7.
inline constexpr TExifTagID ttApertureValue = 0x9202;
inline constexpr TExifTagID ttBrightnessValue = 0x9203;
// Can be negative, hence SRATIONAL: use the signed fraction methods, since a bias of -1/3 has no
// RATIONAL form.
inline constexpr TExifTagID ttExposureBiasValue = 0x9204;
inline constexpr TExifTagID ttMaxApertureValue = 0x9205;
inline constexpr TExifTagID ttSubjectDistance = 0x9206;
inline constexpr TExifTagID ttMeteringMode = 0x9207;
inline constexpr TExifTagID ttLightSource = 0x9208;
// A bit field, not a yes or no: bit 0 says that the flash fired, bits 3 and 4 hold the mode. 0x19
// is fired in auto mode, 0x10 is switched off, so a test for non-zero is wrong.
inline constexpr TExifTagID ttFlash = 0x9209;
inline constexpr TExifTagID ttFocalLength = 0x920A;
inline constexpr TExifTagID ttSubjectArea = 0x9214;
// UNDEFINED data, so its bytes are not swapped on reading or writing. Offsets inside it may count
// from the main TIFF header and then go stale when the note moves within the block.
inline constexpr TExifTagID ttMakerNote = 0x927C;
inline constexpr TExifTagID ttUserComment = 0x9286;
inline constexpr TExifTagID ttSubsecTime = 0x9290;  // sub-seconds of DateTime (kept in the Exif IFD)
// The digits continue the seconds after the decimal point: "5" is 500 ms, "05" is 50 ms.
inline constexpr TExifTagID ttSubsecTimeOriginal = 0x9291;
inline constexpr TExifTagID ttSubsecTimeDigitized = 0x9292;
inline constexpr TExifTagID ttFlashPixVersion = 0xA000;
inline constexpr TExifTagID ttColorSpace = 0xA001;
inline constexpr TExifTagID ttPixelXDimension = 0xA002;
inline constexpr TExifTagID ttPixelYDimension = 0xA003;
inline constexpr TExifTagID ttRelatedSoundFile = 0xA004;
inline constexpr TExifTagID ttInteropOffset = 0xA005;  // pointer to the interoperability directory
inline constexpr TExifTagID ttFlashEnergy = 0xA20B;
inline constexpr TExifTagID ttSpatialFrequencyResponse = 0xA20C;
inline constexpr TExifTagID ttFocalPlaneXResolution = 0xA20E;
inline constexpr TExifTagID ttFocalPlaneYResolution = 0xA20F;
inline constexpr TExifTagID ttFocalPlaneResolutionUnit = 0xA210;
inline constexpr TExifTagID ttSubjectLocation = 0xA214;
inline constexpr TExifTagID ttExposureIndex = 0xA215;
inline constexpr TExifTagID ttSensingMethod = 0xA217;
inline constexpr TExifTagID ttFileSource = 0xA300;
inline constexpr TExifTagID ttSceneType = 0xA301;
inline constexpr TExifTagID ttCFAPattern = 0xA302;
inline constexpr TExifTagID ttCustomRendered = 0xA401;
inline constexpr TExifTagID ttExposureMode = 0xA402;
inline constexpr TExifTagID ttWhiteBalance = 0xA403;
inline constexpr TExifTagID ttDigitalZoomRatio = 0xA404;
inline constexpr TExifTagID ttFocalLengthIn35mmFilm = 0xA405;
inline constexpr TExifTagID ttSceneCaptureType = 0xA406;
inline constexpr TExifTagID ttGainControl = 0xA407;
inline constexpr TExifTagID ttContrast = 0xA408;
inline constexpr TExifTagID ttSaturation = 0xA409;
inline constexpr TExifTagID ttSharpness = 0xA40A;
inline constexpr TExifTagID ttDeviceSettingDescription = 0xA40B;
inline constexpr TExifTagID ttSubjectDistanceRange = 0xA40C;
inline constexpr TExifTagID ttImageUniqueID = 0xA420;
inline constexpr TExifTagID ttCameraOwnerName = 0xA430;
inline constexpr TExifTagID ttBodySerialNumber = 0xA431;
// The lens's focal-length and f-number range: four rationals.
inline constexpr TExifTagID ttLensInfo = 0xA432;
inline constexpr TExifTagID ttLensMake = 0xA433;
inline constexpr TExifTagID ttLensModel = 0xA434;
inline constexpr TExifTagID ttLensSerialNumber = 0xA435;
inline constexpr TExifTagID ttGamma = 0xA500;

// ------------------------------------------------ interoperability directory
inline constexpr TExifTagID ttInteropIndex = 0x0001;
// Shares its number with ttGPSLatitude.
inline constexpr TExifTagID ttInteropVersion = 0x0002;
inline constexpr TExifTagID ttRelatedImageFileFormat = 0x1000;
inline constexpr TExifTagID ttRelatedImageWidth = 0x1001;
inline constexpr TExifTagID ttRelatedImageLength = 0x1002;

// ------------------------------------------------- GPS directory (Exif 2.3)
inline constexpr TExifTagID ttGPSVersionID = 0x0000;
inline constexpr TExifTagID ttGPSLatitudeRef = 0x0001;
// Three unsigned rationals for degrees, minutes and seconds: 52/1, 30/1, 0/1 is 52.5 degrees. The
// hemisphere is in ttGPSLatitudeRef alone, so both tags must change together.
inline constexpr TExifTagID ttGPSLatitude = 0x0002;
inline constexpr TExifTagID ttGPSLongitudeRef = 0x0003;
inline constexpr TExifTagID ttGPSLongitude = 0x0004;
// A BYTE, unlike the letter references around it: 0 is above sea level, 1 below, and ttGPSAltitude
// itself has no sign.
inline constexpr TExifTagID ttGPSAltitudeRef = 0x0005;
inline constexpr TExifTagID ttGPSAltitude = 0x0006;
inline constexpr TExifTagID ttGPSTimeStamp = 0x0007;
inline constexpr TExifTagID ttGPSSatellites = 0x0008;
inline constexpr TExifTagID ttGPSStatus = 0x0009;
inline constexpr TExifTagID ttGPSMeasureMode = 0x000A;
inline constexpr TExifTagID ttGPSDOP = 0x000B;
inline constexpr TExifTagID ttGPSSpeedRef = 0x000C;
inline constexpr TExifTagID ttGPSSpeed = 0x000D;
inline constexpr TExifTagID ttGPSTrackRef = 0x000E;
inline constexpr TExifTagID ttGPSTrack = 0x000F;
inline constexpr TExifTagID ttGPSImgDirectionRef = 0x0010;
inline constexpr TExifTagID ttGPSImgDirection = 0x0011;
inline constexpr TExifTagID ttGPSMapDatum = 0x0012;
inline constexpr TExifTagID ttGPSDestLatitudeRef = 0x0013;
inline constexpr TExifTagID ttGPSDestLatitude = 0x0014;
inline constexpr TExifTagID ttGPSDestLongitudeRef = 0x0015;
inline constexpr TExifTagID ttGPSDestLongitude = 0x0016;
inline constexpr TExifTagID ttGPSDestBearingRef = 0x0017;
inline constexpr TExifTagID ttGPSDestBearing = 0x0018;
inline constexpr TExifTagID ttGPSDestDistanceRef = 0x0019;
inline constexpr TExifTagID ttGPSDestDistance = 0x001A;
inline constexpr TExifTagID ttGPSProcessingMethod = 0x001B;
inline constexpr TExifTagID ttGPSAreaInformation = 0x001C;
// The UTC date that goes with ttGPSTimeStamp, which holds just the time of day.
inline constexpr TExifTagID ttGPSDateStamp = 0x001D;
inline constexpr TExifTagID ttGPSDifferential = 0x001E;
inline constexpr TExifTagID ttGPSHPositioningError = 0x001F;

}  // namespace zelk
