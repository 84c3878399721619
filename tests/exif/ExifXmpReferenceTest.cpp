// The Exif-to-XMP mirror on the real files of ../shared/corpus (real/ and
// cameras/), against exiftool's own conversion of the same file (the
// exif2xmp.args argument file of its Debian package). Both packets are read
// back by exiftool (-j -G1 -n -struct) and compared property by property;
// every difference the engine makes on purpose is in kByDesign with its
// reason. The packets made on the sidecar road (the image's own XMP plus the
// mirrors) must parse in exiv2 and keep what other programs wrote into dc,
// xmp and MicrosoftPhoto.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exif/Exif.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace zelk;
using namespace kelvane_test;

namespace {

const fs::path kReal = KELVANE_CORPUS_DIR;
const fs::path kCameras = kReal.parent_path() / "cameras";

// exiftool's argument file for the conversion, where Debian puts it.
std::string Exif2XmpArgs() {
  for (const char* path : {"/usr/share/libimage-exiftool-perl/exif2xmp.args",
                           "/usr/share/doc/libimage-exiftool-perl/arg_files/exif2xmp.args"}) {
    if (fs::exists(path)) return path;
  }
  return "";
}

std::vector<fs::path> JpegsIn(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".jpg") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// A difference the engine makes on purpose. File "" stands for every file.
struct TByDesign {
  const char* Key;
  const char* File;
  const char* Reason;
};

const TByDesign kByDesign[] = {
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
const std::set<std::string> kRoundedByExiftool = {"XMP-exif:ApertureValue", "XMP-exif:MaxApertureValue",
                                                  "XMP-exif:ShutterSpeedValue", "XMP-exif:BrightnessValue",
                                                  "XMP-exif:ExposureTime", "XMP-exif:FNumber",
                                                  "XMP-exif:ExposureCompensation"};

// The engine's name for a property that exiftool's file writes elsewhere.
const std::map<std::string, std::string> kSameValue = {
    {"XMP-tiff:DateTime", "XMP-xmp:ModifyDate"},  // exiftool writes the Exif ModifyDate as xmp:ModifyDate
    {"XMP-exif:DateTimeDigitized", "XMP-xmp:CreateDate"},
};

const char* ByDesign(const std::string& key, const std::string& file) {
  for (const TByDesign& entry : kByDesign) {
    if (key == entry.Key && (*entry.File == 0 || file == entry.File)) return entry.Reason;
  }
  return nullptr;
}

bool ToNumber(const TJson& value, double& number) {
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

std::string TrimRight(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
  return text;
}

bool IsDateTime(const std::string& text) {
  return text.size() >= 19 && text[4] == ':' && text[7] == ':' && text[10] == ' ' && text[13] == ':';
}

bool Same(const std::string& key, const TJson& ours, const TJson& ref) {
  if (ours.Kind == TJson::jkArray || ref.Kind == TJson::jkArray) {
    if (ours.Kind != ref.Kind || ours.Items.size() != ref.Items.size()) return false;
    for (std::size_t i = 0; i < ours.Items.size(); ++i)
      if (!Same(key, ours.Items[i], ref.Items[i])) return false;
    return true;
  }
  if (ours.Kind == TJson::jkObject || ref.Kind == TJson::jkObject) {
    if (ours.Kind != ref.Kind || ours.Members.size() != ref.Members.size()) return false;
    for (const auto& [name, value] : ours.Members) {
      const auto it = std::find_if(ref.Members.begin(), ref.Members.end(), [&](const auto& m) { return m.first == name; });
      if (it == ref.Members.end() || !Same(key, value, it->second)) return false;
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

bool IsNoValue(const TJson* value) {
  if (value == nullptr) return true;
  if (value->Kind == TJson::jkArray)
    return std::all_of(value->Items.begin(), value->Items.end(), [](const TJson& item) { return IsNoValue(&item); });
  return value->Kind == TJson::jkString && TrimRight(value->Text).empty();
}

// The XMP properties of each file exiftool reads from the folder's .xmp
// files (or the listed files), by file stem.
std::map<std::string, std::map<std::string, TJson>> ReadXmp(const std::string& options,
                                                            const std::vector<std::string>& files) {
  std::map<std::string, std::map<std::string, TJson>> out;
  if (files.empty()) return out;
  const std::string json = CommandOutput("exiftool -j -G1 -n -struct " + options, files);
  if (json.empty()) return out;
  for (const TJson& object : TJsonReader::Parse(json).Items) {
    std::string stem;
    std::map<std::string, TJson> properties;
    for (const auto& [key, value] : object.Members) {
      if (key == "SourceFile") stem = fs::path(value.Text).stem().string();
      else if (key.starts_with("XMP-") && !key.starts_with("XMP-x:")) properties[key] = value;
    }
    out[stem] = std::move(properties);
  }
  return out;
}

std::vector<std::string> XmpFilesIn(const fs::path& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// What exiv2 -px writes to its error output for the file.
std::string Exiv2Errors(const std::string& file) {
  std::string output;
  if (FILE* pipe = ::popen(("exiv2 -px '" + file + "' 2>&1 >/dev/null").c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Rewrite under upAlwaysWrite; with onlyMirrors the image's own packet is
// dropped first, so that the packet holds the mirrors alone. False when the
// file's Exif cannot be read.
bool RewriteFile(const fs::path& jpeg, bool onlyMirrors, std::string& packet) {
  TExifData data;
  try {
    data.LoadFromJPEG(jpeg.string());
  } catch (const Exception&) {
    return false;
  }
  if (onlyMirrors) {
    try {
      data.XMPPacket();
    } catch (const EInvalidXMPPacket&) {
      // Dropped: the default packet is used.
    }
    data.XMPPacket().Clear();
  }
  data.SetUpdatePolicy(upAlwaysWrite);
  try {
    data.Rewrite();
  } catch (const EInvalidXMPPacket&) {
    data.Rewrite();  // the damaged packet raises once; the mirrors go into the default packet
  }
  packet = data.XMPPacket().XMLText();
  return true;
}

TEST(ExifXmpReference, MirrorsMatchExiftoolsConversion) {
  if (!fs::is_directory(kReal)) GTEST_SKIP() << "no corpus at " << kReal;
  if (!ExiftoolAvailable()) GTEST_SKIP() << "exiftool is not installed";
  const std::string args = Exif2XmpArgs();
  if (args.empty()) GTEST_SKIP() << "exif2xmp.args of exiftool not found";
  TTempDir temp;
  int compared = 0;
  for (const fs::path& dir : {kReal, kCameras}) {
    const std::vector<fs::path> jpegs = JpegsIn(dir);
    if (jpegs.empty()) continue;
    const fs::path ours = temp / ("ours-" + dir.filename().string());
    const fs::path ref = temp / ("ref-" + dir.filename().string());
    fs::create_directories(ours);
    fs::create_directories(ref);
    std::vector<std::string> names;
    for (const fs::path& jpeg : jpegs) {
      std::string packet;
      if (!RewriteFile(jpeg, true, packet)) continue;
      WriteText(ours / (jpeg.stem().string() + ".xmp"), packet);
      names.push_back(jpeg.string());
    }
    // One exiftool process converts every file (files without Exif give none).
    CommandOutput("exiftool -q -q -tagsfromfile @ -@ '" + args + "' -o '" + ref.string() + "/%f.xmp'", names);
    auto ourProperties = ReadXmp("", XmpFilesIn(ours));
    auto refProperties = ReadXmp("", XmpFilesIn(ref));
    for (const std::string& name : names) {
      const std::string stem = fs::path(name).stem().string();
      SCOPED_TRACE(name);
      std::map<std::string, TJson>& mine = ourProperties[stem];
      std::map<std::string, TJson>& theirs = refProperties[stem];
      std::set<std::string> keys;
      for (const auto& [key, value] : mine) keys.insert(key);
      for (const auto& [key, value] : theirs) keys.insert(key);
      for (const auto& [ourKey, refKey] : kSameValue) keys.erase(refKey);
      for (const std::string& key : keys) {
        const auto alias = kSameValue.find(key);
        const std::string refKey = alias != kSameValue.end() ? alias->second : key;
        const TJson* a = mine.count(key) ? &mine[key] : nullptr;
        const TJson* b = theirs.count(refKey) ? &theirs[refKey] : nullptr;
        const bool same = (IsNoValue(a) && IsNoValue(b)) || (a != nullptr && b != nullptr && Same(key, *a, *b));
        if (same || ByDesign(key, stem) != nullptr) continue;
        ADD_FAILURE() << key << ": ours " << (a ? a->Text : "(none)") << ", exiftool's "
                      << (b ? b->Text : "(none)");
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 40);
}

// The sidecar road: the image's own packet brought up to date. exiv2 reads
// every packet unless it already refuses the image's own; what the image's
// packet holds in dc, xmp:Rating and MicrosoftPhoto stays.
TEST(ExifXmpReference, PacketsParseAndKeepTheUsersMetadata) {
  if (!fs::is_directory(kReal)) GTEST_SKIP() << "no corpus at " << kReal;
  if (!ExiftoolAvailable() || !ToolAvailable("exiv2")) GTEST_SKIP() << "exiftool or exiv2 is not installed";
  TTempDir temp;
  std::vector<std::string> images, packets;
  for (const fs::path& dir : {kReal, kCameras}) {
    for (const fs::path& jpeg : JpegsIn(dir)) {
      std::string packet;
      if (!RewriteFile(jpeg, false, packet)) continue;
      const fs::path file = temp / (dir.filename().string() + "-" + jpeg.stem().string() + ".xmp");
      WriteText(file, packet);
      images.push_back(jpeg.string());
      packets.push_back(file.string());
    }
  }
  ASSERT_GT(packets.size(), 40u);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(images[i]);
    const std::string errors = Exiv2Errors(packets[i]);
    if (errors.find("rror") == std::string::npos) continue;
    // Only an error the image's own packet already has.
    const std::string own = Exiv2Errors(images[i]);
    EXPECT_NE(own.find(errors.substr(0, errors.find('\n'))), std::string::npos) << errors;
  }
  auto before = ReadXmp("-XMP:all", images);
  auto after = ReadXmp("-XMP:all", packets);
  int kept = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string stem = fs::path(images[i]).stem().string();
    const std::string packetStem = fs::path(packets[i]).stem().string();
    SCOPED_TRACE(images[i]);
    for (const auto& [key, value] : before[stem]) {
      if (!(key.starts_with("XMP-dc:") || key == "XMP-xmp:Rating" || key.starts_with("XMP-microsoft:"))) continue;
      EXPECT_TRUE(after[packetStem].count(key)) << key << " lost";
      ++kept;
    }
  }
  EXPECT_GT(kept, 10);
}

}  // namespace
