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

#include "exif/tiff/Exif.h"
#include "tests/Corpus.h"
#include "tests/exif/ExifXmpReference.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace zelk;
using namespace kelvane_test;

namespace {

const fs::path kReal = KELVANE_CORPUS_DIR;
const fs::path kCameras = kReal.parent_path() / "cameras";

std::vector<fs::path> JpegsIn(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".jpg") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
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
  if (!fs::is_directory(kReal)) KELVANE_SKIP_WITHOUT_CORPUS(kReal);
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
      for (const std::string& difference :
           ReferenceDifferences(ourProperties[stem], refProperties[stem], stem, [](const std::string&) { return true; }))
        ADD_FAILURE() << difference;
      ++compared;
    }
  }
  EXPECT_GT(compared, 40);
}

// The sidecar road: the image's own packet brought up to date. exiv2 reads
// every packet unless it already refuses the image's own; what the image's
// packet holds in dc, xmp:Rating and MicrosoftPhoto stays.
TEST(ExifXmpReference, PacketsParseAndKeepTheUsersMetadata) {
  if (!fs::is_directory(kReal)) KELVANE_SKIP_WITHOUT_CORPUS(kReal);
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
