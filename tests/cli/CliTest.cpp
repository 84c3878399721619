// kelvane-cli as a user runs it: the built program in a child process, its
// output and exit status, and exiftool reading back what it wrote.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <ctime>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "core/RawFiles.h"
#include "exif/base/Errors.h"
#include "fs/SearchTool.h"
#include "tests/core/RawFixtures.h"
#include "tests/core/ExifDateFixtures.h"
#include "tests/exif/JsonReader.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

extern char** environ;

using namespace kelvane_test;

namespace {

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

std::string ReadText(const fs::path& path) {
  const FileBytes bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Runs program with args, stdin from /dev/null, stdout and stderr into files
// (or stderr onto the given descriptor), and waits for it.
TRun Spawn(const std::string& program, const std::vector<std::string>& args, const fs::path& scratch,
           int stderrFd = -1) {
  const std::string outFile = (scratch / "stdout").string(), errFile = (scratch / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  TRun run;
  if (rc != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Out = ReadText(outFile);
  if (stderrFd < 0) run.Err = ReadText(errFile);
  return run;
}

bool HaveExiftool() { return ::system("exiftool -ver >/dev/null 2>&1") == 0; }

// Big-endian helpers for the fixture's segments.
std::string Be16(std::size_t v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string Be32(std::size_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
std::string Segment(unsigned char marker, const std::string& data) {
  return std::string("\xFF") + static_cast<char>(marker) + Be16(data.size() + 2) + data;
}
std::string Dataset(int record, int id, const std::string& value) {
  return std::string("\x1C") + static_cast<char>(record) + static_cast<char>(id) + Be16(value.size()) + value;
}

// A JPEG as cameras and agencies write them: JFIF, a small Exif segment, a
// Photoshop APP13 whose IPTC block holds the given datasets (none: no APP13),
// the tables and a scan of kScanSize noise bytes, more than the rewrite keeps
// in memory, so that the copy of the image data from file to file is tested.
constexpr std::size_t kScanSize = 300 * 1024;
std::string Jpeg(const std::string& iim, unsigned seed = 1) {
  std::string j = "\xFF\xD8";
  j += Segment(0xE0, std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
  j += Segment(0xE1, std::string("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20));
  if (!iim.empty()) {
    std::string block = "8BIM" + Be16(0x0404) + std::string(2, '\0') + Be32(iim.size()) + iim;
    if (iim.size() % 2) block += '\0';
    j += Segment(0xED, std::string("Photoshop 3.0\0", 14) + block);
  }
  j += Segment(0xDB, std::string("\x00", 1) + std::string(64, '\x01'));
  j += Segment(0xC0, std::string("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9));
  j += Segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
  std::mt19937 random(seed);
  std::string scan(kScanSize, '\0');
  for (char& c : scan) c = static_cast<char>(random() % 255);  // never FF
  return j + scan + "\xFF\xD9";
}

// The bytes after the header: everything from the SOS segment on.
std::string ImageData(const std::string& jpeg) { return jpeg.substr(jpeg.rfind("\xFF\xDA")); }

const std::string kOldIptc = Dataset(2, 0, std::string("\x00\x04", 2)) + Dataset(2, 5, "Bestand") +
                             Dataset(2, 25, "alt") + Dataset(2, 90, "Hamburg") + Dataset(2, 120, "Alte Beschreibung");

const char* const kWriteFailed = "Die IPTC-Daten konnten nicht in die Datei geschrieben werden !";
const char* const kTargetExists = "Die ausgewählte Datei existiert bereits im angegebenen Ordner!";

// exiftool's IPTC reading of files: one object per file, keys like
// "IPTC:City"; list values as arrays, single values as texts.
using TTags = std::map<std::string, std::vector<std::string>>;

class CliTest : public ::testing::Test {
protected:
  // The program's data folder (the journals of its runs) goes into the
  // test's own folder, not the user's.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) FOldConfig = old;
    ::setenv("XDG_CONFIG_HOME", (FScratch.Path() / "config").c_str(), 1);
  }
  void TearDown() override {
    if (FOldConfig) ::setenv("XDG_CONFIG_HOME", FOldConfig->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  std::string DataFolder() const { return (FScratch.Path() / "config/Tarnwick/Kelvane").string(); }

  TRun Cli(const std::vector<std::string>& args, int stderrFd = -1) {
    return Spawn(KELVANE_CLI, args, FScratch.Path(), stderrFd);
  }

  std::string MakeFile(const std::string& name, const std::string& content) {
    const fs::path path = FDir / name;
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path.string();
  }

  // Every file's IPTC tags as exiftool reads them, in one exiftool run.
  std::vector<TTags> Exiftool(const std::vector<std::string>& files) {
    std::vector<std::string> args{"-j", "-a", "-IPTC:all", "-G0"};
    args.insert(args.end(), files.begin(), files.end());
    const TRun run = Spawn("exiftool", args, FScratch.Path());
    EXPECT_EQ(run.Status, 0) << run.Err;
    const TJson json = TJsonReader::Parse(run.Out);
    std::vector<TTags> result(files.size());
    for (const TJson& object : json.Items) {
      std::string file;
      TTags tags;
      for (const auto& [key, value] : object.Members) {
        if (key == "SourceFile") file = value.Text;
        if (key.rfind("IPTC:", 0) != 0) continue;
        auto& values = tags[key.substr(5)];
        if (value.Kind == TJson::jkArray)
          for (const TJson& item : value.Items) values.push_back(item.Text);
        else
          values.push_back(value.Text);
      }
      const auto at = std::find(files.begin(), files.end(), file);
      if (at != files.end()) result[static_cast<std::size_t>(at - files.begin())] = std::move(tags);
    }
    return result;
  }

  TTempDir FDirHolder;
  const fs::path FDir = FDirHolder.Path();
  TTempDir FScratch;
  std::optional<std::string> FOldConfig;
};

#define REQUIRE_EXIFTOOL() \
  if (!HaveExiftool()) GTEST_SKIP() << "exiftool is not installed"

using V = std::vector<std::string>;

}  // namespace

// The field options in place: umlauts, repeated keywords and by-lines in the
// order given, texts trimmed; datasets not named stay; the image data stays.
TEST_F(CliTest, TagWritesTheFieldsGivenAndKeepsTheRest) {
  REQUIRE_EXIFTOOL();
  const std::string a = MakeFile("a.jpg", Jpeg(kOldIptc, 1));
  const std::string b = MakeFile("b.jpg", Jpeg("", 2));  // no IPTC yet
  const std::string before = ReadText(a);
  const TRun run = Cli({"tag", "--byline", "Jürgen Weiß=Fotograf", "--byline", "Anna Berg", "--byline", "Ömer=Redaktion",
                        "--keyword", "Köln", "--keyword", "Dom", "--keyword", "Köln", "--keyword", "2024", "--city",
                        "  Düsseldorf \t", "--country", "Österreich", "--state", "Tirol", "--sublocation", "Altstadt",
                        "--date", "2024-02-29", "--copyright", "© Studio Nord", "--source", "Agentur", "--credit",
                        "Foto: J. Weiß", "--contact", "Redaktion", "--contact", "+49 40 1234", "--headline",
                        "Überschrift", "--caption", "  Erste Zeile\nZweite Zeile  ", a, b});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "Es wurden 2 Dateien bearbeitet: 2 geschrieben, 0 unverändert, 0 übersprungen, 0 fehlgeschlagen.\n");
  EXPECT_EQ(run.Err, "");

  const auto tags = Exiftool({a, b});
  for (const TTags& t : tags) {
    EXPECT_EQ(t.at("By-line"), (V{"Jürgen Weiß", "Anna Berg", "Ömer"}));
    EXPECT_EQ(t.at("By-lineTitle"), (V{"Fotograf", "Redaktion"}));  // paired by position, as IPTC stores them
    EXPECT_EQ(t.at("Keywords"), (V{"Köln", "Dom", "Köln", "2024"}));
    EXPECT_EQ(t.at("City"), V{"Düsseldorf"});
    EXPECT_EQ(t.at("Country-PrimaryLocationName"), V{"Österreich"});
    EXPECT_EQ(t.at("Province-State"), V{"Tirol"});
    EXPECT_EQ(t.at("Sub-location"), V{"Altstadt"});
    EXPECT_EQ(t.at("DateCreated"), V{"2024:02:29"});
    EXPECT_EQ(t.at("CopyrightNotice"), V{"© Studio Nord"});
    EXPECT_EQ(t.at("Source"), V{"Agentur"});
    EXPECT_EQ(t.at("Credit"), V{"Foto: J. Weiß"});
    EXPECT_EQ(t.at("Contact"), (V{"Redaktion", "+49 40 1234"}));
    EXPECT_EQ(t.at("Headline"), V{"Überschrift"});
    EXPECT_EQ(t.at("Caption-Abstract"), V{"Erste Zeile\nZweite Zeile"});
    EXPECT_EQ(t.at("CodedCharacterSet"), V{"UTF8"});
  }
  EXPECT_EQ(tags[0].at("ObjectName"), V{"Bestand"});  // not a field: kept
  EXPECT_EQ(ImageData(ReadText(a)), ImageData(before));
  EXPECT_EQ(NamesIn(FDir), (std::set<std::string>{"a.jpg", "b.jpg"}));

  // Only the fields given change.
  const TRun second = Cli({"tag", "--city", "Bonn", a});
  EXPECT_EQ(second.Status, 0) << second.Err;
  const TTags t = Exiftool({a})[0];
  EXPECT_EQ(t.at("City"), V{"Bonn"});
  EXPECT_EQ(t.at("Keywords"), (V{"Köln", "Dom", "Köln", "2024"}));
  EXPECT_EQ(t.at("Headline"), V{"Überschrift"});
}

// A second identical run finds nothing to change and leaves the files alone.
TEST_F(CliTest, AnIdenticalRunWritesNothing) {
  const std::string a = MakeFile("a.jpg", Jpeg(kOldIptc));
  const V args{"tag", "--keyword", "Möwe", "--city", "Kiel", a};
  ASSERT_EQ(Cli(args).Status, 0);
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), old, 0), 0);
  struct stat before {};
  ::stat(a.c_str(), &before);
  const TRun run = Cli(args);
  EXPECT_EQ(run.Status, 0) << run.Err;
  struct stat after {};
  ::stat(a.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
}

// The further IPTC Core fields: IIM datasets and, with a packet made by
// --xmp-create, their XMP properties and those of XMP alone, as exiftool and
// exiv2 read them; values longer than IIM allows are warned about.
TEST_F(CliTest, TagFurtherFieldsReadBackInExiftoolAndExiv2) {
  REQUIRE_EXIFTOOL();
  const std::string a = MakeFile("a.jpg", Jpeg(kOldIptc));
  const TRun run = Cli({"tag", "--xmp-create", "--object-name", "Objekt %F", "--instructions", "Sperrfrist",
                        "--job-id", "J-2", "--country-code", "DEUX", "--caption-writer", "abg", "--date", "2024-05-17",
                        "--time", "14:30:00+02:00", "--creator-email", "anna@example.org", "--creator-phone", "+49 1",
                        "--creator-url", "https://example.org", "--creator-address", "Domplatz 1", "--creator-city",
                        "Köln", "--creator-postal-code", "50667", "--creator-country", "Deutschland", "--usage-terms",
                        "Nur %D", a});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err,
            "Warnung: Ländercode (Country/Primary Location Code, 2:100): 4 Bytes, IPTC erlaubt 3. Programme, die sich "
            "an die Grenzen von IPTC halten, kürzen den Wert.\n"
            // "%D": the picture has no capture date, the date given stands in.
            "Kein Exif-Aufnahmedatum, das angegebene Aufnahmedatum gilt: " + a + "\n");
  const auto read = ExiftoolByFile("-a -G1 -struct -IPTC:all -XMP:all", {a});
  ASSERT_EQ(read.size(), 1u);
  const std::map<std::string, TJson>& t = read.begin()->second;
  const auto text = [&t](const std::string& key) {
    const auto at = t.find(key);
    return at == t.end() ? std::string("(missing)") : at->second.Text;
  };
  EXPECT_EQ(text("IPTC:ObjectName"), "Objekt a");
  EXPECT_EQ(text("XMP-dc:Title"), "Objekt a");
  EXPECT_EQ(text("IPTC:SpecialInstructions"), "Sperrfrist");
  EXPECT_EQ(text("XMP-photoshop:Instructions"), "Sperrfrist");
  EXPECT_EQ(text("IPTC:OriginalTransmissionReference"), "J-2");
  EXPECT_EQ(text("XMP-photoshop:TransmissionReference"), "J-2");
  EXPECT_EQ(text("IPTC:Country-PrimaryLocationCode"), "DEUX");
  EXPECT_EQ(text("XMP-iptcCore:CountryCode"), "DEUX");
  EXPECT_EQ(text("IPTC:Writer-Editor"), "abg");
  EXPECT_EQ(text("XMP-photoshop:CaptionWriter"), "abg");
  EXPECT_EQ(text("IPTC:TimeCreated"), "14:30:00+02:00");
  EXPECT_EQ(text("XMP-photoshop:DateCreated"), "2024:05:17 14:30:00+02:00");
  EXPECT_EQ(text("XMP-xmpRights:UsageTerms"), "Nur 17.05.2024");
  const auto contact = t.find("XMP-iptcCore:CreatorContactInfo");
  ASSERT_NE(contact, t.end());
  std::map<std::string, std::string> info;
  for (const auto& [key, value] : contact->second.Members) info[key] = value.Text;
  EXPECT_EQ(info, (std::map<std::string, std::string>{{"CiAdrCity", "Köln"},
                                                      {"CiAdrCtry", "Deutschland"},
                                                      {"CiAdrExtadr", "Domplatz 1"},
                                                      {"CiAdrPcode", "50667"},
                                                      {"CiEmailWork", "anna@example.org"},
                                                      {"CiTelWork", "+49 1"},
                                                      {"CiUrlWork", "https://example.org"}}));
  // exiv2 reads the datasets and parses the packet with every property.
  const TRun iim = Spawn("exiv2", {"-pi", a}, FScratch.Path());
  for (const char* value : {"Objekt a", "Sperrfrist", "J-2", "DEUX", "abg", "14:30:00+02:00"})
    EXPECT_NE(iim.Out.find(value), std::string::npos) << value << "\n" << iim.Out;
  const TRun xmp = Spawn("exiv2", {"-px", a}, FScratch.Path());
  for (const char* value : {"CiEmailWork", "anna@example.org", "UsageTerms", "Nur 17.05.2024", "TransmissionReference"})
    EXPECT_NE(xmp.Out.find(value), std::string::npos) << value << "\n" << xmp.Out;
}

// --clear removes a field, --add-keyword adds to each picture's keywords;
// the fields not named stay.
TEST_F(CliTest, ClearAndAddKeyword) {
  REQUIRE_EXIFTOOL();
  const std::string a = MakeFile("a.jpg", Jpeg(kOldIptc));
  const TRun run = Cli({"tag", "--add-keyword", "neu", "--add-keyword", "alt", "--add-keyword", "neu", "--clear",
                        "object-name", "--clear", "city", a});
  EXPECT_EQ(run.Status, 0) << run.Err;
  const TTags t = Exiftool({a})[0];
  EXPECT_EQ(t.at("Keywords"), (V{"alt", "neu"}));
  EXPECT_EQ(t.count("ObjectName"), 0u);
  EXPECT_EQ(t.count("City"), 0u);
  EXPECT_EQ(t.at("Caption-Abstract"), V{"Alte Beschreibung"});

  const TRun unknown = Cli({"tag", "--clear", "nirgends", a});
  EXPECT_EQ(unknown.Status, 2);
  EXPECT_NE(unknown.Err.find("kein Feld dieses Namens: nirgends"), std::string::npos) << unknown.Err;
  EXPECT_EQ(Cli({"tag", "--keyword", "x", "--add-keyword", "y", a}).Status, 2);
  EXPECT_EQ(Cli({"tag", "--time", "25:00:00", a}).Status, 2);
}

// A preset made with exiftool applies its fields; the options given win.
TEST_F(CliTest, FieldsFromAPresetTheCommandLineWins) {
  REQUIRE_EXIFTOOL();
  const std::string a = MakeFile("a.jpg", Jpeg(kOldIptc));
  const std::string preset = (FDir / "preset.xmp").string();
  ASSERT_EQ(Spawn("exiftool", {"-q", "-o", preset, "-XMP-dc:Subject=Dom", "-XMP-dc:Subject=Rhein",
                               "-XMP-photoshop:City=Köln", "-XMP-photoshop:Headline=Vorlage"},
                  FScratch.Path())
                .Status,
            0);
  const TRun run = Cli({"tag", "--fields", preset, "--headline", "Eigener Titel", a});
  EXPECT_EQ(run.Status, 0) << run.Err;
  const TTags t = Exiftool({a})[0];
  EXPECT_EQ(t.at("Keywords"), (V{"Dom", "Rhein"}));
  EXPECT_EQ(t.at("City"), V{"Köln"});
  EXPECT_EQ(t.at("Headline"), V{"Eigener Titel"});
  EXPECT_EQ(t.at("ObjectName"), V{"Bestand"});  // not in the preset: kept
  EXPECT_EQ(t.at("Caption-Abstract"), V{"Alte Beschreibung"});
  EXPECT_EQ(Cli({"tag", "--fields", preset, "--template", a, a}).Status, 2);
}

// --all applies the whole field set: fields not given are cleared, the date
// created is removed without --date; datasets outside the field set stay.
TEST_F(CliTest, AllClearsEveryFieldNotGiven) {
  REQUIRE_EXIFTOOL();
  const std::string a = MakeFile("a.jpg", Jpeg(kOldIptc + Dataset(2, 55, "20200101") + Dataset(2, 80, "Alt") +
                                               Dataset(2, 105, "Alt") + Dataset(2, 118, "Alt")));
  const std::string b = MakeFile("b.jpg", Jpeg(kOldIptc + Dataset(2, 55, "20200101")));
  ASSERT_EQ(Cli({"tag", "--all", "--headline", "Neu", a}).Status, 0);
  ASSERT_EQ(Cli({"tag", "--all", "--date", "2021-03-04", b}).Status, 0);
  const auto tags = Exiftool({a, b});
  EXPECT_EQ(tags[0], (TTags{{"ApplicationRecordVersion", {"4"}}, {"ObjectName", {"Bestand"}}, {"Headline", {"Neu"}}}));
  EXPECT_EQ(tags[1],
            (TTags{{"ApplicationRecordVersion", {"4"}}, {"ObjectName", {"Bestand"}}, {"DateCreated", {"2021:03:04"}}}));
}

// --template fills the field set from a tagged image: without --all only the
// fields it holds, with --all all of them; options given override it.
TEST_F(CliTest, TemplateRoundTrip) {
  REQUIRE_EXIFTOOL();
  const std::string templ = MakeFile("vorlage.jpg", Jpeg(""));
  ASSERT_EQ(Cli({"tag", "--byline", "Jürgen=Fotograf", "--byline", "Anna=Text", "--keyword", "Größe", "--keyword",
                 "Maß", "--city", "München", "--date", "2023-12-31", "--caption", "Zeile 1\nZeile 2", "--headline",
                 "Vorlage", templ})
                .Status,
            0);
  const std::string keep = MakeFile("keep.jpg", Jpeg(kOldIptc + Dataset(2, 110, "Eigener Vermerk")));
  const std::string all = MakeFile("all.jpg", Jpeg(kOldIptc + Dataset(2, 110, "Eigener Vermerk")));
  const TRun run = Cli({"tag", "--template", templ, "--headline", "Überschrieben", keep});
  EXPECT_EQ(run.Status, 0) << run.Err;
  ASSERT_EQ(Cli({"tag", "--all", "--template", templ, all}).Status, 0);

  const auto tags = Exiftool({templ, keep, all});
  for (const std::string key : {"By-line", "By-lineTitle", "Keywords", "City", "DateCreated", "Caption-Abstract"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(tags[1].at(key), tags[0].at(key));
    EXPECT_EQ(tags[2].at(key), tags[0].at(key));
  }
  EXPECT_EQ(tags[1].at("Headline"), V{"Überschrieben"});
  EXPECT_EQ(tags[2].at("Headline"), V{"Vorlage"});
  EXPECT_EQ(tags[1].at("Credit"), V{"Eigener Vermerk"});  // the template has none: kept without --all
  EXPECT_EQ(tags[2].count("Credit"), 0u);                 // and cleared with it
  EXPECT_EQ(tags[2].at("ObjectName"), V{"Bestand"});

  // A template that is no JPEG: nothing is written.
  const std::string bad = MakeFile("kaputt.jpg", "GIF89a");
  const std::string before = ReadText(keep);
  const TRun badRun = Cli({"tag", "--template", bad, keep});
  EXPECT_EQ(badRun.Status, 1);
  EXPECT_NE(badRun.Err.find("Die Vorlage konnte nicht gelesen werden"), std::string::npos) << badRun.Err;
  EXPECT_EQ(ReadText(keep), before);
}

// Copies into an output folder: the source stays, an existing target is
// skipped with the window's message unless --overwrite.
TEST_F(CliTest, CopyModeWithAndWithoutAnExistingTarget) {
  REQUIRE_EXIFTOOL();
  const std::string a = MakeFile("in/a.jpg", Jpeg(kOldIptc, 1));
  const std::string b = MakeFile("in/b.jpg", Jpeg(kOldIptc, 2));
  const std::string out = (FDir / "out").string();
  fs::create_directory(out);
  const std::string existing = MakeFile("out/b.jpg", "schon da");
  const std::string sourceA = ReadText(a), sourceB = ReadText(b);

  const TRun run = Cli({"tag", "--city", "Zürich", "--output-dir", out, a, b});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, std::string(kTargetExists) + " Nicht überschrieben (--overwrite ersetzt sie): " + existing + "\n");
  EXPECT_EQ(run.Out, "Es wurden 2 Dateien bearbeitet: 1 geschrieben, 0 unverändert, 1 übersprungen, 0 fehlgeschlagen.\n");
  EXPECT_EQ(ReadText(a), sourceA);
  EXPECT_EQ(ReadText(b), sourceB);
  EXPECT_EQ(ReadText(existing), "schon da");
  EXPECT_EQ(Exiftool({out + "/a.jpg"})[0].at("City"), V{"Zürich"});
  EXPECT_EQ(ImageData(ReadText(out + "/a.jpg")), ImageData(sourceA));

  const TRun overwrite = Cli({"tag", "--city", "Genf", "--output-dir", out, "--overwrite", a, b});
  EXPECT_EQ(overwrite.Status, 0) << overwrite.Err;
  EXPECT_EQ(overwrite.Err, "");
  const auto tags = Exiftool({out + "/a.jpg", existing});
  EXPECT_EQ(tags[0].at("City"), V{"Genf"});
  EXPECT_EQ(tags[1].at("City"), V{"Genf"});
  EXPECT_EQ(ReadText(b), sourceB);
  EXPECT_EQ(NamesIn(out), (std::set<std::string>{"a.jpg", "b.jpg"}));

  // Two sources of one name: the first is copied, the second finds it there.
  const std::string c1 = MakeFile("x/c.jpg", Jpeg("", 3));
  const std::string c2 = MakeFile("y/c.jpg", Jpeg("", 4));
  const TRun twice = Cli({"tag", "-j", "4", "--city", "Bern", "--output-dir", out, c1, c2});
  EXPECT_EQ(twice.Status, 0);
  EXPECT_NE(twice.Err.find(out + "/c.jpg"), std::string::npos);
  EXPECT_EQ(ImageData(ReadText(out + "/c.jpg")), ImageData(ReadText(c1)));
}

// A non-JPEG and a truncated file among good ones: each failure on stderr in
// file order with the window's text, reason and name; exit status 1; the good
// files written, the bad ones unchanged, no temporary file left.
TEST_F(CliTest, BadFilesAmongGoodOnes) {
  REQUIRE_EXIFTOOL();
  const std::string full = Jpeg(kOldIptc);
  const std::string good1 = MakeFile("1.jpg", full);
  const std::string text = MakeFile("2.jpg", "Das ist kein Bild.\n");
  const std::string cut = MakeFile("3.jpg", full.substr(0, full.find("Bestand")));  // ends inside the APP13
  const std::string missing = (FDir / "4.jpg").string();
  const std::string good2 = MakeFile("5.jpg", Jpeg("", 5));
  const TRun run = Cli({"tag", "--keyword", "gut", good1, text, cut, missing, good2});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "Es wurden 5 Dateien bearbeitet: 2 geschrieben, 0 unverändert, 0 übersprungen, 3 fehlgeschlagen.\n");
  EXPECT_EQ(run.Err, std::string(kWriteFailed) + " JPEG header is not valid: " + text + "\n" + kWriteFailed +
                         " Stream-Lesefehler: " + cut + "\n" + kWriteFailed + " Datei " + missing +
                         " kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden: " + missing + "\n");
  EXPECT_EQ(ReadText(text), "Das ist kein Bild.\n");
  EXPECT_EQ(ReadText(cut), full.substr(0, full.find("Bestand")));
  const auto tags = Exiftool({good1, good2});
  EXPECT_EQ(tags[0].at("Keywords"), V{"gut"});
  EXPECT_EQ(tags[1].at("Keywords"), V{"gut"});
  EXPECT_EQ(NamesIn(FDir), (std::set<std::string>{"1.jpg", "2.jpg", "3.jpg", "5.jpg"}));
}

// "%Y" takes each picture's capture year, every occurrence, and --exif-date
// its capture date; a picture without one takes --date, and without --date
// the current year and keeps its date created. Each such picture is named on
// stderr, and the closing lines count them. "%y" is no placeholder.
TEST_F(CliTest, YearAndDateFromExif) {
  REQUIRE_EXIFTOOL();
  ASSERT_TRUE(WriteDatedFixtures(FDir.string()));
  std::vector<std::string> files;
  for (const TDatedFixture& f : DatedFixtures()) files.push_back((FDir / f.Name).string());
  std::vector<std::string> args = {"tag", "--copyright", "(c) %Y/%Y %y", "--exif-date", "--date", "2001-02-03", "-j", "1"};
  args.insert(args.end(), files.begin(), files.end());

  // The preview shows each picture's own year and date, as the run writes them.
  std::vector<std::string> dry = args;
  dry.insert(dry.begin() + 1, "--dry-run");
  const TRun preview = Cli(dry);
  const auto previewed = [&](const std::string& file, const std::string& field) {
    const std::string start = file + ": " + field + ": ";
    const std::size_t at = preview.Out.find(start);
    if (at == std::string::npos) return std::string();
    const std::size_t arrow = preview.Out.find("-> ", at), end = preview.Out.find('\n', at);
    return preview.Out.substr(arrow + 3, end - arrow - 3);
  };
  for (const TDatedFixture& f : DatedFixtures()) {
    const std::string file = (FDir / f.Name).string(), year = f.Year.empty() ? "2001" : f.Year;
    EXPECT_EQ(previewed(file, "Copyright (2:116)").rfind("\"(c) " + year + "/" + year + " %y\"", 0), 0u) << preview.Out;
    std::string date = f.Date.empty() ? "2001:02:03" : f.Date;
    std::replace(date.begin(), date.end(), ':', '-');
    const std::string dateLine = previewed(file, "Aufnahmedatum (2:55)");
    EXPECT_EQ(dateLine.rfind("\"" + date + "\"", 0), 0u) << dateLine;
  }

  TRun run = Cli(args);
  EXPECT_EQ(run.Status, 0) << run.Err;
  const std::string noDate = "1 Datei hatte kein Exif-Aufnahmedatum; dort galt das angegebene Aufnahmedatum.\n";
  EXPECT_EQ(run.Out, "Es wurden 5 Dateien bearbeitet: 5 geschrieben, 0 unverändert, 0 übersprungen, 0 fehlgeschlagen.\n" + noDate);
  EXPECT_EQ(run.Err, "Kein Exif-Aufnahmedatum, das angegebene Aufnahmedatum gilt: " + (FDir / "noexif.jpg").string() + "\n");
  for (const TDatedFixture& f : DatedFixtures()) {
    const std::string year = f.Year.empty() ? "2001" : f.Year;
    EXPECT_EQ(ExiftoolIptcDate((FDir / f.Name).string()),
              "(c) " + year + "/" + year + " %y|" + (f.Date.empty() ? "2001:02:03" : f.Date))
        << f.Name;
  }

  // Without --date: a picture without capture date keeps its own date
  // created (noexif.jpg holds 2001-02-03 from the run above), for the year
  // too; one without any date gets the current year and no date created.
  // Each line says which date the picture took, none "das angegebene".
  const std::string year = std::to_string(1900 + [] {
    const std::time_t now = std::time(nullptr);
    return std::localtime(&now)->tm_year;
  }());
  std::ofstream(FDir / "nodate.jpg", std::ios::binary) << kelvane_test::MinimalJpeg();
  run = Cli({"tag", "--copyright", "%Y", "--exif-date", "-j", "1", (FDir / "noexif.jpg").string(),
             (FDir / "plain.jpg").string(), (FDir / "nodate.jpg").string()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ExiftoolIptcDate((FDir / "noexif.jpg").string()), "2001|2001:02:03");
  EXPECT_EQ(ExiftoolIptcDate((FDir / "plain.jpg").string()), "1999|1999:01:02");
  EXPECT_EQ(ExiftoolIptcDate((FDir / "nodate.jpg").string()), year + "|-");
  EXPECT_EQ(run.Err, "Kein Exif-Aufnahmedatum, das eigene IPTC-Aufnahmedatum gilt: " + (FDir / "noexif.jpg").string() +
                         "\nKein Aufnahmedatum im Bild und keines angegeben, beim Jahr gilt das laufende Jahr: " +
                         (FDir / "nodate.jpg").string() + "\n");
  EXPECT_EQ(run.Out,
            // The two written by the run above carry its room: changed where they lie.
            "Es wurden 3 Dateien bearbeitet: 3 geschrieben (2 davon nur im Dateikopf), 0 unverändert, 0 übersprungen, "
            "0 fehlgeschlagen.\n"
            "2 Dateien hatten kein Exif-Aufnahmedatum; dort galt bei 1 das eigene IPTC-Aufnahmedatum und bei 1 kein "
            "Datum und beim Jahr das laufende Jahr.\n");
}

// Parallel workers: messages stay in file order and every good file is
// written, however the files finish.
TEST_F(CliTest, ParallelRunKeepsFileOrder) {
  std::vector<std::string> args{"tag", "-j", "4", "--headline", "Parallel"};
  std::string expected;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "f" + std::to_string(i) + ".jpg";
    if (i % 3 == 1) {
      args.push_back(MakeFile(name, "kaputt"));
      expected += std::string(kWriteFailed) + " JPEG header is not valid: " + args.back() + "\n";
    } else {
      args.push_back(MakeFile(name, Jpeg("", static_cast<unsigned>(i))));
    }
  }
  const TRun run = Cli(args);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, expected);
  EXPECT_EQ(run.Out, "Es wurden 24 Dateien bearbeitet: 16 geschrieben, 0 unverändert, 0 übersprungen, 8 fehlgeschlagen.\n");
  EXPECT_EQ(NamesIn(FDir).size(), 24u);  // no temporary file left
}

// The same file named several times (also under another spelling) is written
// one entry after the other, never by two workers at once.
TEST_F(CliTest, TheSameFileNamedTwice) {
  REQUIRE_EXIFTOOL();
  const std::string a = MakeFile("a.jpg", Jpeg(kOldIptc));
  const std::string other = (FDir / "." / "a.jpg").string();
  std::vector<std::string> args{"tag", "-j", "4", "--keyword", "eins", "--keyword", "zwei"};
  for (int i = 0; i < 6; ++i) args.push_back(i % 2 ? other : a);
  const TRun run = Cli(args);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "Es wurden 6 Dateien bearbeitet: 1 geschrieben, 5 unverändert, 0 übersprungen, 0 fehlgeschlagen.\n");
  EXPECT_EQ(Exiftool({a})[0].at("Keywords"), (V{"eins", "zwei"}));
  EXPECT_EQ(NamesIn(FDir), std::set<std::string>{"a.jpg"});
}

// Two runs over the same files at the same time (two scripts, say): every
// file ends whole, with its image data and the headline of one of the runs;
// a run that meets the other at a file reports it as a failure and goes on.
TEST_F(CliTest, TwoRunsAtOnceNeverBreakAFile) {
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i)
    files.push_back(MakeFile("f" + std::to_string(i) + ".jpg", Jpeg(kOldIptc, static_cast<unsigned>(i))));
  const std::string busy = "Die Datei wird gerade von einem anderen Vorgang geschrieben.";
  const std::string changed = "Die Datei wurde inzwischen von einem anderen Programm geändert.";
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    TRun runs[2];
    TTempDir scratch[2];
    {
      std::vector<std::jthread> both;
      for (int r = 0; r < 2; ++r) {
        both.emplace_back([&, r] {
          V args{"tag", "-j", "2", "--headline", "Kopf " + std::to_string(round) + std::to_string(r)};
          args.insert(args.end(), files.begin(), files.end());
          runs[r] = Spawn(KELVANE_CLI, args, scratch[r].Path());
        });
      }
    }
    for (const TRun& run : runs) {
      EXPECT_TRUE(run.Status == 0 || run.Status == 1) << run.Status;
      std::istringstream lines(run.Err);
      for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.find(busy) != std::string::npos || line.find(changed) != std::string::npos) << line;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string content = ReadText(files[i]);
      EXPECT_EQ(ImageData(content), ImageData(Jpeg(kOldIptc, static_cast<unsigned>(i)))) << files[i];
      // At least one run writes each file: the other either found its
      // temporary file held or the file changed by it.
      EXPECT_TRUE(content.find(Dataset(2, 105, "Kopf " + std::to_string(round) + "0")) != std::string::npos ||
                  content.find(Dataset(2, 105, "Kopf " + std::to_string(round) + "1")) != std::string::npos)
          << files[i];
    }
    EXPECT_EQ(NamesIn(FDir).size(), files.size());  // no temporary file left
  }
  V show{"show"};
  show.insert(show.end(), files.begin(), files.end());
  EXPECT_EQ(Cli(show).Status, 0);
}

// A folder is searched recursively for *.jpg (any letter case) in the order
// the window's "Ordner hinzufügen" lists them.
TEST_F(CliTest, FolderArgumentInSearchOrder) {
  for (const std::string name : {"z.jpg", "sub/b.JPG", "sub/deeper/c.jpg", "a.jpg", "notiz.txt", "sub/x.jpeg"})
    MakeFile("tree/" + name, "kein JPEG");
  // A raw file of the folder: its sidecar is written, the file itself never.
  const std::string raw = MakeFile("tree/sub/r.NEF", "kein Raw");
  kelvane::TSearchTool search;
  search.CollectFolders = false;
  search.Start((FDir / "tree").string(), kelvane::PictureMask(true), false, true);
  std::string expected;
  for (const std::string& file : search.Files()) expected += std::string(kWriteFailed) + " JPEG header is not valid: " + file + "\n";
  ASSERT_EQ(search.Files().size(), 5u);

  TRun run = Cli({"tag", "-j", "2", "--jpeg-only", "--city", "Ulm", (FDir / "tree").string()});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, expected);
  EXPECT_EQ(run.Out, "Es wurden 5 Dateien bearbeitet: 0 geschrieben, 0 unverändert, 0 übersprungen, 5 fehlgeschlagen.\n");
  EXPECT_FALSE(fs::exists(FDir / "tree/sub/r.xmp"));

  run = Cli({"tag", "-j", "2", "--city", "Ulm", (FDir / "tree").string()});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, expected);
  EXPECT_EQ(run.Out, "Es wurden 6 Dateien bearbeitet: 1 geschrieben, 0 unverändert, 0 übersprungen, 5 fehlgeschlagen.\n");
  EXPECT_TRUE(fs::exists(FDir / "tree/sub/r.xmp"));
  EXPECT_EQ(ReadText(raw), "kein Raw");
}

// A raw file through every command: tag writes its sidecar (under the name
// --sidecar-name gives a new one), show prints the sidecar's fields, exif the
// TIFF container's tags, sidecar keeps the sidecar's fields, undo removes
// the sidecar the run made; the raw file's bytes never change.
TEST_F(CliTest, RawFilesThroughTheirSidecars) {
  kelvane_test::TRawRecipe recipe;
  const std::string raw = MakeFile("r.nef", kelvane_test::TiffRaw(recipe));
  const std::string other = MakeFile("s.orf", kelvane_test::TiffRaw({"IIRO", "OLYMPUS CORPORATION", "E-M1", "", {}}));
  const std::string before = ReadText(raw);
  TRun run = Cli({"tag", "--city", "Köln", "--copyright", "© %Y Anna", raw});
  ASSERT_EQ(run.Status, 0) << run.Err;
  ASSERT_TRUE(fs::exists(FDir / "r.xmp"));
  run = Cli({"tag", "--sidecar-name", "BILD.nef.xmp", "--city", "Bonn", other});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(fs::exists(other + ".xmp"));
  EXPECT_FALSE(fs::exists(FDir / "s.xmp"));

  run = Cli({"show", raw});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "dc:rights CopyrightNotice: © 2023 Anna\nphotoshop:City City: Köln\n");
  run = Cli({"show", "--json", raw});
  EXPECT_NE(run.Out.find("\"datasets\": [], \"sync\": \"noIptc\""), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\"values\": [\"Köln\"], \"from\": \"XMP\""), std::string::npos) << run.Out;
  run = Cli({"exif", raw});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find("main 271 2 18 NIKON CORPORATION\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("exif 36867 2 20 2023:06:14 10:20:30\n"), std::string::npos) << run.Out;

  run = Cli({"sidecar", raw});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(ReadText(FDir / "r.xmp").find("Köln"), std::string::npos);

  run = Cli({"undo"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_FALSE(fs::exists(other + ".xmp"));
  EXPECT_EQ(ReadText(raw), before);
}

// Usage errors: exit status 2, a message, nothing written.
TEST_F(CliTest, UsageErrors) {
  const std::string a = MakeFile("a.jpg", Jpeg(kOldIptc));
  const std::string before = ReadText(a);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"paint", a},
      {"tag"},
      {"tag", "--city"},
      {"tag", "--bogus", a},
      {"tag", "--date", "2024-02-30", a},
      {"tag", "--date", "24-02-01", a},
      {"tag", "--date", "2024-01-01", "--no-date", a},
      {"tag", "--overwrite", a},
      {"tag", "--output-dir", (FDir / "fehlt").string(), a},
      {"tag", "--template", (FDir / "fehlt.jpg").string(), a},
      {"tag", "-j", "0", a},
      {"show"},
      // Values that are no UTF-8 (a Latin-1 terminal) and dates from the
      // "no date" day back.
      {"tag", "--city", "K\xF6ln", a},
      {"tag", "--keyword", "Dom", "--keyword", "K\xF6ln", a},
      {"tag", "--byline", "J\xFCrgen=Fotograf", a},
      {"tag", "--caption", "\xC3", a},
      {"tag", "--date", "1899-12-30", a},
      {"tag", "--date", "1899-12-31", a},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    SCOPED_TRACE(joined);
    const TRun run = Cli(args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err, "");
    EXPECT_EQ(run.Out.find("bearbeitet"), std::string::npos);
  }
  EXPECT_EQ(ReadText(a), before);
  // In German, the option named.
  EXPECT_NE(Cli({"tag", "--city", "K\xF6ln", a}).Err.find("--city"), std::string::npos);
  EXPECT_EQ(Cli({"tag", "--bogus", a}).Err, "Nicht erwartet: --bogus.\nMehr dazu mit --help.\n");
  EXPECT_EQ(Cli({}).Err, "Ein Befehl fehlt (show, exif, xmp, tag, sidecar, undo oder recover).\nMehr dazu mit --help.\n");
  EXPECT_EQ(Cli({"tag", "--output-dir", (FDir / "fehlt").string(), a}).Err,
            "--output-dir: Ordner nicht gefunden: " + (FDir / "fehlt").string() + "\nMehr dazu mit --help.\n");
  EXPECT_EQ(Cli({"tag", "--city"}).Err, "Zu --city fehlt ein Wert oder es sind zu viele.\nMehr dazu mit --help.\n");
  EXPECT_NE(Cli({"tag", "--date", "1899-12-30", a}).Err.find("1900-01-01"), std::string::npos);
}

// Paths are used exactly as given: a folder or output folder whose name
// starts or ends with a blank is that folder, and a name that does not exist
// is a failure of its own.
TEST_F(CliTest, PathsAreTakenAsGiven) {
  const std::string a = MakeFile("ziel /a.jpg", Jpeg(kOldIptc));
  fs::create_directory(FDir / " aus");
  fs::create_directory(FDir / "aus");
  const TRun folder = Cli({"tag", "--city", "Ulm", (FDir / "ziel ").string()});
  EXPECT_EQ(folder.Status, 0) << folder.Err;
  EXPECT_NE(ReadText(a).find("Ulm"), std::string::npos);

  const std::string missing = (FDir / "ziel").string();
  const TRun gone = Cli({"tag", "--city", "Ulm", missing});
  EXPECT_EQ(gone.Status, 1);
  EXPECT_EQ(gone.Out, "Es wurde 1 Datei bearbeitet: 0 geschrieben, 0 unverändert, 0 übersprungen, 1 fehlgeschlagen.\n");
  EXPECT_EQ(gone.Err, std::string(kWriteFailed) + " Datei " + missing + " kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden: " +
                          missing + "\n");

  const TRun copy = Cli({"tag", "--city", "Bonn", "--output-dir", (FDir / " aus").string(), a});
  EXPECT_EQ(copy.Status, 0) << copy.Err;
  EXPECT_TRUE(fs::exists(FDir / " aus" / "a.jpg"));
  EXPECT_TRUE(fs::is_empty(FDir / "aus"));
}

// A value longer than IIM allows is written whole, with one warning per
// field on stderr.
TEST_F(CliTest, OverlongValuesAreWrittenWithAWarning) {
  REQUIRE_EXIFTOOL();
  const std::string a = MakeFile("a.jpg", Jpeg(""));
  const std::string city = "Sankt Peter-Ording an der Nordsee";  // 33 bytes
  const TRun run = Cli({"tag", "--city", city, "--keyword", std::string(65, 'k'), "--keyword", std::string(80, 'k'),
                        "--headline", std::string(256, 'h'), a});
  EXPECT_EQ(run.Status, 0) << run.Err;
  const std::string tail = ". Programme, die sich an die Grenzen von IPTC halten, kürzen den Wert.\n";
  EXPECT_EQ(run.Err, "Warnung: Aufnahmeort (City, 2:90): 33 Bytes, IPTC erlaubt 32" + tail +
                         "Warnung: Schlagwort (Keywords, 2:25): 80 Bytes, IPTC erlaubt 64" + tail);
  const TTags tags = Exiftool({a}).at(0);
  EXPECT_EQ(tags.at("City"), V{city});
  EXPECT_EQ(tags.at("Keywords").at(1), std::string(80, 'k'));
}

// show lists the datasets of every IPTC block, numbers as numbers and binary
// data by its size.
TEST_F(CliTest, ShowListsEveryIptcBlock) {
  std::string jpeg = Jpeg(Dataset(2, 0, std::string("\x00\x04", 2)) + Dataset(2, 110, "eins") +
                          Dataset(2, 201, std::string("\x00\xC8", 2)) + Dataset(2, 202, "\xFF\xD8\xFF\xD9"));
  // A second IPTC block appended to the resource list of the APP13 segment.
  const std::string iim = Dataset(2, 0, std::string("\x00\x02", 2)) + Dataset(2, 80, "zwei");
  const std::string block = "8BIM" + Be16(0x0404) + std::string(2, '\0') + Be32(iim.size()) + iim + "\0";
  const std::size_t app13 = jpeg.find("\xFF\xED");
  const std::size_t length = static_cast<unsigned char>(jpeg[app13 + 2]) << 8 | static_cast<unsigned char>(jpeg[app13 + 3]);
  jpeg.insert(app13 + 2 + length, block);
  jpeg.replace(app13 + 2, 2, Be16(length + block.size()));
  const TRun run = Cli({"show", MakeFile("zwei.jpg", jpeg)});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "2:0 Record Version: 4\n2:110 Credit: eins\n2:201 ObjectData Preview File Format Version: 200\n"
                     "2:202 ObjectData Preview Data: (4 Bytes Binärdaten)\n2:80 By-line: zwei\n");
}

// --help explains every option of the tag command with an example.
TEST_F(CliTest, HelpExplainsEveryOption) {
  const TRun top = Cli({"--help"});
  EXPECT_EQ(top.Status, 0);
  EXPECT_NE(top.Out.find("Beispiele:"), std::string::npos);
  const TRun tag = Cli({"tag", "--help"});
  EXPECT_EQ(tag.Status, 0);
  // The option's entry: its line ("  --city TEXT   Aufnahmeort ..., z. B. --city Köln") and
  // the lines continuing it.
  const auto lineOf = [&](const std::string& option) {
    std::string entry;
    std::size_t start = 0;
    for (std::size_t end; (end = tag.Out.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = tag.Out.substr(start, end - start);
      const auto first = line.find_first_not_of(' ');
      const bool opens = first != std::string::npos && first > 0 && line[first] == '-';
      if (opens && !entry.empty()) break;
      if (opens && (line.compare(first, option.size() + 1, option + " ") == 0 ||
                    line.compare(first, option.size() + 3, "-j," + option) == 0))
        entry = line;
      else if (!entry.empty())
        entry += line;
    }
    return entry;
  };
  for (const std::string option : {"--byline", "--copyright", "--city", "--country", "--state", "--sublocation",
                                   "--date", "--source", "--credit", "--keyword", "--contact", "--headline",
                                   "--caption", "--template", "--all", "--output-dir", "--jobs"}) {
    EXPECT_NE(lineOf(option).find("z. B."), std::string::npos) << option << ": " << lineOf(option);
  }
  for (const std::string option : {"--no-date", "--overwrite"}) EXPECT_NE(lineOf(option), "") << option;
  // Options that go only with, or never with, another say so in German at the
  // end of their description, which stays on the option's own line.
  EXPECT_NE(tag.Out.find("  --no-date                   Aufnahmedatum entfernen; nicht mit --date\n"), std::string::npos);
  EXPECT_NE(tag.Out.find("Ausgabeordner überschreiben; nur mit --output-dir\n"), std::string::npos);
  EXPECT_EQ(tag.Out.find("Excludes"), std::string::npos);
  EXPECT_EQ(tag.Out.find("Needs"), std::string::npos);
}

// show: one line per dataset as plain text; --json with the texts decoded and
// escaped; a file without IPTC gives an empty list; a failure exit status 1.
TEST_F(CliTest, ShowPlainAndJson) {
  const std::string tagged = MakeFile("bild \"1\".jpg", Jpeg(""));
  ASSERT_EQ(Cli({"tag", "--caption", "Zitat \"x\"\\y\tz\nzweite Zeile", "--keyword", "Grüße", "--keyword",
                 std::string("Steuer\x01zeichen"), tagged})
                .Status,
            0);
  const std::string legacy = MakeFile("alt.jpg", Jpeg(Dataset(2, 0, std::string("\x00\x02", 2)) + Dataset(2, 90, "K\xF6ln")));
  const std::string plain = MakeFile("ohne.jpg", Jpeg(""));

  const TRun text = Cli({"show", legacy});
  EXPECT_EQ(text.Status, 0);
  EXPECT_EQ(text.Out, "2:0 Record Version: 2\n2:90 City: Köln\n");  // undeclared Windows-1252 read as the window reads it

  const TRun json = Cli({"show", "--json", tagged, legacy, plain});
  EXPECT_EQ(json.Status, 0) << json.Err;
  std::vector<TJson> objects;
  std::size_t start = 0;
  for (std::size_t end; (end = json.Out.find('\n', start)) != std::string::npos; start = end + 1)
    objects.push_back(TJsonReader::Parse(json.Out.substr(start, end - start)));  // one object per line
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0].Members.at(0).second.Text, tagged);
  std::map<std::string, std::vector<std::string>> datasets;
  for (const TJson& d : objects[0].Members.at(1).second.Items) datasets[d.Members.at(0).second.Text].push_back(d.Members.at(1).second.Text);
  EXPECT_EQ(datasets["2:120"], V{"Zitat \"x\"\\y\tz\nzweite Zeile"});
  EXPECT_EQ(datasets["2:25"], (V{"Grüße", "Steuer\x01zeichen"}));
  EXPECT_EQ(datasets["1:90"], V{"\x1B%G"});
  EXPECT_EQ(objects[1].Members.at(1).second.Items.at(0).Members.at(1).second.Text, "2");  // binary number as decimal
  EXPECT_EQ(objects[2].Members.at(1).second.Kind, TJson::jkArray);
  EXPECT_TRUE(objects[2].Members.at(1).second.Items.empty());
  // Beside the datasets, each field as MWG readers show it.
  const std::string noIptc = "{\"file\": \"" + plain + "\", \"datasets\": [], \"sync\": \"noIptc\", \"fields\": [";
  EXPECT_TRUE(json.Out.substr(json.Out.rfind("{\"file\"")).starts_with(noIptc)) << json.Out;
  EXPECT_NE(json.Out.find("{\"field\": \"Keywords\", \"dataset\": \"2:25\", \"xmp\": \"dc:subject\", \"values\": "
                          "[\"Grüße\", \"Steuer\\u0001zeichen\"], \"from\": \"IPTC\"}"),
            std::string::npos)
      << json.Out;

  const TRun bad = Cli({"show", "--json", MakeFile("kaputt.jpg", "nein"), plain});
  EXPECT_EQ(bad.Status, 1);
  EXPECT_NE(bad.Err.find("kaputt.jpg"), std::string::npos);
  EXPECT_TRUE(bad.Out.starts_with(noIptc)) << bad.Out;
  EXPECT_EQ(std::count(bad.Out.begin(), bad.Out.end(), '\n'), 1);
}

// The progress bar goes to stderr only when it is a terminal, for the
// tagging run and the sidecar run.
TEST_F(CliTest, ProgressBarOnlyOnATerminal) {
  const std::string a = MakeFile("a.jpg", Jpeg(""));
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"tag", "--city", "Ulm", a}, std::vector<std::string>{"sidecar", a}}) {
    SCOPED_TRACE(command[0]);
    const TRun piped = Cli(command);
    EXPECT_EQ(piped.Status, 0);
    EXPECT_EQ(piped.Err, "");

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo terminal";
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    const TRun terminal = Cli(command, slave);
    ::close(slave);
    std::string screen;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    EXPECT_EQ(terminal.Status, 0);
    EXPECT_NE(screen.find("1/1"), std::string::npos) << screen;
    EXPECT_NE(screen.find('\r'), std::string::npos);
  }
}

// ------------------------------------------------------------ bad folders

namespace {

// Runs kelvane-cli like Spawn, but as the given user (when set) and killed
// after timeoutSeconds (status 128 + SIGALRM), so that a hang fails the test.
TRun SpawnLimited(const std::vector<std::string>& args, const fs::path& scratch, std::optional<uid_t> user,
                  unsigned timeoutSeconds = 20) {
  const std::string outFile = (scratch / "stdout").string(), errFile = (scratch / "stderr").string();
  const std::string program = KELVANE_CLI;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) ::_exit(125);
    ::alarm(timeoutSeconds);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  TRun run;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Out = ReadText(outFile);
  run.Err = ReadText(errFile);
  return run;
}

}  // namespace

// A folder of bad entries among good files: garbage, an empty file, a folder
// named x.jpg (searched as the folder it is, so the good file in it is
// written), a file nobody may read, a loop of two symbolic links, and a link
// to the folder's parent, which the search does not follow. tag reports each
// bad file on stderr in search order and exits 1 after writing the good
// ones; the bad ones stay byte for byte, and nothing is left behind. Root
// reads any file, so as root the run is made as "nobody" (65534), who owns
// everything but the unreadable file.
TEST_F(CliTest, BadFolderReportsEachBadFile) {
  const fs::path dir = FDir / "bad";
  const std::string good1 = MakeFile("bad/gut1.jpg", Jpeg(kOldIptc, 1));
  const std::string good2 = MakeFile("bad/gut2.jpg", Jpeg("", 2));
  const std::string inner = MakeFile("bad/x.jpg/innen.jpg", Jpeg("", 3));
  std::string noise(4096, '\0');
  std::mt19937 random(8);
  for (char& c : noise) c = static_cast<char>(random());
  noise[0] = '\x12';  // not even the JPEG start marker
  const std::string garbage = MakeFile("bad/muell.jpg", noise);
  const std::string empty = MakeFile("bad/leer.jpg", "");
  const std::string unreadable = MakeFile("bad/gesperrt.jpg", Jpeg("", 4));
  const std::string loopA = (dir / "a.jpg").string(), loopB = (dir / "b.jpg").string();
  fs::create_symlink("b.jpg", loopA);
  fs::create_symlink("a.jpg", loopB);
  fs::create_directory_symlink("..", dir / "hoch");

  std::optional<uid_t> user;
  if (::geteuid() == 0) {
    user = 65534;
    for (const fs::path& p : {dir, dir / "x.jpg", fs::path(good1), fs::path(good2), fs::path(inner), fs::path(garbage),
                              fs::path(empty)})
      ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
  }
  ::chmod(unreadable.c_str(), 0);
  ::chmod(FScratch.Path().c_str(), 0777);

  const std::map<std::string, std::string> before{{garbage, ReadText(garbage)}, {empty, ""}, {unreadable, Jpeg("", 4)}};
  const std::set<std::string> names = NamesIn(dir);
  const auto reason = [](const std::string& file) -> std::string {
    const std::string open = "Datei " + file + " kann nicht geöffnet werden. ";
    if (file.ends_with("muell.jpg")) return "JPEG header is not valid";
    if (file.ends_with("leer.jpg")) return "Stream-Lesefehler";
    if (file.ends_with("gesperrt.jpg")) return open + "Keine Berechtigung";
    if (file.ends_with("/a.jpg") || file.ends_with("/b.jpg")) return open + "Zu viele Ebenen symbolischer Verknüpfungen";
    return "";
  };
  kelvane::TSearchTool search;
  search.CollectFolders = false;
  search.Start(dir.string(), "*.jpg", false, true);
  std::string expected;
  for (const std::string& file : search.Files())
    if (!reason(file).empty()) expected += std::string(kWriteFailed) + " " + reason(file) + ": " + file + "\n";
  ASSERT_EQ(search.Files().size(), 8u);  // the three good files, the five bad ones, not x.jpg itself

  const TRun run = SpawnLimited({"tag", "-j", "2", "--city", "Ulm", dir.string()}, FScratch.Path(), user);
  if (run.Status == 125) GTEST_SKIP() << "cannot become nobody";
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(run.Out, "Es wurden 8 Dateien bearbeitet: 3 geschrieben, 0 unverändert, 0 übersprungen, 5 fehlgeschlagen.\n");
  EXPECT_EQ(run.Err, expected);
  EXPECT_EQ(NamesIn(dir), names);
  EXPECT_EQ(NamesIn(dir / "x.jpg"), std::set<std::string>{"innen.jpg"});
  const TRun shown = SpawnLimited({"show", good1, good2, inner}, FScratch.Path(), std::nullopt);
  EXPECT_EQ(shown.Status, 0) << shown.Err;
  EXPECT_EQ(shown.Out.find("======== " + good1 + "\n"), 0u) << shown.Out;
  std::size_t cities = 0;
  for (std::size_t at = 0; (at = shown.Out.find("2:90 City: Ulm\n", at)) != std::string::npos; ++at) ++cities;
  EXPECT_EQ(cities, 3u) << shown.Out;
  EXPECT_EQ(ImageData(ReadText(good1)), ImageData(Jpeg(kOldIptc, 1)));

  // show takes folders as tag does: the good files are shown, each bad one
  // gets its line, in search order; so does a folder named like a picture.
  const TRun folder = SpawnLimited({"show", dir.string()}, FScratch.Path(), user);
  EXPECT_EQ(folder.Status, 1);
  std::string expectedShow;
  for (const std::string& file : search.Files())
    if (!reason(file).empty()) expectedShow += file + ": " + reason(file) + "\n";
  EXPECT_EQ(folder.Err, expectedShow);
  cities = 0;
  for (std::size_t at = 0; (at = folder.Out.find("2:90 City: Ulm\n", at)) != std::string::npos; ++at) ++cities;
  EXPECT_EQ(cities, 3u) << folder.Out;
  const TRun files = SpawnLimited({"show", good2, garbage, empty, (dir / "x.jpg").string(), unreadable, loopA},
                                  FScratch.Path(), user);
  EXPECT_EQ(files.Status, 1);
  EXPECT_EQ(files.Out, "======== " + good2 + "\n2:0 Record Version: 4\n2:90 City: Ulm\n======== " + inner +
                           "\n2:0 Record Version: 4\n2:90 City: Ulm\n")
      << files.Out;
  expectedShow.clear();
  for (const std::string& file : {garbage, empty, unreadable, loopA}) expectedShow += file + ": " + reason(file) + "\n";
  EXPECT_EQ(files.Err, expectedShow);
  ::chmod(unreadable.c_str(), 0644);  // for this process, when it is no root
  for (const auto& [file, bytes] : before) EXPECT_EQ(ReadText(file), bytes) << file;
}

// A pipe, a device or a socket named like a picture is reported as a file
// that is not one, in a folder or named directly, and never waited on.
TEST_F(CliTest, PipesAndDevicesAreReportedNotWaitedFor) {
  const std::string good = MakeFile("ordner/gut.jpg", Jpeg(""));
  const std::string pipe = (FDir / "ordner/pipe.jpg").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const std::string notRegular = " kann nicht geöffnet werden. Not a regular file";

  const TRun tag = SpawnLimited({"tag", "--city", "Ulm", (FDir / "ordner").string(), "/dev/null"}, FScratch.Path(),
                                std::nullopt, 10);
  EXPECT_EQ(tag.Status, 1) << tag.Err;
  EXPECT_EQ(tag.Err, std::string(kWriteFailed) + " Datei " + pipe + notRegular + ": " + pipe + "\n" + kWriteFailed +
                         " Datei /dev/null" + notRegular + ": /dev/null\n");
  EXPECT_NE(ReadText(good).find("Ulm"), std::string::npos);

  const TRun show = SpawnLimited({"show", pipe, good}, FScratch.Path(), std::nullopt, 10);
  EXPECT_EQ(show.Status, 1);
  EXPECT_EQ(show.Err, pipe + ": Datei " + pipe + notRegular + "\n");
  EXPECT_NE(show.Out.find("2:90 City: Ulm"), std::string::npos);
}

// ------------------------------------------------------- preview and undo

namespace {

// The datasets of each file as show --json reads them: "tag" -> texts.
std::map<std::string, V> ShowDatasets(const std::string& json) {
  std::map<std::string, V> out;
  const TJson parsed = TJsonReader::Parse(json);
  for (const TJson& d : parsed.Members.at(1).second.Items)
    out[d.Members.at(0).second.Text].push_back(d.Members.at(1).second.Text);
  return out;
}

}  // namespace

// The preview names exactly the fields that the run then changes in each
// file, and writes nothing.
TEST_F(CliTest, PreviewListsWhatTheRunChanges) {
  const std::vector<std::string> files = {
      MakeFile("set/alt.jpg", Jpeg(kOldIptc, 1)),
      MakeFile("set/neu.jpg", Jpeg("", 2)),
      // Holds every value the run writes already.
      MakeFile("set/gleich.jpg", Jpeg(Dataset(1, 90, "\x1B%G") + Dataset(2, 0, std::string("\x00\x04", 2)) +
                                          Dataset(2, 25, "Köln") + Dataset(2, 80, "Anna Berg") + Dataset(2, 90, "Ulm"),
                                      3)),
      MakeFile("set/kaputt.jpg", "kein JPEG"),
  };
  const fs::path corpus = KELVANE_CORPUS_DIR;
  std::vector<std::string> all = files;
  for (const char* name : {"IPTC.jpg", "Reagan.jpg", "exiv2-bug501.jpg", "DSC_3079.jpg", "PhotoMechanic.jpg"})
    if (fs::exists(corpus / name)) all.push_back(MakeFile(std::string("set/") + name, ReadText(corpus / name)));
  std::map<std::string, std::string> before;
  for (const std::string& file : all) before[file] = ReadText(file);
  const std::vector<std::string> fields = {"--city", "Ulm", "--keyword", "Köln", "--headline", "", "--byline", "Anna Berg"};

  std::vector<std::string> args = {"tag", "--dry-run", "--json"};
  args.insert(args.end(), fields.begin(), fields.end());
  args.push_back((FDir / "set").string());
  const TRun preview = Cli(args);
  EXPECT_EQ(preview.Status, 1);  // the broken file is reported
  for (const std::string& file : all) EXPECT_EQ(ReadText(file), before[file]) << file;
  std::map<std::string, std::set<std::string>> previewed;  // file -> datasets it changes
  std::size_t start = 0;
  std::string summary;
  for (std::size_t end; (end = preview.Out.find('\n', start)) != std::string::npos; start = end + 1) {
    const TJson line = TJsonReader::Parse(preview.Out.substr(start, end - start));
    if (line.Members.at(0).first == "summary") {
      summary = preview.Out.substr(start, end - start);
      continue;
    }
    const std::string file = line.Members.at(0).second.Text;
    auto& sets = previewed[file];
    for (const auto& [key, value] : line.Members)
      if (key == "changes")
        for (const TJson& change : value.Items)
          if (change.Members.at(2).second.Text == "IPTC") sets.insert(change.Members.at(1).second.Text);
  }
  EXPECT_TRUE(previewed.contains(files[3]));
  EXPECT_FALSE(previewed.contains(files[2])) << "a file the run leaves as it is is counted, not listed";
  EXPECT_NE(summary.find("\"unchanged\": 1"), std::string::npos) << summary;

  // The run, and what it changed, dataset by dataset.
  std::map<std::string, std::map<std::string, V>> was;
  for (const std::string& file : all)
    if (file != files[3]) was[file] = ShowDatasets(Cli({"show", "--json", file}).Out);
  args = {"tag"};
  args.insert(args.end(), fields.begin(), fields.end());
  args.push_back((FDir / "set").string());
  EXPECT_EQ(Cli(args).Status, 1);
  for (const auto& [file, old] : was) {
    SCOPED_TRACE(file);
    const std::map<std::string, V> now = ShowDatasets(Cli({"show", "--json", file}).Out);
    std::set<std::string> changed;
    for (const std::string tag : {"2:80", "2:85", "2:116", "2:90", "2:101", "2:95", "2:92", "2:55", "2:115", "2:110",
                                  "2:25", "2:118", "2:105", "2:120", "1:90", "2:0"}) {
      const auto value = [&](const std::map<std::string, V>& m) { return m.contains(tag) ? m.at(tag) : V{}; };
      // By-line and title are one field.
      if (value(old) != value(now)) changed.insert(tag == "2:85" ? "2:80" : tag);
    }
    EXPECT_EQ(previewed[file], changed);
  }
}

// Undo after a run in place: every file as it was, byte for byte; a file
// edited since is left alone and named; the journal then goes.
TEST_F(CliTest, UndoPutsBackWhatTheRunChanged) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i)
    files.push_back(MakeFile("set/bild" + std::to_string(i) + ".jpg", Jpeg(i % 2 ? kOldIptc : "", static_cast<unsigned>(i))));
  const fs::path corpus = KELVANE_CORPUS_DIR;
  for (const char* name : {"IPTC.jpg", "iptc-psAPP13s-wIPTCs-psAPP13s-wIPTCs.jpg", "exiv2-bug501.jpg"})
    if (fs::exists(corpus / name)) files.push_back(MakeFile(std::string("set/") + name, ReadText(corpus / name)));
  std::map<std::string, std::string> before;
  for (const std::string& file : files) before[file] = ReadText(file);

  ASSERT_EQ(Cli({"tag", "--city", "Zürich", "--keyword", "Dom", (FDir / "set").string()}).Status, 0);
  for (const std::string& file : files) EXPECT_NE(ReadText(file), before[file]) << file;
  const TRun list = Cli({"undo", "--list"});
  EXPECT_EQ(list.Out.rfind("Lauf 1  ", 0), 0u) << list.Out;
  EXPECT_NE(list.Out.find(std::to_string(files.size()) + " Dateien  am Ort"), std::string::npos) << list.Out;
  const fs::path journal = fs::path(DataFolder()) / "journal" / "run-000001.kvj";
  ASSERT_TRUE(fs::exists(journal));
  EXPECT_EQ(fs::status(journal).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const std::string edited = files[1];
  const std::string mine = ReadText(edited) + "nachher";
  MakeFile("set/bild1.jpg", mine);
  const TRun undo = Cli({"undo"});
  EXPECT_EQ(undo.Status, 1);
  EXPECT_EQ(undo.Err, "Seit dem Lauf geändert, nicht angetastet: " + edited + "\n");
  EXPECT_NE(undo.Out.find(std::to_string(files.size() - 1) + " Dateien wiederhergestellt"), std::string::npos)
      << undo.Out;
  for (const std::string& file : files) {
    if (file == edited) EXPECT_EQ(ReadText(file), mine);
    else EXPECT_EQ(ReadText(file), before[file]) << file;
  }
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(Cli({"undo"}).Err, "Es gibt keinen Lauf, der rückgängig gemacht werden kann.\n");
}

// Runs undone one after the other, newest first, give back the files as they
// were before the first, even where both runs wrote the same file. A run
// that changed nothing is no run to undo, and a number once given is never
// given again.
TEST_F(CliTest, RunsAreUndoneOneAfterTheOther) {
  const std::string a = MakeFile("set/a.jpg", Jpeg(kOldIptc, 1)), b = MakeFile("set/b.jpg", Jpeg("", 2));
  const std::string aBefore = ReadText(a), bBefore = ReadText(b);
  ASSERT_EQ(Cli({"tag", "--city", "Ulm", a, b}).Status, 0);
  const std::string aAfterFirst = ReadText(a);
  ASSERT_EQ(Cli({"tag", "--city", "Bonn", a}).Status, 0);
  ASSERT_EQ(Cli({"tag", "--city", "Bonn", a}).Status, 0);  // nothing left to change
  const TRun list = Cli({"undo", "--list"});
  EXPECT_EQ(list.Out.rfind("Lauf 2  ", 0), 0u) << list.Out;
  EXPECT_EQ(std::count(list.Out.begin(), list.Out.end(), '\n'), 2) << list.Out;

  TRun undo = Cli({"undo"});
  EXPECT_EQ(undo.Status, 0) << undo.Err;
  EXPECT_EQ(undo.Out, "Lauf 2 rückgängig gemacht: 1 Datei wiederhergestellt, 0 Kopien entfernt, 0 seitdem geändert, "
                      "0 fehlgeschlagen.\n");
  EXPECT_EQ(ReadText(a), aAfterFirst);
  undo = Cli({"undo"});
  EXPECT_EQ(undo.Status, 0) << undo.Err;
  EXPECT_EQ(ReadText(a), aBefore);
  EXPECT_EQ(ReadText(b), bBefore);

  ASSERT_EQ(Cli({"tag", "--city", "Hof", a}).Status, 0);
  EXPECT_EQ(Cli({"undo", "--list"}).Out.rfind("Lauf 3  ", 0), 0u);
  EXPECT_EQ(Cli({"undo", "--run", "2"}).Err, "Es gibt kein Journal für den Lauf 2.\n");
}

// Undo of a run into an output folder removes the copies it made and puts
// back, whole, a file there that it replaced.
TEST_F(CliTest, UndoOfCopiesRemovesThem) {
  const std::string a = MakeFile("in/a.jpg", Jpeg(kOldIptc, 1)), b = MakeFile("in/b.jpg", Jpeg("", 2));
  const std::string out = (FDir / "out").string();
  const std::string existing = MakeFile("out/b.jpg", "eine Datei, die vorher da war");
  ASSERT_EQ(Cli({"tag", "--city", "Ulm", "--output-dir", out, "--overwrite", a, b}).Status, 0);
  EXPECT_TRUE(fs::exists(out + "/a.jpg"));
  EXPECT_EQ(Cli({"undo", "--list"}).Out.find("Kopien in " + out) != std::string::npos, true);
  const TRun undo = Cli({"undo"});
  EXPECT_EQ(undo.Status, 0) << undo.Err;
  EXPECT_FALSE(fs::exists(out + "/a.jpg"));
  EXPECT_EQ(ReadText(existing), "eine Datei, die vorher da war");
  EXPECT_EQ(NamesIn(out), std::set<std::string>{"b.jpg"});
}

// A run killed half-way is undone for the files it wrote; the others were
// never touched.
TEST_F(CliTest, KilledRunIsUndoneForWhatItDid) {
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) files.push_back(MakeFile("set/bild" + std::to_string(100 + i) + ".jpg", Jpeg(kOldIptc, static_cast<unsigned>(i))));
  std::map<std::string, std::string> before;
  for (const std::string& file : files) before[file] = ReadText(file);
  const fs::path journal = fs::path(DataFolder()) / "journal" / "run-000001.kvj";

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(KELVANE_CLI, KELVANE_CLI, "tag", "-j", "1", "--city", "Ulm", (FDir / "set").c_str(), nullptr);
    ::_exit(127);
  }
  // Killed once a few files are in the journal.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code ec;
  const auto journalSize = [&] {
    const auto size = fs::file_size(journal, ec);
    return ec ? 0 : size;
  };
  while (std::chrono::steady_clock::now() < deadline && journalSize() < 3000)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  int changed = 0;
  for (const std::string& file : files) changed += ReadText(file) != before[file];
  EXPECT_GT(changed, 0);

  const TRun undo = Cli({"undo"});
  EXPECT_EQ(undo.Status, 0) << undo.Err;
  for (const std::string& file : files) EXPECT_EQ(ReadText(file), before[file]) << file;
  EXPECT_EQ(NamesIn(FDir / "set").size(), files.size());  // no temporary file left
}

// A journal that is damaged, or from another version, is refused and
// changes nothing; the newest ten are kept.
TEST_F(CliTest, DamagedJournalsAreRefusedAndTenAreKept) {
  const std::string a = MakeFile("a.jpg", Jpeg(kOldIptc));
  for (int i = 0; i < 12; ++i)
    ASSERT_EQ(Cli({"tag", "--city", "Ort " + std::to_string(i), a}).Status, 0);
  const fs::path folder = fs::path(DataFolder()) / "journal";
  std::set<std::string> expected;
  for (int i = 3; i <= 12; ++i) expected.insert(zelk::Format("run-%06d.kvj", i));
  EXPECT_EQ(NamesIn(folder), expected);
  EXPECT_EQ(Cli({"undo", "--list"}).Out.rfind("Lauf 12  ", 0), 0u);

  const std::string after = ReadText(a);
  const fs::path newest = folder / "run-000012.kvj";
  std::string journal = ReadText(newest);
  journal[journal.size() / 2] ^= 0x55;
  WriteFileBytes(newest, FileBytes(journal.begin(), journal.end()));
  const TRun damaged = Cli({"undo"});
  EXPECT_EQ(damaged.Status, 1);
  EXPECT_EQ(damaged.Err, "Das Journal " + newest.string() + " ist beschädigt und wird nicht verwendet.\n");
  EXPECT_EQ(ReadText(a), after);
  EXPECT_TRUE(fs::exists(newest));

  journal = ReadText(folder / "run-000011.kvj");
  journal[16] = 9;  // the version after the identifying text
  WriteFileBytes(folder / "run-000011.kvj", FileBytes(journal.begin(), journal.end()));
  EXPECT_NE(Cli({"undo", "--run", "11"}).Err.find("anderen Version"), std::string::npos);
  EXPECT_EQ(ReadText(a), after);
}

namespace {

// The peak memory (kB) of kelvane-cli run with args, and its exit status.
std::pair<long, int> PeakMemory(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(KELVANE_CLI)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(KELVANE_CLI, argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return {usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string WithByteFlipped(std::string text, std::size_t at) {
  text[at] = static_cast<char>(text[at] ^ 0x01);
  return text;
}

}  // namespace

// Undo leaves a copy alone that was edited after the run although the edit
// kept its size and its IPTC data (a pixel retouched in place): it names
// it, does not remove it, does not put the old target back over it, and
// exits 1.
TEST_F(CliTest, UndoLeavesEditedCopiesAlone) {
  const std::string a = MakeFile("in/a.jpg", Jpeg(kOldIptc, 1)), b = MakeFile("in/b.jpg", Jpeg("", 2));
  const std::string out = (FDir / "out").string();
  MakeFile("out/b.jpg", "eine Datei, die vorher da war");
  ASSERT_EQ(Cli({"tag", "--city", "Ulm", "--output-dir", out, "--overwrite", a, b}).Status, 0);
  const std::string copyA = out + "/a.jpg", copyB = out + "/b.jpg";
  const std::string editedA = WithByteFlipped(ReadText(copyA), ReadText(copyA).size() - 100);
  const std::string editedB = WithByteFlipped(ReadText(copyB), ReadText(copyB).size() - 100);
  MakeFile("out/a.jpg", editedA);
  MakeFile("out/b.jpg", editedB);
  const TRun undo = Cli({"undo"});
  EXPECT_EQ(undo.Status, 1);
  EXPECT_NE(undo.Err.find("Seit dem Lauf geändert, nicht angetastet: " + copyA + "\n"), std::string::npos) << undo.Err;
  EXPECT_NE(undo.Err.find("Seit dem Lauf geändert, nicht angetastet: " + copyB + "\n"), std::string::npos) << undo.Err;
  EXPECT_EQ(ReadText(copyA), editedA);
  EXPECT_EQ(ReadText(copyB), editedB);
}

// No write goes through a symbolic link: a sidecar whose name is a link to
// a picture, a copy's target that is a link out of the output folder (with
// --overwrite). Each is refused with a message naming the link, and what the
// link points to stays as it was. Undo does not follow a link that took the
// place of a picture the run wrote.
TEST_F(CliTest, LinksAreNeitherWrittenThroughNorFollowed) {
  const std::string picture = MakeFile("pics/b.jpg", Jpeg(kOldIptc, 1));
  const std::string image = MakeFile("shared/a.jpg", Jpeg("", 2));
  fs::create_symlink("../pics/b.jpg", FDir / "shared/a.xmp");
  const std::string linkMessage = " ist eine symbolische Verknüpfung; Kelvane schreibt nicht durch Verknüpfungen.";
  TRun run = Cli({"sidecar", image});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("Die Datei " + (FDir / "shared/a.xmp").string() + linkMessage), std::string::npos) << run.Err;
  EXPECT_EQ(ReadText(picture), Jpeg(kOldIptc, 1));

  const std::string source = MakeFile("in/c.jpg", Jpeg(kOldIptc, 3));
  const std::string outside = MakeFile("draussen.jpg", "gehört nicht in den Ordner");
  fs::create_directories(FDir / "out");
  fs::create_symlink("../draussen.jpg", FDir / "out/c.jpg");
  run = Cli({"tag", "--city", "Ulm", "--output-dir", (FDir / "out").string(), "--overwrite", source});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("Die Datei " + (FDir / "out/c.jpg").string() + linkMessage), std::string::npos) << run.Err;
  EXPECT_EQ(ReadText(outside), "gehört nicht in den Ordner");
  EXPECT_TRUE(fs::is_symlink(FDir / "out/c.jpg"));
  // The preview says the same.
  run = Cli({"tag", "--dry-run", "--city", "Ulm", "--output-dir", (FDir / "out").string(), "--overwrite", source});
  EXPECT_NE(run.Out.find(linkMessage), std::string::npos) << run.Out;

  const std::string tagged = MakeFile("set/x.jpg", Jpeg(kOldIptc, 4));
  ASSERT_EQ(Cli({"tag", "--city", "Bonn", tagged}).Status, 0);
  const std::string kept = MakeFile("woanders/kopie.jpg", ReadText(tagged));
  fs::remove(tagged);
  fs::create_symlink(kept, tagged);
  const TRun undo = Cli({"undo"});
  EXPECT_EQ(undo.Status, 1);
  EXPECT_EQ(undo.Err.find("Seit dem Lauf geändert, nicht angetastet: " + tagged), 0u) << undo.Err;
  EXPECT_TRUE(fs::is_symlink(tagged));
  EXPECT_NE(ReadText(kept), Jpeg(kOldIptc, 4));
}

// Stray bytes between IPTC datasets, as old writers leave them, do not cost
// the datasets after them: exiv2-bug444.jpg keeps its caption through a
// run, whose preview removes nothing. Bytes that are no dataset and have
// none after them fail the picture, which stays as it was.
TEST_F(CliTest, StrayBytesBetweenDatasetsSurviveARun) {
  const fs::path corpus = KELVANE_CORPUS_DIR;
  if (fs::exists(corpus / "exiv2-bug444.jpg")) {
    const std::string file = MakeFile("bug444.jpg", ReadText(corpus / "exiv2-bug444.jpg"));
    const TRun preview = Cli({"tag", "--dry-run", "--city", "Bonn", file});
    EXPECT_EQ(preview.Out.find("(entfernt)"), std::string::npos) << preview.Out;
    ASSERT_EQ(Cli({"tag", "--city", "Bonn", file}).Status, 0);
    // Its declared character set is none Kelvane reads: exiv2 shows the datasets.
    const TRun exiv2 = Spawn("exiv2", {"-pi", file}, FScratch.Path());
    for (const char* value : {"Witty caption here", "portrait", "Bonn"})
      EXPECT_NE(exiv2.Out.find(value), std::string::npos) << exiv2.Out;
  }
  const std::string bad = MakeFile("rest.jpg", Jpeg(Dataset(2, 25, "a") + "Unterschrift"));
  const TRun run = Cli({"tag", "--city", "Bonn", bad});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("IPTC-Daten ab Byte 6 nicht lesbar"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadText(bad), Jpeg(Dataset(2, 25, "a") + "Unterschrift"));
}

// An older run undone first, whose file a later run changed, restores
// nothing: its journal stays listed and the message says why; once the
// later run is undone, the older one brings the file back as it was.
TEST_F(CliTest, AnOlderRunUndoneFirstKeepsItsJournal) {
  const std::string a = MakeFile("a.jpg", Jpeg(kOldIptc));
  const std::string before = ReadText(a);
  ASSERT_EQ(Cli({"tag", "--city", "Ulm", a}).Status, 0);
  const std::string afterFirst = ReadText(a);
  ASSERT_EQ(Cli({"tag", "--city", "Bonn", a}).Status, 0);
  const std::string afterSecond = ReadText(a);
  TRun undo = Cli({"undo", "--run", "1"});
  EXPECT_EQ(undo.Status, 1);
  EXPECT_NE(undo.Err.find("Lauf 1 bleibt in der Liste"), std::string::npos) << undo.Err;
  EXPECT_EQ(ReadText(a), afterSecond);
  EXPECT_NE(Cli({"undo", "--list"}).Out.find("Lauf 1  "), std::string::npos);
  undo = Cli({"undo"});
  EXPECT_EQ(undo.Status, 0) << undo.Err;
  EXPECT_EQ(ReadText(a), afterFirst);
  undo = Cli({"undo", "--run", "1"});
  EXPECT_EQ(undo.Status, 0) << undo.Err;
  EXPECT_EQ(ReadText(a), before);
  EXPECT_EQ(Cli({"undo", "--list"}).Out, "Es gibt keinen Lauf, der rückgängig gemacht werden kann.\n");
}

// A run that replaced large files in an output folder keeps them beside its
// journal, not in it: undo --list and undo stay small in memory however
// much the run replaced, and undo puts every old file back.
TEST_F(CliTest, UndoOfLargeReplacedFilesStaysSmallInMemory) {
  std::vector<std::string> sources;
  const std::string out = (FDir / "out").string();
  // The old files are not held here: a forked child would count them.
  const auto old = [](int i) { return std::string(30u << 20, static_cast<char>('a' + i)); };
  for (int i = 0; i < 3; ++i) {
    sources.push_back(MakeFile("in/bild" + std::to_string(i) + ".jpg", Jpeg(kOldIptc, static_cast<unsigned>(i))));
    MakeFile("out/bild" + std::to_string(i) + ".jpg", old(i));
  }
  std::vector<std::string> args{"tag", "--city", "Ulm", "--output-dir", out, "--overwrite"};
  args.insert(args.end(), sources.begin(), sources.end());
  ASSERT_EQ(Cli(args).Status, 0);
  // Under AddressSanitizer, freed memory is held back and the shadow
  // memory counts: the bound holds for the program as users run it.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kLimit = 1024 * 1024;
#else
  constexpr long kLimit = 50 * 1024;
#endif
  const auto [listMemory, listStatus] = PeakMemory({"undo", "--list"});
  EXPECT_EQ(listStatus, 0);
  EXPECT_LT(listMemory, kLimit) << "kB";
  const auto [undoMemory, undoStatus] = PeakMemory({"undo"});
  EXPECT_EQ(undoStatus, 0);
  EXPECT_LT(undoMemory, kLimit) << "kB";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReadText(out + "/bild" + std::to_string(i) + ".jpg") == old(i)) << i;
}

// The preview takes the run's own checks: what it lists as failing, skipped
// or written is what the run then does, file by file: a declared character
// set Kelvane cannot read with a field set of ASCII (written), a file whose
// rewrite finds no place for the data, existing targets in the output
// folder with and without --overwrite.
TEST_F(CliTest, PreviewAndRunAgree) {
  const std::string unsupported =
      MakeFile("in/zeichensatz.jpg", Jpeg(Dataset(1, 90, "\x1B-Z") + Dataset(2, 120, "Text"), 1));
  const std::string plain = MakeFile("in/bild.jpg", Jpeg(kOldIptc, 2));
  std::vector<std::string> files{unsupported, plain};
  const fs::path corpus = KELVANE_CORPUS_DIR;
  if (fs::exists(corpus / "issue_1912_poc.jpg"))
    files.push_back(MakeFile("in/issue_1912_poc.jpg", ReadText(corpus / "issue_1912_poc.jpg")));
  MakeFile("out/bild.jpg", "vorher da");
  struct TCase {
    const char* Name;
    std::vector<std::string> Options;
  };
  const std::vector<TCase> cases = {
      {"in place", {}},
      {"existing target", {"--output-dir", (FDir / "out").string()}},
      {"existing target, --overwrite", {"--output-dir", (FDir / "out").string(), "--overwrite"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(FDir / "out");
    MakeFile("out/bild.jpg", "vorher da");
    std::vector<std::string> args{"tag", "--dry-run", "--json", "--city", "Ulm"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.insert(args.end(), files.begin(), files.end());
    const TRun preview = Cli(args);
    // file -> "error", "skipped", "writes" or "unchanged", as the preview says.
    std::map<std::string, std::string> said;
    std::size_t start = 0;
    for (std::size_t end; (end = preview.Out.find('\n', start)) != std::string::npos; start = end + 1) {
      const TJson line = TJsonReader::Parse(preview.Out.substr(start, end - start));
      if (line.Members.at(0).first != "file") continue;
      std::string what = "unchanged";
      for (const auto& [key, value] : line.Members) {
        if (key == "writes" && value.Text == "true") what = "writes";
        if (key == "targetPlan" && value.Text == "skipped") what = "skipped";
      }
      for (const auto& [key, value] : line.Members)
        if (key == "error") what = "error";
      said[line.Members.at(0).second.Text] = what;
    }
    std::vector<std::string> run{"tag", "--city", "Ulm"};
    run.insert(run.end(), c.Options.begin(), c.Options.end());
    run.insert(run.end(), files.begin(), files.end());
    const TRun tag = Cli(run);
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      const bool failed = tag.Err.find(std::string(kWriteFailed) + " ") != std::string::npos &&
                          tag.Err.find(": " + file + "\n") != std::string::npos;
      const bool skipped = tag.Err.find(std::string(kTargetExists)) != std::string::npos &&
                           tag.Err.find(fs::path(file).filename().string()) != std::string::npos &&
                           std::find(c.Options.begin(), c.Options.end(), "--overwrite") == c.Options.end() &&
                           c.Options.size() == 2 && file == plain;
      EXPECT_EQ(said.contains(file) ? said[file] : "unchanged", failed ? "error" : skipped ? "skipped" : "writes")
          << preview.Out << tag.Err;
    }
  }
  // The character set the preview called unreadable before: the run wrote it.
  EXPECT_NE(ReadText(unsupported).find("Ulm"), std::string::npos);
}

// An undo that failed for one file is tried again: the files the first
// one put back count as restored, not as changed since, and the retry
// completes the undo.
TEST_F(CliTest, ARetriedUndoCountsWhatIsBack) {
  std::vector<std::string> files;
  std::map<std::string, std::string> before;
  for (int i = 0; i < 3; ++i) {
    files.push_back(MakeFile("set/bild" + std::to_string(i) + ".jpg", Jpeg(kOldIptc, static_cast<unsigned>(i))));
    before[files.back()] = ReadText(files.back());
  }
  ASSERT_EQ(Cli({"tag", "--city", "Ulm", (FDir / "set").string()}).Status, 0);
  // A folder where bild1.jpg's temporary file would go keeps it from being put back.
  fs::create_directory(FDir / "set/.bild1.jpg.kelvane-tmp");
  TRun undo = Cli({"undo"});
  EXPECT_EQ(undo.Status, 1);
  EXPECT_NE(undo.Err.find("Nicht zurückgenommen: "), std::string::npos) << undo.Err;
  EXPECT_NE(undo.Err.find(files[1]), std::string::npos) << undo.Err;
  EXPECT_EQ(ReadText(files[0]), before[files[0]]);
  fs::remove(FDir / "set/.bild1.jpg.kelvane-tmp");
  undo = Cli({"undo"});
  EXPECT_EQ(undo.Status, 0) << undo.Err;
  EXPECT_EQ(undo.Err, "");
  EXPECT_EQ(undo.Out.rfind("Lauf 1 rückgängig gemacht: 3 Dateien wiederhergestellt", 0), 0u) << undo.Out;
  for (const std::string& file : files) EXPECT_EQ(ReadText(file), before[file]) << file;
  // undo --list names each run's folder.
  ASSERT_EQ(Cli({"tag", "--city", "Hof", (FDir / "set").string()}).Status, 0);
  EXPECT_NE(Cli({"undo", "--list"}).Out.find("3 Dateien  am Ort in " + (FDir / "set").string() + "\n"),
            std::string::npos);
}

// A second run over pictures the first one wrote fits the room it left and
// changes them where they lie (counted in the closing line); --whole-files
// replaces them whole; undo of both gives the originals back; recover on
// its own says when there is nothing to put back.
TEST_F(CliTest, InPlaceRunsWholeFilesAndRecover) {
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) files.push_back(MakeFile("set/bild" + std::to_string(i) + ".jpg", Jpeg(kOldIptc, static_cast<unsigned>(i))));
  std::map<std::string, std::string> before;
  for (const std::string& file : files) before[file] = ReadText(file);
  const std::string set = (FDir / "set").string();
  const TRun first = Cli({"tag", "--city", "Zürich", set});
  EXPECT_EQ(first.Out, "Es wurden 3 Dateien bearbeitet: 3 geschrieben, 0 unverändert, 0 übersprungen, 0 fehlgeschlagen.\n");
  const auto inode = [](const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const ino_t kept = inode(files[0]);
  const TRun second = Cli({"tag", "--city", "Bern", "--caption", "Am See", set});
  EXPECT_EQ(second.Out, "Es wurden 3 Dateien bearbeitet: 3 geschrieben (3 davon nur im Dateikopf), 0 unverändert, "
                        "0 übersprungen, 0 fehlgeschlagen.\n");
  EXPECT_EQ(inode(files[0]), kept);
  const TRun whole = Cli({"tag", "--whole-files", "--city", "Basel", set});
  EXPECT_EQ(whole.Out, "Es wurden 3 Dateien bearbeitet: 3 geschrieben, 0 unverändert, 0 übersprungen, 0 fehlgeschlagen.\n");
  EXPECT_NE(inode(files[0]), kept);
  const TRun recover = Cli({"recover"});
  EXPECT_EQ(recover.Status, 0);
  EXPECT_EQ(recover.Out, "Es gibt keinen unterbrochenen Lauf, nichts wiederherzustellen.\n");
  for (int run = 0; run < 3; ++run) EXPECT_EQ(Cli({"undo"}).Status, 0) << "undo " << run;
  for (const std::string& file : files) EXPECT_EQ(ReadText(file), before[file]) << file;
}
