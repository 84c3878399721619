// TExifData on the real files of ../shared/corpus (real/ and cameras/),
// against the reference readers:
// - maker notes: the class each file's note gets, and its tags against
//   exiv2's top-level maker-note group (`exiv2 -pv -u`: id, type, count);
// - thumbnails: the bytes of Thumbnail equal `exiftool -b -ThumbnailImage`,
//   (IFD1's), and each shrinks into 160 x 120 and decodes;
// - the writer: SaveExifBlock of every file, wrapped as the APP1 segment of a
//   minimal JPEG, gives `exiftool -validate -warning -a` no warning the
//   file's own block, wrapped the same way, does not give, and reads back with
//   the same values (`exiftool -j -n -G1 -a -u`), maker notes included.
// The differences by design are stated per file. Skips cleanly without the
// corpus or the readers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exif/tiff/Exif.h"
#include "tests/Corpus.h"
#include "tests/exif/JsonReader.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane_test;
using namespace zelk;

namespace {

const fs::path kReal = KELVANE_CORPUS_DIR;
const fs::path kCameras = kReal.parent_path() / "cameras";

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  for (const fs::path& dir : {kReal, kCameras}) {
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".jpg") names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    files.insert(files.end(), names.begin(), names.end());
  }
  return files;
}

// The file's Exif, or nullptr when it has none or cannot be read.
std::unique_ptr<TExifData> LoadExif(const fs::path& file) {
  auto data = std::make_unique<TExifData>();
  try {
    data->LoadFromJPEG(file.string());
  } catch (const Exception&) {
    return nullptr;
  }
  return data->IsEmpty() ? nullptr : std::move(data);
}

// The data of the file's first Exif APP1 segment ("Exif\0\0" and the TIFF block).
std::string ExifSegmentData(const fs::path& file) {
  TMemoryStream stream;
  stream.LoadFromFile(file.string());
  try {
    for (const auto& segment : ParseJPEGHeader(stream, {jmAPP1})) {
      const auto bytes = segment->GetData().Bytes();
      const std::string data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (data.rfind(std::string(kExifSignature), 0) == 0) return data;
    }
  } catch (const Exception&) {
  }
  return {};
}

// A JPEG of SOI, one APP1 segment with the data, EOI.
std::string WrapInJpeg(const std::string& data) {
  const std::size_t length = data.size() + 2;
  return std::string("\xFF\xD8\xFF\xE1", 4) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + data +
         "\xFF\xD9";
}

const TJson* Member(const TJson& object, const std::string& name) {
  for (const auto& [key, value] : object.Members)
    if (key == name) return &value;
  return nullptr;
}

// exiftool -j output by the file's name (without folder).
std::map<std::string, TJson> ExiftoolJson(const std::string& options, const std::vector<std::string>& files) {
  std::map<std::string, TJson> out;
  for (TJson& object : TJsonReader::Parse(CommandOutput("exiftool -j " + options, files)).Items)
    if (const TJson* source = Member(object, "SourceFile")) out[fs::path(source->Text).filename().string()] = object;
  return out;
}

// ----------------------------------------------------------- maker notes

struct TNoteRow {
  const char* File;
  const char* Class;         // the class after the note was interpreted
  int Tags;                  // tags read
  const char* Flags;         // load flags, "" for none
  const char* Exiv2Group;    // exiv2's top-level group to compare with, nullptr: none
  std::set<int> SubGroups;   // tags exiv2 lists as groups of their own, not in its top-level group
  const char* Why = "";      // what else differs, by design
};

// exiv2 lists Canon's AFInfo again as tags 2600 to 26FF hex of its own making.
bool MadeByExiv2(const std::string& group, int id) { return group == "Canon" && id >= 0x2600 && id < 0x2700; }

const std::vector<TNoteRow>& NoteTable() {
  static const std::vector<TNoteRow> rows = {
      {"Canon1DmkIII.jpg", "TCanonMakerNote", 36, "", "Canon", {1, 4, 147, 160}},
      {"Sony.jpg", "TSonyMakerNote", 9, "", "Sony1", {}},
      {"exiv2-bug1062.jpg", "TNikonType3MakerNote", 57, "", "Nikon3", {31, 35, 36, 37, 151, 152, 176, 183, 184}},
      {"exiv2-bug2565.jpg", "THeaderlessMakerNote", 7, "dfBadEntries", nullptr, {},
       "Samsung's note read as a headerless directory: 7 entries, some with data outside the note; exiv2 lists none"},
      {"exiv2-bug444.jpg", "TNikonType3MakerNote", 21, "", "Nikon3", {136}},
      {"exiv2-bug800-PHUT.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {}, "no Make: no class applies"},
      {"exiv2-bug876.jpg", "TCanonMakerNote", 39, "dfTruncated,dfBadEntries", "Canon", {1, 4, 53, 147, 160},
       "the values of 4025 and 4027 hex lie behind the note's last byte, outside the bytes its count gives: damaged "
       "entries here, read from the rest of the block by exiv2"},
      {"exiv2-bug922.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {}},
      {"exiv2-canon-eos-20d.jpg", "TCanonMakerNote", 24, "", "Canon", {1, 4, 15, 18, 147, 160}},
      {"exiv2-fujifilm-finepix-s2pro.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {},
       "FUJIFILM's header and offsets are not among the known layouts"},
      {"exiv2-nikon-d70.jpg", "TNikonType3MakerNote", 42, "", "Nikon3", {136, 145, 151, 152, 168}},
      {"exiv2-nikon-e950.jpg", "TNikonType1MakerNote", 11, "", "Nikon2", {}},
      {"exiv2-nikon-e990.jpg", "TNikonType2MakerNote", 16, "", "Nikon1", {}},
      {"exiv2-panasonic-dmc-fz5.jpg", "TPanasonicMakerNote", 27, "", "Panasonic", {}},
      {"exiv2-sony-dsc-w7.jpg", "TSonyMakerNote", 9, "", "Sony1", {}},
      {"smiley2.jpg", "TCanonMakerNote", 12, "", "Canon", {1, 4}},
      {"Apple.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {}},
      {"Canon.jpg", "TCanonMakerNote", 26, "", "Canon", {1, 4, 18, 147}},
      {"Casio.jpg", "THeaderlessMakerNote", 20, "", "Casio", {}},
      {"FujiFilm.jpg", "THeaderlessMakerNote", 17, "dfTruncated,dfBadEntries", nullptr, {},
       "read from the header \"FUJIFILM\" on as a directory: its real entries happen to align, their values "
       "count from the note, not from the main header"},
      {"Kodak.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {}},
      {"Minolta.jpg", "THeaderlessMakerNote", 8, "", "Minolta", {3}},
      {"Motorola.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {}},
      {"Nikon.jpg", "TNikonType2MakerNote", 18, "", "Nikon1", {}},
      {"NikonD2Hs.jpg", "TNikonType3MakerNote", 45, "", "Nikon3", {136, 145, 151, 152, 168}},
      {"NikonD70.jpg", "TNikonType3MakerNote", 42, "", "Nikon3", {136, 145, 151, 152, 168}},
      {"Olympus.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {}},
      {"OlympusE1.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {}},
      {"Panasonic.jpg", "TPanasonicMakerNote", 24, "", "Panasonic", {}},
      {"Pentax.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {}},
      {"Ricoh.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {}},
      {"Sanyo.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {}},
      {"Sigma.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {}},
      {"Unknown.jpg", "TUnrecognizedMakerNote", 0, "dfBadOffset", nullptr, {}},
  };
  return rows;
}

std::string FlagsText(TDirectoryLoadFlags flags) {
  std::string out;
  for (const TDirectoryLoadFlag f : {dfBadOffset, dfTruncated, dfBadEntries})
    if (flags.Contains(f)) out += std::string(out.empty() ? "" : ",") + LoadFlagName(f);
  return out;
}

using TEntry = std::tuple<int, int, int>;  // id, type, count

// exiv2 -pv -u: "0x0001 Canon CameraSettings Short 47 ..." per group.
std::map<std::string, std::multiset<TEntry>> Exiv2Groups(const std::string& listing) {
  static const std::map<std::string, int> types = {{"Byte", 1},  {"Ascii", 2},     {"Short", 3},  {"Long", 4},
                                                   {"Rational", 5}, {"SByte", 6},   {"Undefined", 7}, {"SShort", 8},
                                                   {"SLong", 9},  {"SRational", 10}, {"Float", 11}, {"Double", 12}};
  std::map<std::string, std::multiset<TEntry>> out;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string id, group, name, type, count;
    if (!(fields >> id >> group >> name >> type >> count) || id.rfind("0x", 0) != 0) continue;
    const auto t = types.find(type);
    if (t == types.end() || count.find_first_not_of("0123456789") != std::string::npos) continue;
    out[group].insert({std::stoi(id, nullptr, 16), t->second, std::stoi(count)});
  }
  return out;
}

}  // namespace

TEST(ExifCorpus, MakerNotesAgainstExiv2) {
  if (!fs::is_directory(kReal)) KELVANE_SKIP_WITHOUT_CORPUS(kReal);
  const bool haveExiv2 = ToolAvailable("exiv2");
  std::set<std::string> withNote;
  for (const fs::path& file : CorpusFiles()) {
    const auto data = LoadExif(file);
    if (data && data->Sections(skExif).FindTag(ttMakerNote) != nullptr) withNote.insert(file.filename().string());
  }
  std::set<std::string> inTable;
  for (const TNoteRow& row : NoteTable()) {
    inTable.insert(row.File);
    const fs::path file = fs::exists(kReal / row.File) ? kReal / row.File : kCameras / row.File;
    if (!fs::exists(file)) continue;
    SCOPED_TRACE(row.File);
    TCustomExifData data;
    data.LoadFromJPEG(file.string());
    const TExifSection& section = data.Sections(skMakerNote);
    EXPECT_STREQ(data.MakerNoteClass()->Name, row.Class);
    EXPECT_EQ(section.Count(), row.Tags);
    EXPECT_EQ(FlagsText(section.LoadFlags()), row.Flags);
    if (row.Exiv2Group == nullptr || !haveExiv2) continue;
    const auto groups = Exiv2Groups(CommandOutput("exiv2 -pv -u", {file.string()}));
    const auto group = groups.find(row.Exiv2Group);
    ASSERT_NE(group, groups.end());
    std::multiset<TEntry> ours, theirs;
    std::set<int> ourIDs;
    for (const TExifTag* tag : section) {
      ourIDs.insert(tag->ID());
      // A damaged entry is no tag to exiv2; the tags exiv2 splits into
      // groups of their own are not in its top-level group.
      if (tag->WellFormed() && !row.SubGroups.contains(tag->ID()))
        ours.insert({tag->ID(), static_cast<int>(tag->DataType()), tag->ElementCount()});
    }
    for (const TEntry& entry : group->second) {
      if (MadeByExiv2(row.Exiv2Group, std::get<0>(entry))) continue;
      // Entries damaged here (see the row) are left out.
      if (*row.Why != '\0' && !ours.contains(entry) && ourIDs.contains(std::get<0>(entry))) continue;
      if (*row.Why != '\0' && !ourIDs.contains(std::get<0>(entry))) continue;
      theirs.insert(entry);
    }
    EXPECT_EQ(ours, theirs);
  }
  for (const std::string& file : withNote) EXPECT_TRUE(inTable.contains(file)) << file << " is not in the table";
}

TEST(ExifCorpus, ThumbnailsEqualExiftool) {
  if (!fs::is_directory(kReal)) KELVANE_SKIP_WITHOUT_CORPUS(kReal);
  if (!ExiftoolAvailable()) GTEST_SKIP() << "exiftool is not installed";
  TTempDir dir;
  std::vector<std::string> files;
  for (const fs::path& file : CorpusFiles()) files.push_back(file.string());
  // One process writes every thumbnail it finds as NAME.thumb.
  CommandOutput("exiftool -q -q -b -IFD1:ThumbnailImage -w '" + (dir.Path() / "%f.thumb").string() + "'", files);
  int compared = 0;
  for (const std::string& name : files) {
    const fs::path file(name);
    SCOPED_TRACE(file.filename().string());
    const auto data = LoadExif(file);
    const fs::path theirs = dir.Path() / (file.stem().string() + ".thumb");
    TJPEGImage* thumb = data && data->ThumbnailOrNull() && !data->ThumbnailOrNull()->Empty()
                            ? &data->Thumbnail()
                            : nullptr;
    ASSERT_EQ(thumb != nullptr, fs::exists(theirs));
    if (thumb == nullptr) continue;
    const FileBytes expected = ReadFileBytes(theirs);
    const auto bytes = thumb->Bytes();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const std::byte*>(expected.data()),
                           reinterpret_cast<const std::byte*>(expected.data() + expected.size())));
    EXPECT_FALSE(data->Modified());
    data->ShrinkThumbnail();
    const TBitmap pixels = data->Thumbnail().Decode();
    EXPECT_TRUE(pixels.Width <= 160 && pixels.Height <= 120 && !pixels.Empty()) << pixels.Width << "x" << pixels.Height;
    ++compared;
  }
  EXPECT_GE(compared, 20);
}

namespace {

// What exiftool tells apart by design between a file's own block and ours.
struct TWriterDifference {
  const char* File;
  std::set<std::string> Warnings;  // warnings only ours gives
  std::set<std::string> Values;    // values that differ
  const char* Why;
};

const std::vector<TWriterDifference>& WriterDifferences() {
  static const std::vector<TWriterDifference> rows = {
      {"Pentax.jpg", {"[minor] MakerNotes:PreviewImageStart is past end of file"}, {},
       "the maker note points at a preview image in the block outside its own bytes, which no tag owns"},
      {"exiv2-bug444.jpg", {"[minor] PreviewIFD:PreviewImageStart is past end of file"}, {},
       "the same: Nikon's preview IFD points outside the note"},
      {"exiv2-bug876.jpg", {}, {"Canon:Canon_0x4027"},
       "the value of 4027 hex lies behind the note's last byte: not part of the note's bytes"},
  };
  return rows;
}

// Values that say where something lies in the block, or about the file.
bool IsPlaceOrFile(const std::string& key) {
  return key.rfind("System:", 0) == 0 || key == "SourceFile" || key.find("ThumbnailOffset") != std::string::npos ||
         key.rfind("ExifTool:", 0) == 0 || key == "File:FileSize";
}

}  // namespace

TEST(ExifCorpus, WrittenBlocksValidateAndReadBack) {
  if (!fs::is_directory(kReal)) KELVANE_SKIP_WITHOUT_CORPUS(kReal);
  if (!ExiftoolAvailable()) GTEST_SKIP() << "exiftool is not installed";
  TTempDir dir;
  std::vector<std::string> originals, ours;
  std::map<std::string, bool> thumbnails;  // does our block hold IFD1?
  for (const fs::path& file : CorpusFiles()) {
    const std::string segment = ExifSegmentData(file);
    const auto data = LoadExif(file);
    if (segment.empty() || !data) continue;
    TMemoryStream block;
    data->SaveExifBlock(block);
    ASSERT_LE(block.GetSize(), MaxJPEGSegmentDataSize) << file;
    const std::string name = file.filename().string();
    const fs::path original = dir.Path() / "original" / name, written = dir.Path() / "written" / name;
    fs::create_directories(original.parent_path());
    fs::create_directories(written.parent_path());
    const std::string jpeg = WrapInJpeg(segment);
    WriteFileBytes(original, FileBytes(jpeg.begin(), jpeg.end()));
    const auto bytes = block.Bytes();
    const std::string ourJpeg = WrapInJpeg(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    WriteFileBytes(written, FileBytes(ourJpeg.begin(), ourJpeg.end()));
    originals.push_back(original.string());
    ours.push_back(written.string());
    thumbnails[name] = data->ThumbnailOrNull() != nullptr && !data->ThumbnailOrNull()->Empty();
  }
  ASSERT_GE(originals.size(), 40u);

  // exiftool's JSON keeps one warning of each file: the plain listing has
  // them all, "Warning : text" under "======== file".
  const auto warnings = [](const std::vector<std::string>& files) {
    std::map<std::string, std::set<std::string>> out;
    std::istringstream lines(CommandOutput("exiftool -a -validate -warning", files));
    std::string current;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("======== ", 0) == 0) current = fs::path(line.substr(9)).filename().string();
      else if (line.rfind("Warning", 0) == 0 && line.find(": ") != std::string::npos)
        out[current].insert(line.substr(line.find(": ") + 2));
    }
    return out;
  };
  auto validTheirs = warnings(originals);
  auto validOurs = warnings(ours);
  const auto valuesTheirs = ExiftoolJson("-n -G1 -a -u", originals);
  const auto valuesOurs = ExiftoolJson("-n -G1 -a -u", ours);
  for (const auto& [name, theirs] : valuesTheirs) {
    SCOPED_TRACE(name);
    const TWriterDifference* known = nullptr;
    for (const TWriterDifference& row : WriterDifferences())
      if (name == row.File) known = &row;
    ASSERT_TRUE(valuesOurs.contains(name));
    std::set<std::string> added;
    for (const std::string& warning : validOurs[name])
      if (!validTheirs[name].contains(warning)) added.insert(warning);
    EXPECT_EQ(added, known ? known->Warnings : std::set<std::string>{});

    // Every value as the file's own block gives it, apart from places; IFD1
    // is written only with a thumbnail image (the camera files hold stubs of
    // a few bytes that are no JPEG).
    std::map<std::string, std::string> a, b;
    for (const auto& [key, value] : theirs.Members)
      if (!IsPlaceOrFile(key) && (thumbnails[name] || key.rfind("IFD1:", 0) != 0)) a[key] = value.Text;
    for (const auto& [key, value] : valuesOurs.at(name).Members)
      if (!IsPlaceOrFile(key)) b[key] = value.Text;
    std::set<std::string> differing;
    for (const auto& [key, value] : a)
      if (!b.contains(key) || b[key] != value) differing.insert(key);
    for (const auto& [key, value] : b)
      if (!a.contains(key)) differing.insert(key);
    EXPECT_EQ(differing, known ? known->Values : std::set<std::string>{});
  }
}
