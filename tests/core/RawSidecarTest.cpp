// Raw files beside JPEG files: which names the list takes, where their
// sidecars lie, their Exif data read from the TIFF container (every
// signature, damaged offsets), and a tagging run over raws of several makes
// that writes their sidecars only: the raws stay byte for byte, an existing
// sidecar keeps everything outside the field set, a new one gets the raw's
// Exif mirrors, exiftool and exiv2 read the fields from the sidecars (and
// onto a raw through exiftool -tagsfromfile), and undo gives the sidecars
// back or removes those the run made. The sidecar command merges into a
// sidecar it did not make (a raw+JPEG pair's), and an unreadable sidecar
// fails its image and stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "core/PictureRead.h"
#include "core/Preview.h"
#include "core/RawFiles.h"
#include "core/Sidecar.h"
#include "core/TagRun.h"
#include "fs/PathMask.h"
#include "tests/core/PictureFixtures.h"
#include "tests/core/RawFixtures.h"
#include "tests/core/TagTestData.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane;
using namespace kelvane_test;

namespace {

std::string Read(const fs::path& path) {
  const FileBytes bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}
void Write(const fs::path& path, const std::string& bytes) {
  WriteFileBytes(path, FileBytes(bytes.begin(), bytes.end()));
}

const std::string kII = std::string("II*\0", 4), kMM = std::string("MM\0*", 4);

TEST(RawNames, KindsAndFolderMasks) {
  struct TCase {
    const char* Path;
    bool Jpeg, Raw;
  };
  const TCase cases[] = {
      {"/a/b.jpg", true, false},  {"/a/b.JPEG", true, false}, {"/a/b.Jpe", true, false},
      {"/a/b.NEF", false, true},  {"/a/b.cr2", false, true},  {"/a/b.Cr3", false, true},
      {"/a/b.crw", false, true},  {"/a/b.nrw", false, true},  {"/a/b.arw", false, true},
      {"/a/b.SRF", false, true},  {"/a/b.sr2", false, true},  {"/a/b.orf", false, true},
      {"/a/b.rw2", false, true},  {"/a/b.raf", false, true},  {"/a/b.pef", false, true},
      {"/a/b.srw", false, true},  {"/a/b.3fr", false, true},  {"/a/b.IIQ", false, true},
      {"/a/b.rwl", false, true},  {"/a/b.x3f", false, true},  {"/a/b.dng", false, true},
      {"/a/b.tif", false, false}, {"/a/b.xmp", false, false}, {"/a/b.nef.xmp", false, false},
      {"/a.nef/b", false, false}, {"/a/nef", false, false},   {"/a/b.jpg.bak", false, false},
  };
  const TPathMask all(PictureMask(false)), jpegOnly(PictureMask(true));
  for (const TCase& c : cases) {
    EXPECT_EQ(IsJpegFileName(c.Path), c.Jpeg) << c.Path;
    EXPECT_EQ(IsRawFileName(c.Path), c.Raw) << c.Path;
    // The folder search takes what the names say, and "Nur JPEG-Dateien" the JPEG files alone.
    EXPECT_EQ(all.Matches(c.Path), c.Jpeg || c.Raw) << c.Path;
    EXPECT_EQ(jpegOnly.Matches(c.Path), c.Jpeg) << c.Path;
  }
}

TEST(RawNames, SidecarNamesAndTheOneThatExists) {
  EXPECT_EQ(SidecarNameFor("/f/IMG_1.NEF", TSidecarNaming::snReplaceExtension), "/f/IMG_1.xmp");
  EXPECT_EQ(SidecarNameFor("/f/IMG_1.NEF", TSidecarNaming::snAppendExtension), "/f/IMG_1.NEF.xmp");
  EXPECT_EQ(SidecarNameFor("/f.d/IMG", TSidecarNaming::snReplaceExtension), "/f.d/IMG.xmp");
  TTempDir dir;
  const std::string raw = (dir / "a.nef").string();
  Write(raw, "x");
  EXPECT_FALSE(ExistingSidecar(raw, TSidecarNaming::snReplaceExtension));
  EXPECT_EQ(SidecarTarget(raw, TSidecarNaming::snAppendExtension), raw + ".xmp");
  // Reading finds either name; the rule's own first.
  Write(dir / "a.nef.xmp", "x");
  EXPECT_EQ(ExistingSidecar(raw, TSidecarNaming::snReplaceExtension), raw + ".xmp");
  Write(dir / "a.xmp", "x");
  EXPECT_EQ(ExistingSidecar(raw, TSidecarNaming::snReplaceExtension), (dir / "a.xmp").string());
  EXPECT_EQ(ExistingSidecar(raw, TSidecarNaming::snAppendExtension), raw + ".xmp");
}

TEST(RawExif, EveryTiffSignatureAndMake) {
  struct TCase {
    const char* Name;
    std::string Signature;
    const char* Make;
  };
  const TCase cases[] = {
      {"a.nef", kMM, "NIKON CORPORATION"},
      {"a.nrw", kMM, "NIKON CORPORATION"},
      {"a.cr2", kII, "Canon"},
      {"a.arw", kII, "SONY"},
      {"a.orf", std::string("IIRO"), "OLYMPUS IMAGING CORP."},
      {"b.orf", std::string("IIRS"), "OLYMPUS CORPORATION"},
      {"a.ORF", std::string("MMOR"), "OLYMPUS OPTICAL CO.,LTD"},
      {"a.rw2", std::string("IIU\0", 4), "Panasonic"},
      {"a.rwl", std::string("IIU\0", 4), "LEICA"},
      {"a.pef", kMM, "PENTAX"},
      {"a.srw", kII, "SAMSUNG"},
      {"a.3fr", kII, "Hasselblad"},
      {"a.iiq", kII, "Phase One"},
      {"a.dng", kII, "Leica Camera AG"},
      {"a.srf", kII, "SONY"},
      {"a.sr2", kII, "SONY"},
  };
  TTempDir dir;
  for (const TCase& c : cases) {
    TRawRecipe recipe;
    recipe.Signature = c.Signature;
    recipe.Make = c.Make;
    const fs::path file = dir / c.Name;
    Write(file, TiffRaw(recipe));
    zelk::TExifData exif;
    ASSERT_TRUE(LoadRawExif(exif, file.string())) << c.Name;
    EXPECT_EQ(exif.Sections(zelk::skMain).GetTextOr(zelk::ttMake), c.Make) << c.Name;
    EXPECT_EQ(exif.Sections(zelk::skMain).GetTextOr(zelk::ttModel), "NIKON D850") << c.Name;
    EXPECT_EQ(RawCaptureDate(file.string()), zelk::EncodeDate(2023, 6, 14) + zelk::EncodeTime(10, 20, 30, 0)) << c.Name;
  }
  // Raw formats of their own containers, and a raw name on something else.
  for (const char* name : {"a.cr3", "a.raf", "a.crw", "a.x3f"}) {
    Write(dir / name, TiffRaw({}));
    zelk::TExifData exif;
    EXPECT_FALSE(LoadRawExif(exif, (dir / name).string())) << name;
    EXPECT_EQ(RawCaptureDate((dir / name).string()), 0) << name;
  }
  Write(dir / "gif.nef", "GIF89a and more");
  zelk::TExifData exif;
  EXPECT_FALSE(LoadRawExif(exif, (dir / "gif.nef").string()));
  EXPECT_THROW(LoadRawExif(exif, (dir / "fehlt.nef").string()), zelk::EFOpenError);
}

// Every byte of the header and the directories set to 0xFF in turn: offsets
// and counts that point anywhere are read within the file or not at all
// (the sanitizers' build checks each read).
TEST(RawExif, DamagedOffsetsStayInside) {
  TTempDir dir;
  TRawRecipe recipe;
  recipe.Thumbnail = Encoded(16, 16, TRgb{220, 40, 30}, 0, 0);
  const std::string good = TiffRaw(recipe);
  const fs::path file = dir / "damaged.nef";
  for (std::size_t at = 0; at < 260 && at < good.size(); ++at) {
    std::string bytes = good;
    bytes[at] = '\xFF';
    Write(file, bytes);
    zelk::TExifData exif;
    try {
      LoadRawExif(exif, file.string());
      (void)exif.GetDateTimeOriginal();
    } catch (const zelk::Exception&) {
      // A header the engine refuses is a failure of that image, no more.
    }
  }
}

TEST(RawPreview, ThumbnailOfIfd1AndCaptureDate) {
  TTempDir dir;
  TRawRecipe recipe;
  const std::string thumbnail = Encoded(160, 120, TRgb{220, 40, 30}, 0, 0);
  recipe.Thumbnail = thumbnail;
  const fs::path file = dir / "t.nef";
  Write(file, TiffRaw(recipe));
  zelk::TSourceFile source(file.string());
  const TPictureSources sources = PictureSources(source);
  EXPECT_FALSE(sources.SelfIsJpeg);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sources.Embedded.data()), sources.Embedded.size()), thumbnail);
  EXPECT_EQ(sources.CaptureDate, zelk::EncodeDate(2023, 6, 14) + zelk::EncodeTime(10, 20, 30, 0));
  // The list shows it: the thumbnail's red, not the icon.
  const TPicturePreview preview = ReadPicturePreview(file.string(), 80, 60);
  ASSERT_FALSE(preview.Picture.Empty());
  EXPECT_GT(preview.Picture.Pixels[0], 180);
  // Without a thumbnail (and for the formats of other containers) nothing to
  // show: the list keeps its neutral icon.
  Write(dir / "n.nef", TiffRaw({}));
  Write(dir / "n.cr3", TiffRaw(recipe));
  for (const char* name : {"n.nef", "n.cr3"}) {
    zelk::TSourceFile other((dir / name).string());
    EXPECT_TRUE(PictureSources(other).Embedded.empty()) << name;
  }
}

class TQuietHost : public ITagRunHost {
public:
  bool MayStart(int) override { return true; }
  void Waiting() override {}
  bool MayOverwrite(const std::string&, const std::string&) override { return true; }
  void ImageDone(const TImageResult& result) override {
    Outcomes[fs::path(result.Path).filename().string()] = result.Outcome;
  }
  std::map<std::string, TImageOutcome> Outcomes;
};

class TSidecarHost : public ISidecarRunHost {
public:
  bool MayStart(int) override { return true; }
  void Waiting() override {}
  void ImageDone(const TSidecarResult& result) override {
    Outcomes[fs::path(result.Path).filename().string()] = result.Outcome;
  }
  std::map<std::string, TImageOutcome> Outcomes;
};

TFieldSet AllFields() {
  TFieldSet f;
  f.Bylines = {{"Jürgen Öztürk", "Fotograf"}, {"Zoë Åberg", "Redakteurin"}};
  f.CopyrightNotice = "© %Y Agentur Süd";
  f.City = "Köln";
  f.CountryName = "Deutschland";
  f.ProvinceOrState = "Nordrhein-Westfalen";
  f.SubLocation = "Altstadt";
  f.DateCreated = zelk::EncodeDate(2024, 5, 17);
  f.DateFromExif = true;
  f.Source = "Agentur Süd";
  f.Credit = "Foto: Jürgen Öztürk";
  f.Keywords = {"Dom", "Rhein", "Brücke"};
  f.Contacts = {"Bildredaktion"};
  f.Headline = "Nebel über dem Rhein";
  f.CaptionOrAbstract = "Nebel über dem Rhein am frühen Morgen";
  return f;
}

std::vector<std::string> Texts(const std::map<std::string, TJson>& object, const std::string& key) {
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->second.Kind == TJson::jkArray) {
    std::vector<std::string> out;
    for (const TJson& item : it->second.Items) out.push_back(item.Text);
    return out;
  }
  return {it->second.Text};
}

// What exiftool shows of the properties outside the field set, file by
// file and tag by tag, as texts.
using TReading = std::map<std::string, std::map<std::string, std::vector<std::string>>>;
TReading OutsideFieldSet(const std::vector<std::string>& files, const std::string& more = {}) {
  TReading reading;
  for (const auto& [file, members] : ExiftoolByFile("-a -G1 -XMP-crs:all -XMP-xmp:all -XMP-xmpMM:all" + more, files))
    for (const auto& [key, value] : members) reading[file][key] = Texts(members, key);
  return reading;
}

class RawSidecarRun : public ::testing::Test {
protected:
  void SetUp() override {
    if (!ExiftoolAvailable() || !ToolAvailable("exiv2")) GTEST_SKIP() << "exiftool or exiv2 missing";
    fs::create_directories(FDir / "pictures");
    fs::create_directories(FDir / "journal");
  }
  std::string Picture(const std::string& name) const { return (FDir / "pictures" / name).string(); }
  std::string Journals() const { return (FDir / "journal").string() + "/"; }

  TTempDir FDir;
};

TEST_F(RawSidecarRun, SidecarsCarryTheFieldsAndKeepTheRest) {
  // Raws of several makes: one with a Lightroom sidecar, one without, one
  // with darktable's name for it, one of a format without TIFF container,
  // and a raw+JPEG pair sharing a Lightroom sidecar.
  TRawRecipe nikon{kMM, "NIKON CORPORATION", "NIKON D850", "2023:06:14 10:20:30", {}};
  TRawRecipe olympus{"IIRO", "OLYMPUS CORPORATION", "E-M1MarkII", "2022:01:02 03:04:05", {}};
  TRawRecipe panasonic{std::string("IIU\0", 4), "Panasonic", "DC-G9", "2021:07:08 09:10:11", {}};
  TRawRecipe canon{kII, "Canon", "Canon EOS R5", "2020:12:24 18:00:00", {}};
  Write(Picture("a.nef"), TiffRaw(nikon));
  Write(Picture("a.xmp"), LightroomSidecar());
  Write(Picture("b.orf"), TiffRaw(olympus));
  Write(Picture("c.rw2"), TiffRaw(panasonic));
  Write(Picture("c.rw2.xmp"), LightroomSidecar());
  Write(Picture("d.cr3"),
        "\0\0\0\x18"
        "ftypcrx " +
            std::string(4096, '\x11'));
  Write(Picture("e.cr2"), TiffRaw(canon));
  Write(Picture("e.jpg"), MinimalJpeg());
  Write(Picture("e.xmp"), LightroomSidecar());
  const std::vector<std::string> raws = {"a.nef", "b.orf", "c.rw2", "d.cr3", "e.cr2"};
  const std::vector<std::string> existing = {"a.xmp", "c.rw2.xmp", "e.xmp"};
  std::map<std::string, std::string> before;
  for (const auto& name : raws) before[name] = Read(Picture(name));
  for (const auto& name : existing) before[name] = Read(Picture(name));
  std::vector<std::string> existingPaths;
  for (const auto& name : existing) existingPaths.push_back(Picture(name));
  const TReading outsideBefore = OutsideFieldSet(existingPaths);

  // The preview names the sidecars and their XMP changes, and writes nothing.
  std::vector<TTagRunEntry> entries;
  for (const char* name : {"a.nef", "b.orf", "c.rw2", "d.cr3", "e.cr2", "e.jpg"})
    entries.push_back({static_cast<int>(entries.size()), Picture(name)});
  const TRunPreview preview = PreviewRun(AllFields(), entries);
  ASSERT_EQ(preview.Images.size(), 6u);
  EXPECT_EQ(preview.Images[0].Target, Picture("a.xmp"));
  EXPECT_EQ(preview.Images[1].Target, Picture("b.xmp"));
  EXPECT_EQ(preview.Images[2].Target, Picture("c.rw2.xmp"));
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(preview.Images[i].Writes) << i;
    EXPECT_TRUE(preview.Images[i].Error.empty()) << preview.Images[i].Error;
    EXPECT_FALSE(preview.Images[i].Changes.empty()) << i;
    for (const TFieldChange& c : preview.Images[i].Changes) EXPECT_EQ(c.Target, TChangeTarget::ctXmp) << c.Dataset;
  }
  EXPECT_FALSE(fs::exists(Picture("b.xmp")));

  TQuietHost host;
  TTagRunSummary summary;
  {
    const std::unique_ptr<TRunJournal> journal = TRunJournal::Create(Journals(), std::nullopt);
    TTagRunOptions options;
    options.Journal = journal.get();
    summary = TTagRun(AllFields(), options).Run(entries, host);
  }
  EXPECT_EQ(summary.Written, 6);
  EXPECT_EQ(summary.Failed, 0);
  EXPECT_EQ(summary.SharedSidecars, 1);
  EXPECT_EQ(summary.SharedExample, "e.xmp");
  EXPECT_NE(ClosingText(summary, 6).find("e.xmp gehört zu einer Rohdatei und einer JPEG-Datei gleichen Namens"),
            std::string::npos);
  for (const auto& name : raws) EXPECT_EQ(Read(Picture(name)), before[name]) << name << ": the raw was written";
  EXPECT_FALSE(fs::exists(Picture("c.xmp"))) << "the sidecar under the other name is the one updated";

  const std::vector<std::string> sidecars = {Picture("a.xmp"), Picture("b.xmp"), Picture("c.rw2.xmp"), Picture("d.xmp"),
                                             Picture("e.xmp")};
  const auto read = ExiftoolByFile(
      "-a -G1 -XMP-dc:all -XMP-photoshop:all -XMP-iptcCore:all -XMP-tiff:Make -XMP-exif:DateTimeOriginal", sidecars);
  const std::map<std::string, std::string> capture = {{"a.xmp", "2023:06:14"},
                                                      {"b.xmp", "2022:01:02"},
                                                      {"c.rw2.xmp", "2021:07:08"},
                                                      {"d.xmp", "2024:05:17"},
                                                      {"e.xmp", "2020:12:24"}};
  for (const std::string& sidecar : sidecars) {
    const std::string name = fs::path(sidecar).filename().string();
    ASSERT_TRUE(read.count(sidecar)) << name;
    const auto& m = read.at(sidecar);
    EXPECT_EQ(Texts(m, "XMP-photoshop:City"), std::vector<std::string>{"Köln"}) << name;
    EXPECT_EQ(Texts(m, "XMP-dc:Creator"), (std::vector<std::string>{"Jürgen Öztürk", "Zoë Åberg"})) << name;
    EXPECT_EQ(Texts(m, "XMP-dc:Subject"), (std::vector<std::string>{"Dom", "Rhein", "Brücke"})) << name;
    EXPECT_EQ(Texts(m, "XMP-dc:Description"), std::vector<std::string>{"Nebel über dem Rhein am frühen Morgen"})
        << name;
    EXPECT_EQ(Texts(m, "XMP-photoshop:Headline"), std::vector<std::string>{"Nebel über dem Rhein"}) << name;
    EXPECT_EQ(Texts(m, "XMP-photoshop:Credit"), std::vector<std::string>{"Foto: Jürgen Öztürk"}) << name;
    EXPECT_EQ(Texts(m, "XMP-iptcCore:Location"), std::vector<std::string>{"Altstadt"}) << name;
    // The capture date of the raw's own Exif; the CR3 has none we read and
    // takes the date field's, as a JPEG without Exif does.
    const std::string date = capture.at(name);
    EXPECT_EQ(Texts(m, "XMP-photoshop:DateCreated"), std::vector<std::string>{date}) << name;
    EXPECT_EQ(Texts(m, "XMP-dc:Rights"), std::vector<std::string>{"© " + date.substr(0, 4) + " Agentur Süd"}) << name;
    // A new sidecar has the raw's Exif mirrors.
    if (name == "b.xmp") {
      EXPECT_EQ(Texts(m, "XMP-tiff:Make"), std::vector<std::string>{"OLYMPUS CORPORATION"});
    }
    // exiv2 parses every sidecar.
    EXPECT_EQ(std::system(("exiv2 -q -px '" + sidecar + "' >/dev/null 2>&1").c_str()), 0) << name;
  }
  // Every property outside the field set reads as before.
  EXPECT_EQ(OutsideFieldSet(existingPaths), outsideBefore);

  // The sidecar onto a copy of its raw, as a raw converter takes it: the same values.
  const std::string copy = (FDir / "copy.nef").string();
  fs::copy_file(Picture("a.nef"), copy);
  CommandOutput("exiftool -q -overwrite_original -tagsfromfile '" + Picture("a.xmp") + "' -XMP:all", {copy});
  const auto onRaw = ExiftoolByFile("-a -G1 -XMP-dc:all -XMP-photoshop:all -XMP-iptcCore:all", {copy});
  ASSERT_TRUE(onRaw.count(copy));
  for (const char* key : {"XMP-photoshop:City", "XMP-dc:Creator", "XMP-dc:Subject", "XMP-dc:Description",
                          "XMP-dc:Rights", "XMP-photoshop:DateCreated", "XMP-photoshop:Headline"})
    EXPECT_EQ(Texts(onRaw.at(copy), key), Texts(read.at(Picture("a.xmp")), key)) << key;

  // Undo: the sidecars that were there byte for byte, the new ones gone.
  const TUndoReport undo = UndoRun(Journals());
  EXPECT_TRUE(undo.Complete()) << UndoKeptText(undo);
  for (const auto& name : existing) EXPECT_EQ(Read(Picture(name)), before[name]) << name;
  EXPECT_FALSE(fs::exists(Picture("b.xmp")));
  EXPECT_FALSE(fs::exists(Picture("d.xmp")));
  for (const auto& name : raws) EXPECT_EQ(Read(Picture(name)), before[name]) << name;
}

// A field the set leaves keeps what the sidecar holds; a second run with the
// same fields leaves the sidecar as it is; --no-xmp has no place in a raw.
TEST(RawSidecarFields, UnsetFieldsStayAndSecondRunIsUnchanged) {
  TTempDir dir;
  const std::string raw = (dir / "r.nef").string();
  Write(raw, TiffRaw({}));
  Write(dir / "r.xmp", LightroomSidecar());
  TFieldSet city;
  city.City = "Bonn";
  TQuietHost host;
  TTagRunSummary summary = TTagRun(city, {}).Run({{0, raw}}, host);
  EXPECT_EQ(summary.Written, 1);
  TFieldSet fields = FieldSetOf(ReadRawReading(raw).Values);
  EXPECT_EQ(fields.City, "Bonn");
  EXPECT_EQ(fields.Keywords, (std::vector<std::string>{"Hafen", "Nebel"}));
  const std::string once = Read(dir / "r.xmp");
  EXPECT_NE(once.find("crs:Exposure2012=\"+0.35\""), std::string::npos) << once;
  summary = TTagRun(city, {}).Run({{0, raw}}, host);
  EXPECT_EQ(summary.Unchanged, 1);
  EXPECT_EQ(Read(dir / "r.xmp"), once);
  city.Xmp = TXmpWriting::xwNone;
  summary = TTagRun(city, {}).Run({{0, raw}}, host);
  EXPECT_EQ(summary.Declined, 1);
  EXPECT_EQ(Read(dir / "r.xmp"), once);
}

TEST(RawSidecarFields, NamingRuleForNewSidecars) {
  TTempDir dir;
  const std::string raw = (dir / "r.nef").string();
  Write(raw, TiffRaw({}));
  TFieldSet city;
  city.City = "Bonn";
  TQuietHost host;
  TTagRunOptions options;
  options.Naming = TSidecarNaming::snAppendExtension;
  EXPECT_EQ(TTagRun(city, options).Run({{0, raw}}, host).Written, 1);
  EXPECT_TRUE(fs::exists(raw + ".xmp"));
  EXPECT_FALSE(fs::exists(dir / "r.xmp"));
  EXPECT_EQ(FieldSetOf(ReadRawReading(raw).Values).City, "Bonn");
}

// Copies into another folder: a raw file's copy is its sidecar there, made
// from the sidecar beside it (which stays as it is); the raw is not copied.
// A sidecar there already is declined as a copy's target is.
TEST(RawSidecarFields, CopiesModeWritesTheSidecarIntoTheFolder) {
  TTempDir dir;
  fs::create_directories(dir / "out");
  const std::string raw = (dir / "r.nef").string();
  Write(raw, TiffRaw({}));
  Write(dir / "r.xmp", LightroomSidecar());
  TFieldSet city;
  city.City = "Bonn";
  TTagRunOptions options;
  options.OutputFolder = (dir / "out").string();
  options.SkipExistingTargets = true;
  TQuietHost host;
  EXPECT_EQ(TTagRun(city, options).Run({{0, raw}}, host).Written, 1);
  EXPECT_EQ(Read(dir / "r.xmp"), LightroomSidecar());
  EXPECT_FALSE(fs::exists(dir / "out/r.nef"));
  const std::string copy = Read(dir / "out/r.xmp");
  EXPECT_NE(copy.find("Bonn"), std::string::npos);
  EXPECT_NE(copy.find("crs:Exposure2012"), std::string::npos);
  EXPECT_EQ(TTagRun(city, options).Run({{0, raw}}, host).Declined, 1);
}

// The sidecar command on the JPEG of a raw+JPEG pair merges into the shared
// sidecar: the raw converter's settings stay, the JPEG's values come in.
TEST_F(RawSidecarRun, SidecarCommandMergesIntoTheRawsSidecar) {
  Write(Picture("p.cr2"), TiffRaw({}));
  Write(Picture("p.jpg"), MinimalJpeg());
  Write(Picture("p.xmp"), LightroomSidecar());
  const TReading outsideBefore = OutsideFieldSet({Picture("p.xmp")});
  TSidecarHost host;
  TSidecarRunSummary summary = TSidecarRun({}).Run({{0, Picture("p.jpg")}}, host);
  EXPECT_EQ(summary.Written, 1);
  EXPECT_EQ(summary.Shared, 0);  // the raw is not in the list
  EXPECT_EQ(OutsideFieldSet({Picture("p.xmp")}), outsideBefore);
  EXPECT_EQ(Texts(ExiftoolByFile("-XMP-dc:Subject", {Picture("p.xmp")}).at(Picture("p.xmp")), "Subject"),
            (std::vector<std::string>{"Hafen", "Nebel"}));
  // Both of the pair: one sidecar, named once.
  summary = TSidecarRun({}).Run({{0, Picture("p.cr2")}, {1, Picture("p.jpg")}}, host);
  EXPECT_EQ(summary.Failed, 0);
  EXPECT_EQ(summary.Shared, 1);
  const std::string closing = SidecarBreakdownText(summary);
  EXPECT_NE(closing.find("p.xmp gehört zu einer Rohdatei und einer JPEG-Datei"), std::string::npos) << closing;
  TReading after = OutsideFieldSet({Picture("p.xmp")}, " -XMP-tiff:Make");
  EXPECT_EQ(after[Picture("p.xmp")]["XMP-tiff:Make"], std::vector<std::string>{"NIKON CORPORATION"});
  EXPECT_EQ(after[Picture("p.xmp")]["XMP-crs:Exposure2012"], std::vector<std::string>{"+0.35"});
}

// An existing sidecar that is no packet: the image fails with a message
// naming it, the file stays byte for byte, and the run goes on.
TEST(RawSidecarFields, UnreadableSidecarFailsItsImageAndStays) {
  TTempDir dir;
  const std::string broken = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF";
  Write(dir / "x.nef", TiffRaw({}));
  Write(dir / "x.xmp", broken);
  Write(dir / "x.jpg", MinimalJpeg());
  Write(dir / "y.nef", TiffRaw({}));
  TFieldSet city;
  city.City = "Bonn";
  TQuietHost tagHost;
  const TTagRunSummary tagged =
      TTagRun(city, {}).Run({{0, (dir / "x.nef").string()}, {1, (dir / "y.nef").string()}}, tagHost);
  EXPECT_EQ(tagHost.Outcomes["x.nef"], TImageOutcome::ioFailed);
  EXPECT_EQ(tagHost.Outcomes["y.nef"], TImageOutcome::ioWritten);
  EXPECT_EQ(tagged.Failed, 1);
  EXPECT_EQ(Read(dir / "x.xmp"), broken);
  // The sidecar command, for the raw and for the JPEG that shares the file.
  for (const char* name : {"x.nef", "x.jpg"}) {
    struct TErrorHost : TSidecarHost {
      std::exception_ptr Error;
      void ImageDone(const TSidecarResult& result) override {
        TSidecarHost::ImageDone(result);
        Error = result.Error;
      }
    } errorHost;
    TSidecarRun({}).Run({{0, (dir / name).string()}}, errorHost);
    EXPECT_EQ(errorHost.Outcomes[name], TImageOutcome::ioFailed) << name;
    ASSERT_TRUE(errorHost.Error) << name;
    try {
      std::rethrow_exception(errorHost.Error);
    } catch (const EUnreadableSidecar& e) {
      EXPECT_NE(std::string(e.what()).find("x.xmp"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Read(dir / "x.xmp"), broken) << name;
  }
}

}  // namespace
