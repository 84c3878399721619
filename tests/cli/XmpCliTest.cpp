// kelvane-cli xmp over the real files: its output is well-formed XML
// (xmllint) and exiftool reads the same XMP properties and values from it as
// from the image.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/Corpus.h"
#include "tests/exif/JsonReader.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane_test;

namespace {

const fs::path kCorpus = KELVANE_CORPUS_DIR;

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  if (!fs::is_directory(kCorpus)) return files;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (entry.path().extension() == ".jpg") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// exiftool -j -G1 -n -struct -XMP:all, one process for all files: the
// members of each file's object but SourceFile, by file.
std::map<std::string, std::map<std::string, TJson>> ExiftoolXmp(const std::vector<std::string>& files) {
  return ExiftoolByFile("-G1 -n -struct -XMP:all", files);
}

}  // namespace

TEST(XmpCli, CorpusPacketsAreWellFormedAndReadLikeTheImages) {
  const auto files = CorpusFiles();
  if (files.empty()) KELVANE_SKIP_WITHOUT_CORPUS(kCorpus);
  TTempDir dir;
  std::vector<std::string> images, packets;
  for (const fs::path& file : files) {
    const fs::path out = dir / (file.stem().string() + ".xmp");
    const std::string command = std::string("'") + KELVANE_CLI + "' xmp '" + file.string() + "' >'" + out.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    if (file.filename() == "exiv2-bug1247.jpg") {
      EXPECT_NE(status, 0) << "17 bytes cut short: the file cannot be read";
      continue;
    }
    EXPECT_EQ(status, 0) << file;
    if (fs::file_size(out) == 0) continue;  // no XMP: no output
    images.push_back(file.string());
    packets.push_back(out.string());
  }
  // The images with XMP in the corpus (see SOURCES.md).
  for (const char* name : {"XMP", "ExtendedXMP", "MWG", "PhotoMechanic", "DSC_3079", "Reagan", "ReaganLargeJpg",
                           "exiv2-bug922", "exiv2-bug937", "exiv2-bug1062", "exiv2-bug1229", "iptc-psAPP13-noIPTC"}) {
    EXPECT_TRUE(std::count(packets.begin(), packets.end(), (dir / (std::string(name) + ".xmp")).string())) << name;
  }

  if (ToolAvailable("xmllint")) {
    std::string command = "xmllint --noout";
    for (const std::string& p : packets) command += " '" + p + "'";
    EXPECT_EQ(std::system((command + " 2>&1").c_str()), 0);
  }

  if (!ExiftoolAvailable()) GTEST_SKIP() << "exiftool is not installed";
  std::vector<std::string> both = images;
  both.insert(both.end(), packets.begin(), packets.end());
  const auto read = ExiftoolXmp(both);
  // Differences by design:
  // - the extended XMP segments of an image are joined to its packet, as
  //   exiftool joins them, and the reference to them
  //   (xmpNote:HasExtendedXMP), resolved, goes;
  // - whitespace-only text is dropped when a packet is parsed, so an empty
  //   structure written over two lines (ReaganLargeJpg's exif:Flash) reads
  //   as "" rather than as its line break;
  // - an image with two XMP segments (exiv2-bug1229) gives its first packet,
  //   as the engine reads images; exiftool reads both and shows the second
  //   one's values where both have a property: there only the names count.
  const std::set<std::string> extended = {"ExtendedXMP", "exiv2-bug922"};
  const std::set<std::string> twoPackets = {"exiv2-bug1229"};
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string name = fs::path(images[i]).stem().string();
    SCOPED_TRACE(name);
    const auto image = read.find(images[i]);
    const auto packet = read.find(packets[i]);
    ASSERT_NE(image, read.end());
    ASSERT_NE(packet, read.end());
    for (const auto& [key, value] : image->second) {
      const auto ours = packet->second.find(key);
      if (ours == packet->second.end()) {
        EXPECT_TRUE(extended.contains(name) && key == "XMP-xmpNote:HasExtendedXMP") << "missing " << key;
        continue;
      }
      if (value.Kind == TJson::jkString && IsBlank(value.Text) && ours->second.Kind == TJson::jkString &&
          ours->second.Text.empty())
        continue;
      if (!twoPackets.contains(name)) {
        EXPECT_EQ(Canonical(ours->second), Canonical(value)) << key;
      }
    }
    for (const auto& [key, value] : packet->second) EXPECT_TRUE(image->second.contains(key)) << "extra " << key;
  }
}
