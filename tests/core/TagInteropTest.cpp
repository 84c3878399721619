// Pictures written by other programs through the tagging steps: everything
// the field set does not write reads back in exiftool exactly as before
// (each file read in the character set it declares, or in the one exiftool
// is told for undeclared text), every Photoshop block stays, and no byte
// outside the Photoshop APP13 data changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/TagRun.h"
#include "exif/iptc/IPTC.h"
#include "exif/jpeg/JPEGUtils.h"
#include "tests/core/TagTestData.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane;
using namespace kelvane_test;

namespace {

std::string Be16(std::size_t v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string Be32(std::size_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
std::string Dataset(int record, int id, const std::string& value) {
  return std::string("\x1C") + static_cast<char>(record) + static_cast<char>(id) + Be16(value.size()) + value;
}
// A resource block with an empty name, its data padded to an even size.
std::string Block(std::uint16_t id, const std::string& data) {
  std::string out = "8BIM" + Be16(id) + std::string(2, '\0') + Be32(data.size()) + data;
  if (data.size() % 2) out += '\0';
  return out;
}
// MinimalJpeg with an APP13 segment of the given resource blocks after APP0.
std::string WithApp13(const std::string& blocks) {
  const std::string jpeg = MinimalJpeg();
  const std::string data = std::string("Photoshop 3.0\0", 14) + blocks;
  return jpeg.substr(0, 20) + "\xFF\xED" + Be16(data.size() + 2) + data + jpeg.substr(20);
}

void Write(const fs::path& path, const std::string& bytes) { WriteFileBytes(path, FileBytes(bytes.begin(), bytes.end())); }

// exiftool's reading of the IPTC and Photoshop tags of files, binary values
// in full (base64): per file, "Group:Tag=value" sorted, the groups of
// further IPTC blocks (IPTC2, IPTC3) read as IPTC, leaving out the datasets
// of the field set and what a tagging run adds by design.
std::map<std::string, std::vector<std::string>> ExiftoolReading(const std::vector<std::string>& files,
                                                                const std::string& charset) {
  const std::string command = "exiftool -j -a -G1 -b -charset iptc=" + charset + " -IPTC:all -Photoshop:all";
  std::map<std::string, std::vector<std::string>> out;
  for (const TJson& object : TJsonReader::Parse(CommandOutput(command, files)).Items) {
    std::string file;
    std::vector<std::string> tags;
    for (const auto& [key, value] : object.Members) {
      if (key == "SourceFile") {
        file = value.Text;
        continue;
      }
      std::string name = key;
      if (name.rfind("IPTC", 0) == 0) name = "IPTC" + name.substr(name.find(':'));
      if (name == "IPTC:City" || name == "IPTC:Headline" || name == "IPTC:CodedCharacterSet" ||
          name == "IPTC:ApplicationRecordVersion" || name == "Photoshop:IPTCDigest")
        continue;
      if (value.Kind == TJson::jkArray)
        for (const TJson& item : value.Items) tags.push_back(name + "=" + item.Text);
      else
        tags.push_back(name + "=" + value.Text);
    }
    std::sort(tags.begin(), tags.end());
    out[file] = tags;
  }
  return out;
}

}  // namespace

TEST(TagInterop, WhatTheRunDoesNotWriteReadsBackUnchanged) {
  if (!ExiftoolAvailable()) GTEST_SKIP() << "exiftool is not on PATH";
  TTempDir dir;
  const std::string preview = MinimalJpeg();
  // A picture for a Photoshop thumbnail: exiftool wants its size from a frame
  // header; two comments make it larger than one APP13 segment can carry.
  std::string big = MinimalJpeg().substr(0, 20);
  for (const std::size_t n : {60000u, 30000u}) big += "\xFF\xFE" + Be16(n + 2) + std::string(n, '\x5A');
  big += std::string("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00", 13) + MinimalJpeg().substr(20);
  Write(dir / "big.jpg", big);
  Write(dir / "preview.jpg", preview);

  struct Fixture {
    const char* name;
    const char* charset;  // how exiftool is told to read undeclared text
    std::function<void(const fs::path&)> make;
  };
  const auto exiftool = [&](const fs::path& file, const std::string& args) {
    Write(file, MinimalJpeg());
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original " + args + " '" + file.string() + "'").c_str()), 0);
  };
  const std::string greekCaption = "\xC1\xE8\xDE\xED\xE1 \xF3\xF4\xE7\xED \xE1\xF5\xE3\xDE";  // Αθήνα στην αυγή
  const Fixture fixtures[] = {
      // An object preview (binary format, version and data) and Latin-1 text
      // without a declaration, as exiftool writes them.
      {"preview.jpg", "Latin",
       [&](const fs::path& f) {
         exiftool(f, "-charset iptc=Latin -IPTC:ObjectPreviewFileFormat#=11 -IPTC:ObjectPreviewFileVersion=200 "
                     "'-IPTC:ObjectPreviewData<=" + (dir / "preview.jpg").string() +
                     "' '-IPTC:Caption-Abstract=Grüße aus Köln' -IPTC:Keywords=Straße -IPTC:Keywords=Brücke");
       }},
      // A Photoshop thumbnail too large for one APP13 segment: exiftool splits
      // the resource data over two.
      {"split.jpg", "Latin",
       [&](const fs::path& f) {
         exiftool(f, "'-Photoshop:PhotoshopThumbnail<=" + (dir / "big.jpg").string() +
                         "' -IPTC:ObjectName=Geteilt -IPTC:Keywords=eins");
       }},
      // Two IPTC blocks in one resource list, a URL block between them, a
      // final block without data and padding after it.
      {"two-blocks.jpg", "Latin",
       [&](const fs::path& f) {
         Write(f, WithApp13(Block(0x0404, Dataset(2, 0, std::string("\0\4", 2)) + Dataset(2, 110, "Agentur Nord")) +
                            Block(0x040B, "http://example.org/") +
                            Block(0x0404, Dataset(2, 0, std::string("\0\4", 2)) + Dataset(2, 80, "Anna Berg") +
                                              Dataset(2, 25, "Hafen")) +
                            Block(0x0FA0, "") + std::string(3, '\0')));
       }},
      // Greek text declared as ISO 8859-7 (ESC - F); its letters sit where
      // exiftool's Greek code page has them too.
      {"greek.jpg", "Greek",
       [&](const fs::path& f) {
         Write(f, WithApp13(Block(0x0404, Dataset(1, 90, "\x1B-F") + Dataset(2, 0, std::string("\0\4", 2)) +
                                              Dataset(2, 120, greekCaption) + Dataset(2, 5, "\xC1\xE8\xDE\xED\xE1"))));
       }},
  };

  TFieldSet fields;
  fields.City = "Köln";
  fields.Headline = "Hafen im Nebel";
  fields.Xmp = TXmpWriting::xwNone;  // IIM alone: no byte outside APP13 changes
  TImageTagger tagger(fields);
  std::map<std::string, std::vector<std::string>> byCharset;
  std::map<std::string, FileBytes> before;
  std::vector<std::string> all;
  for (const Fixture& fixture : fixtures) {
    const fs::path file = dir / fixture.name;
    fixture.make(file);
    before[file.string()] = ReadFileBytes(file);
    byCharset[fixture.charset].push_back(file.string());
    all.push_back(file.string());
  }
  std::map<std::string, std::vector<std::string>> old;
  for (const auto& [charset, files] : byCharset) old.merge(ExiftoolReading(files, charset));

  for (const std::string& file : all) {
    SCOPED_TRACE(file);
    tagger.Load(file);
    tagger.Apply();
    tagger.Save(file);
    EXPECT_TRUE(OutsideApp13(ReadFileBytes(file)) == OutsideApp13(before[file])) << "a byte outside APP13 changed";
  }
  // Every file now declares UTF-8, which exiftool reads whatever it is told.
  const auto now = ExiftoolReading(all, "Latin");
  for (const std::string& file : all) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(old.contains(file) && now.contains(file));
    EXPECT_EQ(now.at(file), old.at(file));
    EXPECT_GE(old.at(file).size(), 2u);  // the fixture was read at all
  }
  for (const std::string& file : all) EXPECT_EQ(CommandOutput("exiftool -s3 -IPTC:City", {file}), "Köln\n") << file;
  const std::string greek = CommandOutput("exiftool -s3 -IPTC:Caption-Abstract", {(dir / "greek.jpg").string()});
  EXPECT_EQ(greek, "Αθήνα στην αυγή\n");
}
