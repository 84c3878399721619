#pragma once
// The rules by which an Exif-to-XMP mirror is compared with exiftool's own
// conversion of the same image (the exif2xmp.args argument file of its
// Debian package), both read back by exiftool -j -G1 -n -struct: the
// differences the engine makes on purpose, each with its reason, and how
// values are compared. The engine's packets and the sidecar files are held
// to the same rules.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/exif/JsonReader.h"

namespace kelvane_test {

// exiftool's argument file for the conversion, where Debian puts it.
inline std::string Exif2XmpArgs() {
  for (const char* path : {"/usr/share/libimage-exiftool-perl/exif2xmp.args",
                           "/usr/share/doc/libimage-exiftool-perl/arg_files/exif2xmp.args"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return "";
}

// A difference the engine makes on purpose. File "" stands for every file.
struct TByDesign {
  const char* Key;
  const char* File;
  const char* Reason;
};

inline const TByDesign kByDesign[] = {
    // Exif values that have no mirror.
    {"XMP-exif:ExifVersion", "", "versions are not mirrored"},
    {"XMP-exif:FlashpixVersion", "", "versions are not mirrored"},
    {"XMP-exif:GPSVersionID", "", "versions are not mirrored"},
    {"XMP-exifEX:InteropIndex", "", "InteropTypeName is not mirrored"},
    {"XMP-exif:FocalLength", "", "FocalLength has no mirror"},
    {"XMP-exif:ExposureIndex", "", "ExposureIndex has no mirror"},
    {"XMP-tiff:Copyright", "", "Copyright is mirrored as dc:rights only"},
    {"XMP-tiff:ImageDescription", "", "ImageDescription is mirrored as dc:description only"},
    {"XMP-photoshop:DateCreated", "", "DateTimeOriginal is mirrored as exif:DateTimeOriginal only"},
    {"XMP-exif:ComponentsConfiguration", "", "no named property for the tag"},
    {"XMP-exif:WhiteBalance", "", "no named property for the tag"},
    {"XMP-exif:SubjectArea", "", "no named property for the tag"},
    {"XMP-exif:GPSProcessingMethod", "", "no named property for the tag"},
    {"XMP-exif:GPSHPositioningError", "", "no named property for the tag"},
    {"XMP-exifEX:Gamma", "", "no named property for the tag"},
    {"XMP-exifEX:LensInfo", "", "no named property for the tag"},
    {"XMP-exifEX:LensMake", "", "no named property for the tag"},
    {"XMP-exifEX:LensModel", "", "no named property for the tag"},
    {"XMP-exifEX:SensitivityType", "", "no named property for the tag"},
    {"XMP-tiff:Compression", "", "no named property for the tag"},
    {"XMP-tiff:YCbCrPositioning", "", "no named property for the tag"},
    {"XMP-tiff:BitsPerSample", "", "no named property for the tag"},
    {"XMP-tiff:ImageWidth", "", "no named property for the tag"},
    {"XMP-tiff:ImageHeight", "", "no named property for the tag"},
    {"XMP-tiff:PhotometricInterpretation", "", "no named property for the tag"},
    {"XMP-tiff:PlanarConfiguration", "", "no named property for the tag"},
    {"XMP-tiff:PrimaryChromaticities", "", "no named property for the tag"},
    {"XMP-tiff:ReferenceBlackWhite", "", "no named property for the tag"},
    {"XMP-tiff:SamplesPerPixel", "", "no named property for the tag"},
    {"XMP-tiff:WhitePoint", "", "no named property for the tag"},
    {"XMP-tiff:YCbCrCoefficients", "", "no named property for the tag"},
    // Mirrors exiftool's argument file does not make.
    {"XMP-xmp:Rating", "", "the Windows rating tag is mirrored; exiftool's file has no mapping for it"},
    {"XMP-microsoft:RatingPercent", "", "the Windows rating tag is mirrored; exiftool's file has no mapping for it"},
    {"XMP-dc:Title", "", "the Windows XP tags are mirrored; exiftool's file maps none of them"},
    {"XMP-dc:Subject", "", "the Windows XP tags are mirrored; exiftool's file maps none of them"},
    {"XMP-microsoft:LastKeywordXMP", "", "the Windows XP tags are mirrored; exiftool's file maps none of them"},
    {"XMP-tiff:ResolutionUnit", "", "a missing unit is inch and mirrored as 2"},
    // Values read otherwise.
    {"XMP-dc:Creator", "MWG", "Artist \"a; b\" gives one creator per part"},
    {"XMP-dc:Creator", "exiv2-bug937", "XPAuthor comes before Artist"},
    {"XMP-tiff:Artist", "exiv2-bug937", "XPAuthor comes before Artist"},
    {"XMP-exif:FileSource", "GPS", "0 is the missing value of FileSource"},
    {"XMP-exif:SceneType", "GPS", "0 is the missing value of SceneType"},
    {"XMP-exif:FileSource", "Sigma", "the first byte of a four-byte FileSource is read; exiftool takes none"},
    {"XMP-exif:GPSDateTime", "GPS", "a time stamp without date stamp takes the day of DateTime"},
    {"XMP-exif:ShutterSpeedValue", "Canon", "-2147483648 (garbage) mirrored as it is; exiftool converts it to seconds"},
    {"XMP-exif:ApertureValue", "exiv2-bug479", "Exif tags in IFD0 instead of the Exif directory are not read"},
    {"XMP-exif:DateTimeOriginal", "exiv2-bug479", "Exif tags in IFD0 instead of the Exif directory are not read"},
    {"XMP-exif:ExposureCompensation", "exiv2-bug479", "Exif tags in IFD0 instead of the Exif directory are not read"},
    {"XMP-exif:ExposureProgram", "exiv2-bug479", "Exif tags in IFD0 instead of the Exif directory are not read"},
    {"XMP-exif:ExposureTime", "exiv2-bug479", "Exif tags in IFD0 instead of the Exif directory are not read"},
    {"XMP-exif:FNumber", "exiv2-bug479", "Exif tags in IFD0 instead of the Exif directory are not read"},
    {"XMP-exif:Flash", "exiv2-bug479", "Exif tags in IFD0 instead of the Exif directory are not read"},
    {"XMP-exif:ISO", "exiv2-bug479", "Exif tags in IFD0 instead of the Exif directory are not read"},
    {"XMP-exif:MeteringMode", "exiv2-bug479", "Exif tags in IFD0 instead of the Exif directory are not read"},
    {"XMP-exif:ShutterSpeedValue", "exiv2-bug479", "Exif tags in IFD0 instead of the Exif directory are not read"},
    {"XMP-xmp:CreateDate", "exiv2-bug479", "Exif tags in IFD0 instead of the Exif directory are not read"},
};

// How values are compared, each rule with its reason:
// - an empty or blank text is no value (exiftool writes empty UserComment,
//   Copyright and Artist tags; the engine mirrors no text), and trailing
//   blanks are padding, not text;
// - date-times to the second: the engine writes milliseconds (from the
//   sub-second tags) into every date-time, exiftool's file only into some,
//   and GPS time stamps are whole seconds;
// - numbers to 1e-7 relative (exiftool writes fractions as decimals of ten
//   significant digits); APEX values,
//   exposure times and f-numbers to 1 % (f-numbers to 0.05): exiftool copies
//   them as printed (rounded: "2.8", "+1/3") and converts them back.
inline const std::set<std::string> kRoundedByExiftool = {"XMP-exif:ApertureValue", "XMP-exif:MaxApertureValue",
                                                  "XMP-exif:ShutterSpeedValue", "XMP-exif:BrightnessValue",
                                                  "XMP-exif:ExposureTime", "XMP-exif:FNumber",
                                                  "XMP-exif:ExposureCompensation"};

// The engine's name for a property that exiftool's file writes elsewhere.
inline const std::map<std::string, std::string> kSameValue = {
    {"XMP-tiff:DateTime", "XMP-xmp:ModifyDate"},  // exiftool writes the Exif ModifyDate as xmp:ModifyDate
    {"XMP-exif:DateTimeDigitized", "XMP-xmp:CreateDate"},
};

inline const char* ByDesign(const std::string& key, const std::string& file) {
  for (const TByDesign& entry : kByDesign) {
    if (key == entry.Key && (*entry.File == 0 || file == entry.File)) return entry.Reason;
  }
  return nullptr;
}

inline bool ToNumber(const TJson& value, double& number) {
  if (value.Kind != TJson::jkNumber && value.Kind != TJson::jkString) return false;
  std::string text = value.Text;
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  char* end = nullptr;
  number = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return false;
  if (*end == '/') {
    const char* denominator = end + 1;
    const double d = std::strtod(denominator, &end);
    if (end == denominator || d == 0) return false;
    number /= d;
  }
  return *end == 0;
}

inline std::string TrimRight(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
  return text;
}

inline bool IsDateTime(const std::string& text) {
  return text.size() >= 19 && text[4] == ':' && text[7] == ':' && text[10] == ' ' && text[13] == ':';
}

inline bool Same(const std::string& key, const TJson& ours, const TJson& ref) {
  if (ours.Kind == TJson::jkArray || ref.Kind == TJson::jkArray) {
    if (ours.Kind != ref.Kind || ours.Items.size() != ref.Items.size()) return false;
    for (std::size_t i = 0; i < ours.Items.size(); ++i)
      if (!Same(key, ours.Items[i], ref.Items[i])) return false;
    return true;
  }
  if (ours.Kind == TJson::jkObject || ref.Kind == TJson::jkObject) {
    if (ours.Kind != ref.Kind || ours.Members.size() != ref.Members.size()) return false;
    for (const auto& member : ours.Members) {
      const auto it =
          std::find_if(ref.Members.begin(), ref.Members.end(), [&](const auto& m) { return m.first == member.first; });
      if (it == ref.Members.end() || !Same(key, member.second, it->second)) return false;
    }
    return true;
  }
  if (IsDateTime(ours.Text) && IsDateTime(ref.Text)) return ours.Text.substr(0, 19) == ref.Text.substr(0, 19);
  double a, b;
  if (ToNumber(ours, a) && ToNumber(ref, b)) {
    // F-numbers are printed with one decimal (2.04 as "2.0").
    if (kRoundedByExiftool.count(key)) return std::fabs(a - b) <= std::max(0.01 * std::fabs(a), 0.051);
    return std::fabs(a - b) <= 1e-7 * std::max({std::fabs(a), std::fabs(b), 1.0});
  }
  return TrimRight(ours.Text) == TrimRight(ref.Text);
}

inline bool IsNoValue(const TJson* value) {
  if (value == nullptr) return true;
  if (value->Kind == TJson::jkArray)
    return std::all_of(value->Items.begin(), value->Items.end(), [](const TJson& item) { return IsNoValue(&item); });
  return value->Kind == TJson::jkString && TrimRight(value->Text).empty();
}

// What differs between ours and exiftool's conversion of the file with this
// stem beyond the rules above, one line per property; only the properties
// that accept takes are compared.
template <class Accept>
std::vector<std::string> ReferenceDifferences(const std::map<std::string, TJson>& ours,
                                              const std::map<std::string, TJson>& theirs, const std::string& stem,
                                              Accept accept) {
  std::set<std::string> keys;
  for (const auto& [key, value] : ours) keys.insert(key);
  for (const auto& [key, value] : theirs) keys.insert(key);
  for (const auto& [ourKey, refKey] : kSameValue) keys.erase(refKey);
  std::vector<std::string> out;
  for (const std::string& key : keys) {
    if (!accept(key)) continue;
    const auto alias = kSameValue.find(key);
    const std::string refKey = alias != kSameValue.end() ? alias->second : key;
    const auto mine = ours.find(key);
    const auto ref = theirs.find(refKey);
    const TJson* a = mine != ours.end() ? &mine->second : nullptr;
    const TJson* b = ref != theirs.end() ? &ref->second : nullptr;
    const bool same = (IsNoValue(a) && IsNoValue(b)) || (a != nullptr && b != nullptr && Same(key, *a, *b));
    if (same || ByDesign(key, stem) != nullptr) continue;
    out.push_back(key + ": ours " + (a ? a->Text : "(none)") + ", exiftool's " + (b ? b->Text : "(none)"));
  }
  return out;
}

}  // namespace kelvane_test
