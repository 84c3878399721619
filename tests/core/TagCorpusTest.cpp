// The per-image tagging steps on copies of the real files, read back by the
// reference readers: a field set full of umlauts reads back exactly in
// exiftool and exiv2, the texts the images had stay readable, and no byte
// outside the APP13 segments changes.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/IptcCharset.h"
#include "core/TagRun.h"
#include "exif/iptc/IPTC.h"
#include "tests/Corpus.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane;
using namespace kelvane_test;

namespace {

const fs::path kCorpus = KELVANE_CORPUS_DIR;

// Files the engine refuses by design, with the error: nothing is written
// into them.
const std::map<std::string, std::string> kRefused = {
    // 17 bytes: SOI and an APP2 segment cut short. Fails to load.
    {"exiv2-bug1247.jpg", "Stream-Lesefehler"},
    // Cut short in its XMP segment, then garbage: no place for the APP13
    // segment. Loads (no IPTC), fails to save; the peers refuse it too.
    {"issue_1912_poc.jpg", "JPEG header is not valid"},
    // Declarations 1:90 of no character set Kelvane can read, with texts
    // (read on after stray bytes between the datasets): the umlauts are not
    // written over texts it cannot convert.
    {"issue_1847_poc.jpg", "Zeichensatz \"ESC \\xD8 (\" (1:90) wird nicht unterstützt"},
    {"exiv2-bug444.jpg", "Zeichensatz \"\\x00 \\xC4 \\x1C \\x02\" (1:90) wird nicht unterstützt"},
};

TFieldSet UmlautFieldSet() {
  TFieldSet f;
  f.Bylines = {{"Jürgen Öztürk", "Fotograf"}, {"Zoë Åberg", "Bildredakteurin"}};
  f.CopyrightNotice = "© 2024 Agentur Süd";
  f.City = "Zürich";
  f.CountryName = "Schweiz";
  f.ProvinceOrState = "Zürich";
  f.SubLocation = "Bahnhofstraße";
  f.DateCreated = zelk::EncodeDate(2024, 5, 17);
  f.Source = "Agentur Süd";
  f.Credit = "Foto: Jürgen Öztürk";
  f.Keywords = {"Straße", "Größe", "Übergang"};
  f.Contacts = {"Bildredaktion Süd", "+41 44 123 45 67"};
  f.Headline = "Nebel über dem Zürichsee";
  f.CaptionOrAbstract = "Nebel über dem See\nam frühen Morgen – 6 °C";
  return f;
}

// The datasets the field set writes.
const std::set<int> kFieldDatasets = {25, 55, 80, 85, 90, 92, 95, 101, 105, 110, 115, 116, 118, 120};

// Record 2 datasets outside the field set and the record version: texts
// decoded as the image declared them, anything else as its bytes,
// "dataset=value" in list order.
std::vector<std::string> OtherTexts(const zelk::TIPTCData& data) {
  const TIptcCharset charset = TIptcCharset::Of(data);
  std::vector<std::string> out;
  for (const zelk::TIPTCTag& tag : data.Sections(2).Tags()) {
    if (kFieldDatasets.contains(tag.ID()) || tag.ID() == zelk::iptc2::RecordVersion) continue;
    const std::string raw = tag.GetRawString();
    out.push_back(std::to_string(tag.ID()) + "=" + (zelk::IsIPTCText(2, tag.ID()) ? charset.Decode(raw) : raw));
  }
  return out;
}

std::vector<std::string> Values(const TJson& object, const std::string& key) {
  for (const auto& [name, value] : object.Members) {
    if (name != key) continue;
    if (value.Kind != TJson::jkArray) return {value.Text};
    std::vector<std::string> out;
    for (const TJson& item : value.Items) out.push_back(item.Text);
    return out;
  }
  return {};
}

// exiv2 -pi over several files: "FILE  KEY  TYPE  COUNT  VALUE" per dataset.
// The values of one-line datasets, per file and key, in file order.
std::map<std::string, std::map<std::string, std::vector<std::string>>> RunExiv2(const std::vector<std::string>& files) {
  static const std::regex line(R"(^(\S+)\s+(Iptc\.\S+)\s+\S+\s+\d+  (.*)$)");
  std::map<std::string, std::map<std::string, std::vector<std::string>>> out;
  std::istringstream text(CommandOutput("exiv2 -pi", files));
  for (std::string l; std::getline(text, l);) {
    std::smatch m;
    if (std::regex_match(l, m, line)) out[m[1]][m[2]].push_back(m[3]);
  }
  return out;
}

}  // namespace

TEST(TagCorpus, ReferenceReadersReadTheFieldSetBackFromEveryFile) {
  if (!fs::is_directory(kCorpus)) KELVANE_SKIP_WITHOUT_CORPUS(kCorpus);
  if (!ExiftoolAvailable()) GTEST_SKIP() << "exiftool is not on PATH";

  // IIM alone (--no-xmp): everything outside the APP13 data stays; what goes
  // into XMP and Exif besides is TagXmpTest's.
  TFieldSet fields = UmlautFieldSet();
  fields.Xmp = TXmpWriting::xwNone;
  TImageTagger tagger(fields);
  TTempDir dir;
  std::vector<std::string> written;
  std::map<std::string, std::vector<std::string>> otherTexts;
  std::set<std::string> refused;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (entry.path().extension() != ".jpg") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const FileBytes before = ReadFileBytes(entry.path());
    const std::string copy = (dir / name).string();
    WriteFileBytes(copy, before);
    try {
      tagger.Load(copy);
      otherTexts[copy] = OtherTexts(tagger.Data());
      tagger.Apply();
      tagger.Save(copy);
    } catch (const zelk::Exception& e) {
      refused.insert(name);
      ASSERT_TRUE(kRefused.contains(name)) << e.what();
      EXPECT_EQ(e.what(), kRefused.at(name));
      EXPECT_TRUE(ReadFileBytes(copy) == before);
      continue;
    }
    const FileBytes after = ReadFileBytes(copy);
    EXPECT_TRUE(OutsideApp13(after) == OutsideApp13(before)) << "a byte outside APP13 changed";

    // Texts the image had read as before, now declared UTF-8.
    zelk::TIPTCData back;
    back.LoadFromJPEG(copy);
    EXPECT_TRUE(TIptcCharset::Of(back).IsUtf8());
    EXPECT_EQ(OtherTexts(back), otherTexts[copy]);
    written.push_back(copy);
  }
  EXPECT_EQ(refused.size(), kRefused.size());
  ASSERT_GE(written.size(), 30u);

  using V = std::vector<std::string>;
  const auto exiftool = RunExiftool(written);
  ASSERT_EQ(exiftool.size(), written.size());
  for (const std::string& file : written) {
    SCOPED_TRACE(file);
    const TJson& tags = exiftool.at(file);
    EXPECT_EQ(Values(tags, "IPTC:CodedCharacterSet"), V{"\x1B%G"});
    EXPECT_EQ(Values(tags, "IPTC:By-line"), (V{"Jürgen Öztürk", "Zoë Åberg"}));
    EXPECT_EQ(Values(tags, "IPTC:By-lineTitle"), (V{"Fotograf", "Bildredakteurin"}));
    EXPECT_EQ(Values(tags, "IPTC:CopyrightNotice"), V{*fields.CopyrightNotice});
    EXPECT_EQ(Values(tags, "IPTC:City"), V{*fields.City});
    EXPECT_EQ(Values(tags, "IPTC:Country-PrimaryLocationName"), V{*fields.CountryName});
    EXPECT_EQ(Values(tags, "IPTC:Province-State"), V{*fields.ProvinceOrState});
    EXPECT_EQ(Values(tags, "IPTC:Sub-location"), V{*fields.SubLocation});
    EXPECT_EQ(Values(tags, "IPTC:DateCreated"), V{"2024:05:17"});
    EXPECT_EQ(Values(tags, "IPTC:Source"), V{*fields.Source});
    EXPECT_EQ(Values(tags, "IPTC:Credit"), V{*fields.Credit});
    EXPECT_EQ(Values(tags, "IPTC:Keywords"), *fields.Keywords);
    EXPECT_EQ(Values(tags, "IPTC:Contact"), *fields.Contacts);
    EXPECT_EQ(Values(tags, "IPTC:Headline"), V{*fields.Headline});
    EXPECT_EQ(Values(tags, "IPTC:Caption-Abstract"), V{*fields.CaptionOrAbstract});
  }

  if (!ToolAvailable("exiv2")) GTEST_SKIP() << "exiv2 is not on PATH";
  const auto exiv2 = RunExiv2(written);
  for (const std::string& file : written) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(exiv2.contains(file));
    const auto& tags = exiv2.at(file);
    const auto values = [&tags](const std::string& key) { return tags.contains(key) ? tags.at(key) : V{}; };
    EXPECT_EQ(values("Iptc.Application2.Byline"), (V{"Jürgen Öztürk", "Zoë Åberg"}));
    EXPECT_EQ(values("Iptc.Application2.City"), V{*fields.City});
    EXPECT_EQ(values("Iptc.Application2.SubLocation"), V{*fields.SubLocation});
    EXPECT_EQ(values("Iptc.Application2.Copyright"), V{*fields.CopyrightNotice});
    EXPECT_EQ(values("Iptc.Application2.Keywords"), *fields.Keywords);
    EXPECT_EQ(values("Iptc.Application2.Headline"), V{*fields.Headline});
  }
}
