// kelvane-cli exif against the reference readers: for every corpus file with
// Exif, the tags of IFD0, Exif, GPS, interoperability and IFD1 that
// `kelvane-cli exif --json` lists equal exiv2's listing (`exiv2 -pv`: number,
// type and count per group) and, for ASCII, rational and integer tags,
// exiftool's values (`exiftool -j -n -G1 -a -u -D`). The differences by
// design are stated below, per tag or per file. exiv2's listings of the
// camera files are kept beside them; the other files are read by exiv2 at
// test time. The plain output, the JSON shape and the exit status are
// checked on small fixtures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/Exif.h"
#include "exif/tiff/Exif.h"
#include "tests/Corpus.h"
#include "tests/exif/JsonReader.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane_test;

namespace {

const fs::path kReal = KELVANE_CORPUS_DIR;
const fs::path kCameras = kReal.parent_path() / "cameras";

// The sections the readers compare, with exiv2's group and exiftool's group.
struct TGroup {
  const char* Section;
  const char* Exiv2;
  const char* Exiftool;
};
const TGroup kGroups[] = {{"main", "Image", "IFD0"},
                          {"exif", "Photo", "ExifIFD"},
                          {"gps", "GPSInfo", "GPS"},
                          {"interop", "Iop", "InteropIFD"},
                          {"thumbnail", "Thumbnail", "IFD1"}};

struct TRun {
  int Status;
  std::string Out, Err;
};

// RunExif into memory, as kelvane-cli runs it.
TRun RunExifCommand(const std::vector<std::string>& files, bool json) {
  char* outText = nullptr;
  char* errText = nullptr;
  std::size_t outSize = 0, errSize = 0;
  std::FILE* out = ::open_memstream(&outText, &outSize);
  std::FILE* err = ::open_memstream(&errText, &errSize);
  kelvane::cli::TExifOptions options;
  options.Json = json;
  options.Files = files;
  const int status = kelvane::cli::RunExif(options, out, err);
  std::fclose(out);
  std::fclose(err);
  TRun run{status, std::string(outText, outSize), std::string(errText, errSize)};
  std::free(outText);
  std::free(errText);
  return run;
}

const TJson* Member(const TJson& object, const std::string& name) {
  for (const auto& [key, value] : object.Members) {
    if (key == name) return &value;
  }
  return nullptr;
}

// One tag as kelvane-cli exif --json lists it.
struct TOurTag {
  int ID, Type, Count;
  std::string Text;
};
using TOurSections = std::map<std::string, std::vector<TOurTag>>;

std::map<std::string, TOurSections> OurReadings(const std::vector<std::string>& files) {
  const TRun run = RunExifCommand(files, true);
  std::map<std::string, TOurSections> out;
  std::istringstream lines(run.Out);
  for (std::string line; std::getline(lines, line);) {
    const TJson object = TJsonReader::Parse(line);
    TOurSections& sections = out[Member(object, "file")->Text];
    for (const auto& [name, tags] : Member(object, "sections")->Members) {
      for (const TJson& tag : tags.Items) {
        sections[name].push_back({std::stoi(Member(tag, "id")->Text), std::stoi(Member(tag, "type")->Text),
                                  std::stoi(Member(tag, "count")->Text), Member(tag, "text")->Text});
      }
    }
  }
  return out;
}

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const fs::path& dir : {kReal, kCameras}) {
    if (!fs::is_directory(dir)) continue;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() == ".jpg") names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    files.insert(files.end(), names.begin(), names.end());
  }
  return files;
}

// ----------------------------------------------------------------- exiv2

const std::map<std::string, int> kExiv2Types = {{"Byte", 1},   {"Ascii", 2},     {"Short", 3},  {"Long", 4},
                                                {"Rational", 5}, {"SByte", 6},   {"Undefined", 7}, {"SShort", 8},
                                                {"SLong", 9},  {"SRational", 10}, {"Float", 11}, {"Double", 12},
                                                {"Ifd", 13}};

using TEntryKey = std::tuple<int, int, int>;  // id, type, count

// exiv2 -pv: "0x010f Image Make Ascii 6 Canon", per group.
std::map<std::string, std::multiset<TEntryKey>> ParseExiv2(const std::string& listing) {
  std::map<std::string, std::multiset<TEntryKey>> out;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string id, group, name, type, count;
    if (!(fields >> id >> group >> name >> type >> count) || id.rfind("0x", 0) != 0) continue;
    for (const TGroup& g : kGroups) {
      if (group == g.Exiv2) out[g.Section].insert({std::stoi(id, nullptr, 16), kExiv2Types.at(type), std::stoi(count)});
    }
  }
  return out;
}

// Tags exiv2 -pv does not show by design, per file: it hides a tag that has
// no name in the group it was found in.
const std::map<std::string, std::multiset<TEntryKey>> kExiv2Hidden = {
    // ExifVersion, DateTimeDigitized, ComponentsConfiguration and UserComment
    // written into IFD0 as well: exiv2 knows them only in the Exif IFD.
    {"exiv2-bug479.jpg", {{36864, 7, 4}, {36868, 2, 20}, {37121, 7, 4}, {37510, 7, 264}}},
};

TEST(ExifReference, TagsEqualExiv2Listing) {
  const std::vector<std::string> files = CorpusFiles();
  if (files.empty()) KELVANE_SKIP_WITHOUT_CORPUS(kReal);
  const bool haveExiv2 = ToolAvailable("exiv2");
  const auto ours = OurReadings(files);
  int compared = 0;
  for (const std::string& file : files) {
    const fs::path path(file);
    const fs::path stored = path.parent_path() / "reference" / (path.stem().string() + ".exiv2-pv.txt");
    std::string listing;
    if (fs::exists(stored)) {
      const FileBytes bytes = ReadFileBytes(stored);
      listing.assign(bytes.begin(), bytes.end());
    } else if (haveExiv2) {
      listing = CommandOutput("exiv2 -pv", {file});
    } else {
      continue;
    }
    const auto it = ours.find(file);
    if (it == ours.end()) continue;  // not read: see TheCommandLine
    const auto theirs = ParseExiv2(listing);
    const auto hidden = kExiv2Hidden.find(path.filename().string());
    for (const TGroup& g : kGroups) {
      std::multiset<TEntryKey> mine;
      const auto section = it->second.find(g.Section);
      if (section != it->second.end()) {
        for (const TOurTag& t : section->second) mine.insert({t.ID, t.Type, t.Count});
      }
      if (hidden != kExiv2Hidden.end() && g.Section == std::string("main")) {
        for (const TEntryKey& key : hidden->second) {
          const auto at = mine.find(key);
          ASSERT_NE(at, mine.end()) << file << ": a tag said to be hidden is not there";
          mine.erase(at);
        }
      }
      const auto want = theirs.find(g.Section);
      EXPECT_EQ(mine, want == theirs.end() ? std::multiset<TEntryKey>{} : want->second)
          << path.filename() << " section " << g.Section;
    }
    ++compared;
  }
  EXPECT_GE(compared, 22) << "at least the camera files have exiv2's listing beside them";
}

// -------------------------------------------------------------- exiftool

// The items of a list; an empty text is one empty item (a missing fraction).
std::vector<std::string> Split(const std::string& text, char separator) {
  if (text.empty()) return {""};
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

std::string TrimEnd(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A fraction "n/d", "n" or "" (missing) as a number; NAN when missing.
double FractionValue(const std::string& text) {
  if (text.empty()) return NAN;
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::stod(text);
  const double d = std::stod(text.substr(slash + 1));
  return d == 0 ? NAN : std::stod(text.substr(0, slash)) / d;
}

bool Near(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a));
}

// exiftool's number for a missing fraction.
double ExiftoolNumber(const std::string& text) {
  if (text == "inf" || text == "-inf" || text == "undef" || text.empty()) return NAN;
  return std::stod(text);
}

// What exiftool -n shows for a rational tag, from our fractions: the APEX
// values converted (Exif 2.3, annex C), GPS coordinates as degrees and the
// GPS time stamp as seconds of the day; the rest as they are.
std::vector<double> ExpectedNumbers(const std::string& group, int id, const std::vector<double>& fractions) {
  const bool image = group == "IFD0" || group == "ExifIFD";
  if (image && id == zelk::ttShutterSpeedValue)
    return {std::fabs(fractions[0]) < 100 ? std::pow(2.0, -fractions[0]) : 0.0};
  if (image && (id == zelk::ttApertureValue || id == zelk::ttMaxApertureValue)) return {std::pow(2.0, fractions[0] / 2)};
  if (group == "GPS" && fractions.size() == 3 &&
      (id == zelk::ttGPSLatitude || id == zelk::ttGPSLongitude || id == zelk::ttGPSDestLatitude ||
       id == zelk::ttGPSDestLongitude))
    return {fractions[0] + fractions[1] / 60 + fractions[2] / 3600};
  if (group == "GPS" && id == zelk::ttGPSTimeStamp && fractions.size() == 3)
    return {fractions[0] * 3600 + fractions[1] * 60 + fractions[2]};
  return fractions;
}

// exiftool's "hh:mm:ss[.fff]" as seconds.
double SecondsOfDay(const std::string& text) {
  const std::vector<std::string> parts = Split(text, ':');
  return parts.size() == 3 ? std::stod(parts[0]) * 3600 + std::stod(parts[1]) * 60 + std::stod(parts[2]) : NAN;
}

// Tags exiftool shows otherwise by design, per file and tag.
const std::set<std::pair<std::string, int>> kExiftoolOtherwise = {
    // A fuzzed GPSDateStamp full of NULs: exiftool drops the NULs, we keep
    // the text to the end of its count (and compare up to the first NUL).
    {"issue_1912_poc.jpg", zelk::ttGPSDateStamp},
};

bool IsPointer(int id) { return id == zelk::ttExifOffset || id == zelk::ttGPSOffset || id == zelk::ttInteropOffset; }
bool IsCompared(int type) { return type != 7 && type != 11 && type != 12; }  // not UNDEFINED, FLOAT, DOUBLE

TEST(ExifReference, ValuesEqualExiftool) {
  const std::vector<std::string> files = CorpusFiles();
  if (files.empty()) KELVANE_SKIP_WITHOUT_CORPUS(kReal);
  if (!ExiftoolAvailable()) GTEST_SKIP() << "exiftool is not installed";
  const auto ours = OurReadings(files);
  std::map<std::string, TJson> theirs;
  for (TJson& object : TJsonReader::Parse(CommandOutput("exiftool -j -n -G1 -a -u -D", files)).Items)
    theirs[Member(object, "SourceFile")->Text] = object;
  int values = 0;
  for (const std::string& file : files) {
    const auto mine = ours.find(file);
    const auto other = theirs.find(file);
    if (mine == ours.end() || other == theirs.end()) continue;
    const std::string name = fs::path(file).filename().string();
    // exiftool gives the thumbnail's offset in the file, we in the block.
    zelk::TCustomExifData data;
    data.LoadFromJPEG(file);
    std::map<std::pair<std::string, int>, int> seen;  // section, id -> occurrences compared
    for (const auto& [key, value] : other->second.Members) {
      const auto colon = key.find(':');
      if (colon == std::string::npos || value.Kind != TJson::jkObject) continue;
      const std::string group = key.substr(0, colon);
      const auto g = std::find_if(std::begin(kGroups), std::end(kGroups), [&](const TGroup& x) { return group == x.Exiftool; });
      const TJson* idJson = Member(value, "id");
      if (g == std::end(kGroups) || idJson == nullptr || idJson->Kind != TJson::jkNumber) continue;
      const int id = std::stoi(idJson->Text);
      const std::string val = Member(value, "val")->Text;
      const std::string where = name + " " + key;
      const int occurrence = seen[{g->Section, id}]++;
      const auto& tags = mine->second.count(g->Section) ? mine->second.at(g->Section) : std::vector<TOurTag>{};
      std::vector<const TOurTag*> same;
      for (const TOurTag& t : tags) {
        if (t.ID == id) same.push_back(&t);
      }
      ASSERT_LT(occurrence, static_cast<int>(same.size())) << where << ": exiftool lists a tag we do not";
      const TOurTag& tag = *same[static_cast<std::size_t>(occurrence)];
      if (!IsCompared(tag.Type) || kExiftoolOtherwise.count({name, id})) continue;
      ++values;
      const bool xpText = g->Section == std::string("main") && tag.Type == 1 && id >= zelk::ttXPTitle && id <= zelk::ttXPSubject;
      if (tag.Type == 2 || xpText) {
        // Up to the first NUL; exiftool drops trailing blanks of some tags.
        EXPECT_EQ(TrimEnd(tag.Text.substr(0, tag.Text.find('\0'))), TrimEnd(val)) << where;
      } else if (tag.Type == 5 || tag.Type == 10) {
        std::vector<double> fractions;
        for (const std::string& f : Split(tag.Text, ',')) fractions.push_back(FractionValue(f));
        const std::vector<double> expected = ExpectedNumbers(group, id, fractions);
        std::vector<double> got;
        if (group == "GPS" && id == zelk::ttGPSTimeStamp) got = {SecondsOfDay(val)};
        else
          for (const std::string& f : Split(val, ' ')) got.push_back(ExiftoolNumber(f));
        ASSERT_EQ(got.size(), expected.size()) << where << ": " << tag.Text << " vs " << val;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Near(expected[i], got[i])) << where << ": " << tag.Text << " vs " << val;
      } else if (id == zelk::ttJPEGInterchangeFormat && group == "IFD1") {
        EXPECT_EQ(std::stoll(val), std::stoll(tag.Text) + data.BlockStart()) << where;
      } else {
        std::string spaced = tag.Text;
        std::replace(spaced.begin(), spaced.end(), ',', ' ');
        EXPECT_EQ(spaced, val) << where;
      }
    }
    // And every tag of ours that exiftool should show, it shows.
    for (const TGroup& g : kGroups) {
      if (!mine->second.count(g.Section)) continue;
      std::map<int, int> count;
      for (const TOurTag& t : mine->second.at(g.Section)) {
        if (IsPointer(t.ID) || !IsCompared(t.Type)) continue;
        const int listed = seen[std::make_pair(std::string(g.Section), t.ID)];
        EXPECT_LT(count[t.ID]++, listed) << name << " " << g.Section << " " << t.ID << ": not in exiftool's listing";
      }
    }
  }
  EXPECT_GT(values, 1000);
}

// ---------------------------------------------------------- the command

TEST(ExifCommand, PlainJsonAndExitStatus) {
  TTempDir dir;
  // IFD0 with Make (inline "Ab" and a NUL) and an ASCII value holding a line
  // break; an IFD1 link beyond the block.
  const std::string tiff = std::string("II*\0\x08\0\0\0", 8) + std::string("\x02\0", 2) +
                           std::string("\x0F\x01\x02\0\x03\0\0\0Ab\0\0", 12) +
                           std::string("\x0E\x01\x02\0\x04\0\0\0a\nb\0", 12) + std::string("\xFF\0\0\0", 4);
  const std::string exif = std::string("Exif\0\0", 6) + tiff;
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE1", 4) + static_cast<char>((exif.size() + 2) >> 8) +
                           static_cast<char>((exif.size() + 2) & 0xFF) + exif + "\xFF\xD9";
  const fs::path good = dir / "gut.jpg", bad = dir / "kaputt.jpg";
  WriteFileBytes(good, FileBytes(jpeg.begin(), jpeg.end()));
  WriteFileBytes(bad, FileBytes{'G', 'I', 'F'});

  const TRun plain = RunExifCommand({good.string()}, false);
  EXPECT_EQ(plain.Status, 0);
  EXPECT_EQ(plain.Out, "main 270 2 4 a\\nb\nmain 271 2 3 Ab\n");
  EXPECT_EQ(plain.Err, "");

  const TRun json = RunExifCommand({good.string(), bad.string()}, true);
  EXPECT_EQ(json.Status, 1) << "one file could not be read";
  EXPECT_EQ(json.Out, "{\"file\": \"" + good.string() +
                          "\", \"byteOrder\": \"II\", \"sections\": {\"main\": [{\"id\": 270, \"type\": 2, \"count\": 4, "
                          "\"text\": \"a\\nb\"}, {\"id\": 271, \"type\": 2, \"count\": 3, \"text\": \"Ab\"}], \"exif\": [], "
                          "\"interop\": [], \"gps\": [], \"thumbnail\": [], \"makernote\": []}, \"flags\": {}, "
                          "\"properties\": {\"CameraMake\": \"Ab\", \"ImageDescription\": \"a\\nb\"}}\n");
  EXPECT_EQ(json.Err, bad.string() + ": JPEG header is not valid\n");

  // Several files in plain form get a header each; flags appear in JSON.
  const TRun two = RunExifCommand({good.string(), good.string()}, false);
  EXPECT_EQ(two.Out.rfind("======== " + good.string() + "\n", 0), 0u);
}

TEST(ExifCommand, LoadFlagsInTheJson) {
  const fs::path file = kReal / "exiv2-bug479.jpg";
  if (!fs::exists(file)) KELVANE_SKIP_WITHOUT_CORPUS(kReal);
  const TRun run = RunExifCommand({file.string()}, true);
  const TJson object = TJsonReader::Parse(run.Out);
  const TJson* flags = Member(*Member(object, "flags"), "thumbnail");
  ASSERT_NE(flags, nullptr);
  ASSERT_EQ(flags->Items.size(), 1u);
  EXPECT_EQ(flags->Items[0].Text, "dfBadOffset");
  EXPECT_EQ(Member(object, "byteOrder")->Text, "MM");
}

// "DDD,MM.mmmN" as signed decimal degrees.
double Degrees(const std::string& text) {
  const auto comma = text.find(',');
  if (comma == std::string::npos || text.size() < comma + 2) return NAN;
  const double value = std::stod(text.substr(0, comma)) + std::stod(text.substr(comma + 1)) / 60;
  return text.back() == 'S' || text.back() == 'W' ? -value : value;
}

// The named properties of exif --json for every corpus file: make, capture
// date and GPS position as exiftool reads them (its composite position is
// the signed decimal form of the same tags).
TEST(ExifCommand, PropertiesEqualExiftool) {
  if (!fs::is_directory(kReal)) KELVANE_SKIP_WITHOUT_CORPUS(kReal);
  if (!ExiftoolAvailable()) GTEST_SKIP() << "exiftool is not installed";
  std::vector<std::string> files;
  for (const fs::path& dir : {kReal, kCameras}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".jpg") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::map<std::string, TJson> reference;
  for (TJson& object : TJsonReader::Parse(CommandOutput("exiftool -j -n -G1 -IFD0:Make -ExifIFD:DateTimeOriginal "
                                                        "-Composite:GPSLatitude -Composite:GPSLongitude",
                                                        files))
                           .Items)
    reference[Member(object, "SourceFile")->Text] = object;
  int positions = 0;
  for (const std::string& file : files) {
    const TRun run = RunExifCommand({file}, true);
    if (run.Status != 0) continue;
    SCOPED_TRACE(file);
    const TJson object = TJsonReader::Parse(run.Out);
    const TJson* properties = Member(object, "properties");
    ASSERT_NE(properties, nullptr);
    const TJson& ref = reference[file];
    const TJson* make = Member(*properties, "CameraMake");
    const TJson* refMake = Member(ref, "IFD0:Make");
    if (refMake != nullptr && make != nullptr) {
      EXPECT_EQ(make->Text, refMake->Text);
    }
    const TJson* date = Member(*properties, "DateTimeOriginal");
    const TJson* refDate = Member(ref, "ExifIFD:DateTimeOriginal");
    if (date != nullptr) {
      ASSERT_NE(refDate, nullptr);
      EXPECT_EQ(date->Text.substr(0, 19), refDate->Text.substr(0, 19));
    }
    for (const char* name : {"GPSLatitude", "GPSLongitude"}) {
      const TJson* ours = Member(*properties, name);
      const TJson* theirs = Member(ref, std::string("Composite:") + name);
      if (ours == nullptr || theirs == nullptr) continue;
      EXPECT_NEAR(Degrees(ours->Text), std::stod(theirs->Text), 1e-9) << name;
      ++positions;
    }
  }
  EXPECT_GT(positions, 4);
}

}  // namespace

// The maker note's directory is listed after the others: here Nikon's E950
// note ("Nikon" 00 01 00 and a directory).
TEST(ExifCommand, ListsTheMakerNote) {
  const fs::path file = kReal / "exiv2-nikon-e950.jpg";
  if (!fs::exists(file)) KELVANE_SKIP_WITHOUT_CORPUS(kReal);
  const TRun run = RunExifCommand({file.string()}, false);
  EXPECT_EQ(run.Status, 0);
  const auto at = run.Out.find("makernote ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(run.Out.substr(at, run.Out.find('\n', at) - at), "makernote 2 2 6 08.00");
  EXPECT_EQ(run.Out.substr(at).find("\nmain "), std::string::npos);  // the last section
}
