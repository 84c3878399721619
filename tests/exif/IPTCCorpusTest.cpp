// TIPTCData against real files: load and unchanged save of every corpus file,
// the datasets we read compared with the listings of exiv2 and exiftool kept
// beside the corpus, and exiftool reading back what the tagging command
// writes. The corpus is read where it lies; files to be written are copied to
// a temporary folder first.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exif/base/StreamHelper.h"
#include "exif/iptc/IPTC.h"
#include "exif/jpeg/JPEGUtils.h"
#include "tests/Corpus.h"
#include "tests/exif/JsonReader.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace zelk;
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

std::string AsText(const FileBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

using DatasetKey = std::pair<int, int>;  // record, dataset

// One record's datasets as "dataset=value" in list order.
std::vector<std::string> RecordList(const TIPTCData& data, int record) {
  std::vector<std::string> out;
  for (const TIPTCTag& tag : data.Sections(record).Tags()) out.push_back(std::to_string(tag.ID()) + "=" + tag.GetRawString());
  return out;
}

// A dataset a reader leaves out: its record, number and occurrence (0 the
// first of that number, -1 all of them).
struct Omit {
  int record, id, occurrence;
};

// A copy of data without the datasets a reader leaves out. (Assign would
// put the datasets in number order.)
std::unique_ptr<TIPTCData> Without(const TIPTCData& data, const std::vector<Omit>& omits) {
  auto copy = std::make_unique<TIPTCData>();
  for (int r = 1; r <= 9; ++r) {
    for (const TIPTCTag& tag : data.Sections(r).Tags())
      copy->Sections(r).Append(tag.ID()).UpdateData(tag.DataSize(), tag.Data().data());
  }
  for (const Omit& o : omits) {
    TIPTCSection& section = copy->Sections(o.record);
    int seen = 0;
    for (int i = 0; i < section.Count();) {
      if (section.Items(i).ID() == o.id && (o.occurrence < 0 || seen++ == o.occurrence)) {
        section.Delete(i);
      } else {
        ++i;
      }
    }
  }
  return copy;
}

// Datasets of bug501 that neither reader has a name for: exiv2 lists no such
// dataset, exiftool only with -u.
const std::vector<Omit> kUnnamedInBug501 = {{2, 209, -1}, {2, 210, -1}, {2, 211, -1}, {2, 212, -1}, {2, 213, -1},
                                            {2, 214, -1}, {2, 215, -1}, {2, 227, -1}, {2, 242, -1}};
// Reagan.jpg stores 1:90 twice; 1:90 is no repeatable dataset, and both
// readers show it once (exiv2 refuses the second, exiftool's JSON writes a
// tag that is no list once).
const std::vector<Omit> kSecondCharacterSet = {{1, 90, 1}};

const std::map<std::string, std::vector<Omit>> kExiv2Omits = {
    {"exiv2-bug501.jpg", kUnnamedInBug501},
    {"Reagan.jpg", kSecondCharacterSet},
    {"PhotoMechanic.jpg", {{2, 221, -1}}},  // Photo Mechanic's private dataset has no exiv2 name
};
const std::map<std::string, std::vector<Omit>> kExiftoolOmits = {
    {"exiv2-bug501.jpg", kUnnamedInBug501},
    {"Reagan.jpg", kSecondCharacterSet},
};

std::vector<Omit> OmitsFor(const std::map<std::string, std::vector<Omit>>& table, const std::string& name) {
  const auto it = table.find(name);
  return it == table.end() ? std::vector<Omit>{} : it->second;
}

// --------------------------------------------------------------- exiv2 -pi

// exiv2's names of the datasets that occur in the corpus.
const std::map<std::string, DatasetKey> kExiv2Names = {
    {"Iptc.Envelope.ModelVersion", {1, 0}},
    {"Iptc.Envelope.CharacterSet", {1, 90}},
    {"Iptc.Application2.RecordVersion", {2, 0}},
    {"Iptc.Application2.ObjectName", {2, 5}},
    {"Iptc.Application2.EditStatus", {2, 7}},
    {"Iptc.Application2.Urgency", {2, 10}},
    {"Iptc.Application2.Category", {2, 15}},
    {"Iptc.Application2.SuppCategory", {2, 20}},
    {"Iptc.Application2.FixtureId", {2, 22}},
    {"Iptc.Application2.Keywords", {2, 25}},
    {"Iptc.Application2.ExpirationTime", {2, 38}},
    {"Iptc.Application2.SpecialInstructions", {2, 40}},
    {"Iptc.Application2.DateCreated", {2, 55}},
    {"Iptc.Application2.TimeCreated", {2, 60}},
    {"Iptc.Application2.DigitizationDate", {2, 62}},
    {"Iptc.Application2.DigitizationTime", {2, 63}},
    {"Iptc.Application2.Program", {2, 65}},
    {"Iptc.Application2.ProgramVersion", {2, 70}},
    {"Iptc.Application2.Byline", {2, 80}},
    {"Iptc.Application2.BylineTitle", {2, 85}},
    {"Iptc.Application2.City", {2, 90}},
    {"Iptc.Application2.SubLocation", {2, 92}},
    {"Iptc.Application2.ProvinceState", {2, 95}},
    {"Iptc.Application2.CountryCode", {2, 100}},
    {"Iptc.Application2.CountryName", {2, 101}},
    {"Iptc.Application2.TransmissionReference", {2, 103}},
    {"Iptc.Application2.Headline", {2, 105}},
    {"Iptc.Application2.Credit", {2, 110}},
    {"Iptc.Application2.Source", {2, 115}},
    {"Iptc.Application2.Copyright", {2, 116}},
    {"Iptc.Application2.Contact", {2, 118}},
    {"Iptc.Application2.Caption", {2, 120}},
    {"Iptc.Application2.Writer", {2, 122}},
};

// exiv2 -pi: "KEY  TYPE  COUNT  VALUE" a dataset, in file order. A String
// value is its raw bytes, COUNT of them (they may hold line breaks); a Short
// is a decimal number, a Date YYYY-MM-DD, a Time HH:MM:SS+HH:MM. Returns the
// datasets per record as RecordList writes them, the formatted values
// brought back to their raw form.
std::map<int, std::vector<std::string>> ReadExiv2Listing(const fs::path& path, std::string& problems) {
  const std::string text = AsText(ReadFileBytes(path));
  static const std::regex head(R"(^(Iptc\.\S+)\s+(\S+)\s+(\d+)  )");
  std::map<int, std::vector<std::string>> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::smatch m;
    const std::string rest = text.substr(pos, 120);
    if (!std::regex_search(rest, m, head, std::regex_constants::match_continuous)) {
      problems += "unreadable line at " + std::to_string(pos) + "\n";
      break;
    }
    const auto name = kExiv2Names.find(m[1]);
    if (name == kExiv2Names.end()) problems += "unknown name " + m[1].str() + "\n";
    const std::string type = m[2];
    pos += static_cast<std::size_t>(m.length(0));
    std::string value;
    if (type == "String") {
      value = text.substr(pos, std::stoul(m[3]));
      pos += value.size();
    } else {
      value = text.substr(pos, text.find('\n', pos) - pos);
      pos += value.size();
      if (type == "Short") {
        const int n = std::stoi(value);
        value = std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
      } else {
        std::erase(value, type == "Date" ? '-' : ':');
      }
    }
    if (pos < text.size() && text[pos] == '\n') ++pos;
    if (name != kExiv2Names.end()) out[name->second.first].push_back(std::to_string(name->second.second) + "=" + value);
  }
  return out;
}

// ------------------------------------------------------------- exiftool -j

// exiftool's names of the datasets that occur in the corpus and in what the
// tagging command writes.
const std::map<std::string, DatasetKey> kExiftoolNames = {
    {"EnvelopeRecordVersion", {1, 0}},
    {"CodedCharacterSet", {1, 90}},
    {"ApplicationRecordVersion", {2, 0}},
    {"ObjectName", {2, 5}},
    {"EditStatus", {2, 7}},
    {"Urgency", {2, 10}},
    {"Category", {2, 15}},
    {"SupplementalCategories", {2, 20}},
    {"FixtureIdentifier", {2, 22}},
    {"Keywords", {2, 25}},
    {"ExpirationTime", {2, 38}},
    {"SpecialInstructions", {2, 40}},
    {"DateCreated", {2, 55}},
    {"TimeCreated", {2, 60}},
    {"DigitalCreationDate", {2, 62}},
    {"DigitalCreationTime", {2, 63}},
    {"OriginatingProgram", {2, 65}},
    {"ProgramVersion", {2, 70}},
    {"By-line", {2, 80}},
    {"By-lineTitle", {2, 85}},
    {"City", {2, 90}},
    {"Sub-location", {2, 92}},
    {"Province-State", {2, 95}},
    {"Country-PrimaryLocationCode", {2, 100}},
    {"Country-PrimaryLocationName", {2, 101}},
    {"OriginalTransmissionReference", {2, 103}},
    {"Headline", {2, 105}},
    {"Credit", {2, 110}},
    {"Source", {2, 115}},
    {"CopyrightNotice", {2, 116}},
    {"Contact", {2, 118}},
    {"Caption-Abstract", {2, 120}},
    {"Writer-Editor", {2, 122}},
    {"Prefs", {2, 221}},  // Photo Mechanic's private dataset
};

using ValueMap = std::map<DatasetKey, std::vector<std::string>>;

// The members "IPTC:NAME" of one exiftool -j -G1 object (the first IPTC
// block; later blocks are IPTC2, IPTC3), each a value or a list of values
// in file order. Dates and times lose the colons exiftool puts in.
ValueMap ExiftoolValues(const TJson& object, std::string& problems) {
  ValueMap out;
  for (const auto& [key, value] : object.Members) {
    if (key.rfind("IPTC:", 0) != 0) continue;
    const auto name = kExiftoolNames.find(key.substr(5));
    if (name == kExiftoolNames.end()) {
      problems += "unknown name " + key + "\n";
      continue;
    }
    const auto [record, id] = name->second;
    const bool dateOrTime = record == 2 && (id == 38 || id == 55 || id == 60 || id == 62 || id == 63);
    const auto add = [&](const TJson& item) {
      std::string text = item.Text;
      if (dateOrTime) std::erase(text, ':');
      out[name->second].push_back(text);
    };
    if (value.Kind == TJson::jkArray) {
      for (const TJson& item : value.Items) add(item);
    } else {
      add(value);
    }
  }
  return out;
}

// cp1252 bytes as UTF-8, as exiftool decodes IPTC text that does not declare
// UTF-8; the five unassigned codes pass as they are.
std::string Cp1252ToUtf8(const std::string& bytes) {
  static const char16_t k80to9F[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const char16_t code = b >= 0x80 && b < 0xA0 ? k80to9F[b - 0x80] : b;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// Our datasets as exiftool -n shows them: binary numbers (1:0, 2:0) in
// decimal, text up to a NUL byte, as UTF-8 when 1:90 declares it (ESC % G),
// else decoded from cp1252.
ValueMap AsExiftoolShowsThem(const TIPTCData& data) {
  const bool utf8 = data.Sections(1).GetStringValue(90) == "\x1B%G";
  ValueMap out;
  for (int record = 1; record <= 9; ++record) {
    for (const TIPTCTag& tag : data.Sections(record).Tags()) {
      std::string value = tag.GetAsString();
      if (!TIPTCTag::IsBinaryNumber(record, tag.ID())) {
        value = value.substr(0, value.find('\0'));
        if (!utf8) value = Cp1252ToUtf8(value);
      }
      out[{record, tag.ID()}].push_back(value);
    }
  }
  return out;
}

std::string Show(const ValueMap& values) {
  std::string out;
  for (const auto& [key, list] : values) {
    out += Format("%d:%d", key.first, key.second);
    for (const std::string& v : list) out += " [" + v + "]";
    out += "\n";
  }
  return out;
}

}  // namespace

// ------------------------------------------------------------ round trip

// Load and an unchanged save of every corpus file: the bytes outside the
// Photoshop APP13 segments stay exactly, the datasets read back the same,
// and a file whose IPTC block is already as we write it is not touched.
TEST(IPTCCorpus, LoadAndUnchangedSaveKeepTheFile) {
  const auto files = CorpusFiles();
  if (files.empty()) KELVANE_SKIP_WITHOUT_CORPUS(kCorpus);

  // Files whose unchanged save differs inside the APP13 segments, by the
  // rules of the rewrite.
  const std::map<std::string, std::string> notIdentical = {
      {"iptc-psAPP13-wIPTCmid.jpg", "the IPTC block sits in the middle of the blocks; it is written first"},
      {"smiley2.jpg", "the IPTC block follows six other blocks; it is written first"},
      {"iptc-psAPP13-wIPTCmid1-wIPTCempty-wIPTCmid2.jpg",
       "three IPTC blocks in one segment: their datasets are loaded as one and written as one block, first"},
      {"iptc-psAPP13-wIPTC1-psAPP13-wIPTC2.jpg",
       "two resource lists in consecutive APP13 segments are read as one and written as one segment"},
      {"iptc-psAPP13s-wIPTCs-psAPP13s-wIPTCs.jpg",
       "one resource list split over two APP13 segments: the IPTC block, its last, is written first"},
      {"exiv2-bug800-PHUT.jpg", "the IPTC block's signature PHUT is written as 8BIM"},
      {"exiv2-bug444.jpg", "a dataset with the tag marker 00 ends the IIM data; what follows it is not written back"},
      {"issue_1847_poc.jpg", "a dataset with the tag marker 33 ends the IIM data; what follows it is not written back"},
  };
  // Files that neither load nor save; the save leaves them unchanged.
  const std::map<std::string, std::string> failing = {
      // 17 bytes: SOI and an APP2 segment cut short.
      {"exiv2-bug1247.jpg", "Stream-Lesefehler"},
  };

  TTempDir dir;
  for (const fs::path& original : files) {
    const std::string name = original.filename().string();
    SCOPED_TRACE(name);
    const FileBytes before = ReadFileBytes(original);
    const fs::path copy = dir / name;
    WriteFileBytes(copy, before);
    struct stat st {};
    ::stat(copy.c_str(), &st);
    const ino_t inode = st.st_ino;

    TIPTCData data;
    std::string loadError, saveError;
    try {
      data.LoadFromJPEG(copy.string());
    } catch (const EReadError& e) {
      loadError = e.what();
    }
    try {
      data.SaveToJPEG(copy.string());
    } catch (const EReadError& e) {
      saveError = e.what();
    }
    const FileBytes after = ReadFileBytes(copy);
    EXPECT_EQ(NamesIn(dir.Path()).size(), 1u) << "a temporary file was left";
    ::stat(copy.c_str(), &st);
    const bool rewritten = st.st_ino != inode;
    fs::remove(copy);

    if (const auto f = failing.find(name); f != failing.end()) {
      EXPECT_EQ(loadError, f->second);
      EXPECT_EQ(saveError, f->second);
      EXPECT_TRUE(after == before);
      continue;
    }
    ASSERT_EQ(loadError, "");
    ASSERT_EQ(saveError, "");
    EXPECT_TRUE(OutsideApp13(after) == OutsideApp13(before));
    TUserMemoryStream saved(after.data(), static_cast<std::int64_t>(after.size()));
    TIPTCData back;
    back.LoadFromJPEG(saved);
    for (int r = 1; r <= 9; ++r) EXPECT_EQ(RecordList(back, r), RecordList(data, r)) << "record " << r;

    const bool identical = !notIdentical.contains(name);
    EXPECT_EQ(after == before, identical);
    EXPECT_EQ(rewritten, !identical) << "a file is replaced exactly when its bytes change";
  }
}

// ------------------------------------------------------- reference readers

// The datasets we load agree with exiv2's listing (record by record in file
// order) and with exiftool's JSON (its IPTC group, the first IPTC block, with
// exiftool's decoding of text applied to ours), wherever the reader follows
// the same rule: every IPTC block, stray bytes between datasets skipped up
// to the next dataset (exiv2's rule). Where a reader differs, the table says
// how; the comparison must then fail, so that a change on either side is
// noticed.
TEST(IPTCCorpus, DatasetsAgreeWithTheReferenceReaders) {
  const auto files = CorpusFiles();
  if (files.empty()) KELVANE_SKIP_WITHOUT_CORPUS(kCorpus);

  // The 17-byte file ends inside an APP2 segment.
  const std::set<std::string> unreadable = {"exiv2-bug1247.jpg"};
  const std::map<std::string, std::string> exiv2Differs = {
      {"iptc-psAPP13-wIPTC1-psAPP13-wIPTC2.jpg",
       "exiv2 reads the IPTC block of the first of two resource lists only; we add the second's datasets"},
      // Both read on after the stray bytes; exiv2's listing leaves out what follows.
      {"exiv2-bug444.jpg", "exiv2 does not list the last dataset, 2:123, which lies whole in the block"},
      {"issue_1847_poc.jpg", "exiv2 lists the repeated 1:90 once"},
  };
  const std::map<std::string, std::string> exiftoolDiffers = {
      // Our reading is exiv2's.
      {"exiv2-bug800-PHUT.jpg", "exiftool takes only 8BIM blocks and reads no IPTC here; we accept any signature"},
      // exiftool stops at the first byte that is no tag marker; we skip
      // stray bytes up to the next dataset, as exiv2 does, so that a
      // rewrite keeps the datasets after them.
      {"exiv2-bug444.jpg", "exiftool stops at the stray bytes after 1:90"},
      {"issue_1847_poc.jpg", "exiftool stops at the stray bytes after 2:120"},
      // exiftool shows further IPTC blocks as groups of their own (IPTC2,
      // IPTC3) and compares as IPTC only the first; we add their datasets.
      {"iptc-psAPP13-wIPTC1-psAPP13-wIPTC2.jpg", "exiftool shows the second IPTC block as IPTC2"},
      {"iptc-psAPP13-wIPTCmid1-wIPTCempty-wIPTCmid2.jpg", "exiftool shows the third IPTC block as IPTC3"},
  };
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    TIPTCData data;
    try {
      data.LoadFromJPEG(file.string());
    } catch (const EReadError&) {
      EXPECT_TRUE(unreadable.contains(name));
      continue;
    }
    EXPECT_FALSE(unreadable.contains(name));

    std::string problems;
    const auto exiv2 = ReadExiv2Listing(kCorpus / "reference" / (file.stem().string() + ".iptc.txt"), problems);
    const auto shown = Without(data, OmitsFor(kExiv2Omits, name));
    bool same = true;
    for (int r = 1; r <= 9; ++r) {
      const auto it = exiv2.find(r);
      const std::vector<std::string> theirs = it == exiv2.end() ? std::vector<std::string>{} : it->second;
      same = same && theirs == RecordList(*shown, r);
      if (!exiv2Differs.contains(name)) {
        EXPECT_EQ(RecordList(*shown, r), theirs) << "exiv2, record " << r;
      }
    }
    if (exiv2Differs.contains(name)) {
      EXPECT_FALSE(same) << "exiv2 now agrees: " << exiv2Differs.at(name);
    }

    const TJson json = TJsonReader::Parse(AsText(ReadFileBytes(kCorpus / "reference" / (file.stem().string() + ".json"))));
    ASSERT_EQ(json.Items.size(), 1u);
    const std::string theirs = Show(ExiftoolValues(json.Items[0], problems));
    const std::string ours = Show(AsExiftoolShowsThem(*Without(data, OmitsFor(kExiftoolOmits, name))));
    if (exiftoolDiffers.contains(name)) {
      EXPECT_NE(ours, theirs) << "exiftool now agrees: " << exiftoolDiffers.at(name);
    } else {
      EXPECT_EQ(ours, theirs) << "exiftool";
    }
    EXPECT_EQ(problems, "");
  }
}

// ------------------------------------------------------- exiftool interop

namespace {

// The field set of the tagging command, written in its order.
struct FieldSet {
  std::vector<std::string> bylines;  // name=title
  std::string copyright, city, country, province, subLocation, source, credit, headline, caption;
  std::vector<std::string> keywords, contacts;
  bool declareUtf8;
};

void Apply(const FieldSet& f, TIPTCData& data) {
  if (f.declareUtf8) data.Sections(1).SetStringValue(90, "\x1B%G");
  TStringList bylines;
  for (const std::string& line : f.bylines) bylines.Add(line);
  data.SetBylineValues(bylines);
  data.SetCopyrightNotice(f.copyright);
  data.SetCity(f.city);
  data.SetCountryName(f.country);
  data.SetProvinceOrState(f.province);
  data.SetSubLocation(f.subLocation);
  data.SetDateCreated(EncodeDate(2024, 5, 17));
  data.SetSource(f.source);
  data.SetCredit(f.credit);
  data.SetKeywords(f.keywords);
  data.SetContacts(f.contacts);
  data.SetHeadline(f.headline);
  data.SetCaptionOrAbstract(f.caption);
}

const FieldSet kAscii = {{"Anna Berg=Fotografin", "Ben Kurz=Redakteur"},
                         "(c) 2024 Agentur Nord",
                         "Hamburg",
                         "Deutschland",
                         "Hamburg",
                         "Speicherstadt",
                         "Agentur Nord",
                         "Foto: Anna Berg",
                         "Hafen im Nebel",
                         "Nebel ueber dem Hafen\nam fruehen Morgen",
                         {"Hafen", "Nebel", "Morgen"},
                         {"Redaktion Nord", "+49 40 1234"},
                         false};
const FieldSet kUtf8 = {{"Jürgen Öztürk=Fotograf", "Zoë Åberg=Bildredakteurin"},
                        "© 2024 Agentur Süd",
                        "Zürich",
                        "Schweiz",
                        "Zürich",
                        "Bahnhofstraße",
                        "Agentur Süd",
                        "Foto: Jürgen Öztürk",
                        "Nebel über dem Zürichsee",
                        "Nebel über dem See\nam frühen Morgen – 6 °C",
                        {"Nebel", "Zürichsee", "Morgen"},
                        {"Bildredaktion Süd", "+41 44 123 45 67"},
                        true};

}  // namespace

// Writes the whole field set into copies of several corpus files and has one
// exiftool process read them all: every value reads back as written, the
// datasets the file had keep their values, and no byte outside the APP13
// segments changes.
TEST(IPTCCorpus, ExiftoolReadsWhatTheTaggingCommandWrites) {
  if (!fs::is_directory(kCorpus)) KELVANE_SKIP_WITHOUT_CORPUS(kCorpus);
  if (!ExiftoolAvailable()) GTEST_SKIP() << "exiftool is not on PATH";

  // Files with and without APP13, IPTC among other blocks, APP13 before the
  // Exif segment, two APP13 segments, 1.9 MB of extended XMP, a progressive
  // scan. The UTF-8 field set goes only where the file's own text is ASCII
  // or declared UTF-8, since declaring UTF-8 over Latin-1 text makes that
  // text unreadable.
  const std::vector<std::pair<std::string, const FieldSet*>> cases = {
      {"IPTC.jpg", &kAscii},
      {"IPTC.jpg", &kUtf8},
      {"Reagan.jpg", &kAscii},
      {"iptc-noAPP13.jpg", &kAscii},
      {"iptc-noAPP13.jpg", &kUtf8},
      {"iptc-psAPP13-noIPTC.jpg", &kUtf8},
      {"iptc-psAPP13-wIPTC1-psAPP13-wIPTC2.jpg", &kAscii},
      {"smiley2.jpg", &kUtf8},
      {"FurnaceCreekInn.jpg", &kUtf8},
      {"PhotoMechanic.jpg", &kAscii},
      {"exiv2-bug501.jpg", &kAscii},
      {"exiv2-bug922.jpg", &kUtf8},
      {"exiv2-bug876.jpg", &kAscii},
      {"DSC_3079.jpg", &kUtf8},
  };
  TTempDir dir;
  std::vector<std::string> written;
  std::map<std::string, ValueMap> expected;
  std::map<std::string, std::string> originals;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [name, fields] = cases[i];
    SCOPED_TRACE(name);
    const std::string copy = (dir / (std::to_string(i) + "-" + name)).string();
    const FileBytes before = ReadFileBytes(kCorpus / name);
    WriteFileBytes(copy, before);
    TIPTCData data;
    data.LoadFromJPEG(copy);
    Apply(*fields, data);
    data.SaveToJPEG(copy);
    EXPECT_TRUE(OutsideApp13(ReadFileBytes(copy)) == OutsideApp13(before));
    written.push_back(copy);
    expected[copy] = AsExiftoolShowsThem(*Without(data, OmitsFor(kExiftoolOmits, name)));
  }

  const auto results = RunExiftool(written);
  ASSERT_EQ(results.size(), written.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string& copy = written[i];
    const FieldSet& f = *cases[i].second;
    SCOPED_TRACE(copy);
    const auto result = results.find(copy);
    ASSERT_NE(result, results.end());
    std::string problems;
    const ValueMap read = ExiftoolValues(result->second, problems);
    EXPECT_EQ(problems, "");
    // Every dataset, ours and the file's own.
    EXPECT_EQ(Show(read), Show(expected[copy]));
    // And the field set as typed, against exiftool's own words.
    std::map<std::string, std::vector<std::string>> byName;
    for (const auto& [key, value] : result->second.Members) {
      if (value.Kind == TJson::jkArray) {
        for (const TJson& item : value.Items) byName[key].push_back(item.Text);
      } else {
        byName[key].push_back(value.Text);
      }
    }
    using V = std::vector<std::string>;
    EXPECT_EQ(byName["IPTC:By-line"], (V{f.bylines[0].substr(0, f.bylines[0].find('=')),
                                          f.bylines[1].substr(0, f.bylines[1].find('='))}));
    EXPECT_EQ(byName["IPTC:By-lineTitle"], (V{f.bylines[0].substr(f.bylines[0].find('=') + 1),
                                               f.bylines[1].substr(f.bylines[1].find('=') + 1)}));
    EXPECT_EQ(byName["IPTC:CopyrightNotice"], V{f.copyright});
    EXPECT_EQ(byName["IPTC:City"], V{f.city});
    EXPECT_EQ(byName["IPTC:Country-PrimaryLocationName"], V{f.country});
    EXPECT_EQ(byName["IPTC:Province-State"], V{f.province});
    EXPECT_EQ(byName["IPTC:Sub-location"], V{f.subLocation});
    EXPECT_EQ(byName["IPTC:DateCreated"], V{"2024:05:17"});
    EXPECT_EQ(byName["IPTC:Source"], V{f.source});
    EXPECT_EQ(byName["IPTC:Credit"], V{f.credit});
    EXPECT_EQ(byName["IPTC:Keywords"], f.keywords);
    EXPECT_EQ(byName["IPTC:Contact"], f.contacts);
    EXPECT_EQ(byName["IPTC:Headline"], V{f.headline});
    EXPECT_EQ(byName["IPTC:Caption-Abstract"], V{f.caption});
  }
}
