// kelvane-cli sidecar over the real files of both corpus folders and over
// small fixtures, the sidecars checked with the peers: well-formed
// (xmllint), UTF-8 without byte-order mark and CR LF line ends, read by
// exiv2 without error, the image's XMP read from them by exiftool as from
// the image, and the Exif values as exiftool's own conversion
// (exif2xmp.args) gives them. A second run
// gives byte-identical files and replaces none.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Sidecar.h"
#include "tests/core/SidecarFixtures.h"
#include "tests/exif/ExifXmpReference.h"
#include "tests/exif/JsonReader.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane_test;

namespace {

const fs::path kReal = KELVANE_CORPUS_DIR;
const fs::path kCameras = fs::path(KELVANE_CORPUS_DIR).parent_path() / "cameras";

std::vector<fs::path> JpegsIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".jpg") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct TCliRun {
  int Status;
  std::string Out, Err;
};

// kelvane-cli with these arguments (quoted), its output kept in dir.
TCliRun RunCli(const TTempDir& dir, const std::vector<std::string>& args) {
  std::string command = std::string("'") + KELVANE_CLI + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  const fs::path out = dir / "cli.out", err = dir / "cli.err";
  command += " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  TCliRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
  fs::remove(out), fs::remove(err);
  return run;
}

// UTF-8 without byte-order mark, every line ending in CR LF.
std::string FormFault(const std::string& text) {
  if (text.empty()) return "empty";
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) return "byte-order mark";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return "bare LF at " + std::to_string(i);
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return "bare CR at " + std::to_string(i);
  }
  return "";
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

using TReading = std::map<std::string, std::map<std::string, TJson>>;

// exiftool -j -G1 -n -struct with these tags, one process for all files:
// the members of each file's object but SourceFile, by file.
TReading Exiftool(const std::string& tags, const std::vector<std::string>& files) {
  return ExiftoolByFile("-G1 -n -struct " + tags, files);
}

// The groups whose properties mirror Exif values: once the sidecar mirrors
// them, they follow the image's Exif rather than its XMP.
bool IsMirrorGroup(const std::string& key) {
  return key.rfind("XMP-exif:", 0) == 0 || key.rfind("XMP-tiff:", 0) == 0 || key.rfind("XMP-exifEX:", 0) == 0 ||
         key.rfind("XMP-aux:", 0) == 0;
}

// Properties of other schemas that Exif tags feed (Artist, Copyright,
// ImageDescription, Software, the Windows XP tags, the rating): an image
// whose Exif holds the tag gets the Exif value in its sidecar, one without
// keeps what another program wrote there.
bool IsExifFed(const std::string& key) {
  static const std::set<std::string> fed = {"XMP-dc:Creator",     "XMP-dc:Rights",
                                            "XMP-dc:Description", "XMP-dc:Title",
                                            "XMP-dc:Subject",     "XMP-xmp:CreatorTool",
                                            "XMP-xmp:Rating",     "XMP-microsoft:LastKeywordXMP",
                                            "XMP-microsoft:RatingPercent"};
  return fed.contains(key);
}

// The properties of the field set's mapping: a sidecar carries the
// picture's fields as MWG readers show them (IIM where IIM and XMP are not
// known to be in step), after the Exif mirrors, so these follow the
// picture's IIM data rather than its packet; TagXmpTest compares them with
// exiftool's MWG reading of the picture.
bool IsIimFed(const std::string& key) {
  static const std::set<std::string> fed = {
      "XMP-dc:Creator",         "XMP-photoshop:AuthorsPosition", "XMP-dc:Rights",          "XMP-photoshop:City",
      "XMP-photoshop:Country",  "XMP-photoshop:State",           "XMP-iptcCore:Location",  "XMP-photoshop:DateCreated",
      "XMP-photoshop:Source",   "XMP-photoshop:Credit",          "XMP-dc:Subject",         "XMP-photoshop:Headline",
      "XMP-dc:Description",     "XMP-dc:Title",                  "XMP-photoshop:Instructions",
      "XMP-photoshop:TransmissionReference", "XMP-iptcCore:CountryCode", "XMP-photoshop:CaptionWriter"};
  return fed.contains(key);
}

std::map<std::string, ino_t> Inodes(const std::vector<std::string>& files) {
  std::map<std::string, ino_t> out;
  for (const std::string& f : files) {
    struct stat st {};
    out[f] = ::stat(f.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  return out;
}

}  // namespace

// Both corpus folders and the fixtures, in one run each, then checked
// against the peers.
TEST(SidecarCli, CorpusAndFixturesReadLikeTheImages) {
  TTempDir dir;
  // The fixtures: none of Exif and XMP, Exif only, XMP only, both (with
  // another program's keywords), a UTF-16 packet, a name with two dots.
  fs::create_directories(dir / "fix");
  const std::map<std::string, std::string> fixtures = {
      {"nichts.jpg", JpegWith("", "")},
      {"exif.jpg", JpegWith(SmallExifBlock(), "")},
      {"xmp.jpg", JpegWith("", KeywordPacket())},
      {"beides.jpg", JpegWith(SmallExifBlock(), KeywordPacket())},
      {"utf16.jpg", JpegWith("", Utf16Packet())},
      {"a.b.jpg", JpegWith(SmallExifBlock(), KeywordPacket())},
  };
  for (const auto& [name, bytes] : fixtures) std::ofstream(dir / "fix" / name, std::ios::binary) << bytes;
  TCliRun run = RunCli(dir, {"sidecar", (dir / "fix").string()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "Es wurden 6 Bilder bearbeitet: 6 XMP-Sidecar-Dateien geschrieben, 0 unverändert, 0 fehlgeschlagen.\n");
  EXPECT_TRUE(fs::exists(dir / "fix" / "a.b.xmp"));

  // Images and their sidecars, by folder.
  std::vector<std::string> images, sidecars;
  for (const auto& [name, bytes] : fixtures) {
    images.push_back((dir / "fix" / name).string());
    sidecars.push_back(kelvane::SidecarName(images.back()));
  }
  for (const auto& [folder, out] : {std::pair{kReal, std::string("real")}, std::pair{kCameras, std::string("cameras")}}) {
    const std::vector<fs::path> files = JpegsIn(folder);
    if (files.empty()) continue;
    fs::create_directories(dir / out);
    run = RunCli(dir, {"sidecar", "--output-dir", (dir / out).string(), folder.string()});
    for (const fs::path& file : files) {
      const fs::path sidecar = dir / out / (file.stem().string() + ".xmp");
      if (file.filename() == "exiv2-bug1247.jpg") {
        // 17 bytes cut short: the file cannot be read, named on stderr.
        EXPECT_FALSE(fs::exists(sidecar));
        EXPECT_NE(run.Err.find("Stream-Lesefehler: " + file.string()), std::string::npos) << run.Err;
        continue;
      }
      EXPECT_TRUE(fs::exists(sidecar)) << file << "\n" << run.Err;
      images.push_back(file.string());
      sidecars.push_back(sidecar.string());
    }
    EXPECT_EQ(run.Status, folder == kReal ? 1 : 0) << run.Err;
  }

  for (const std::string& sidecar : sidecars) EXPECT_EQ(FormFault(ReadText(sidecar)), "") << sidecar;
  if (ToolAvailable("xmllint")) {
    std::string command = "xmllint --noout";
    for (const std::string& s : sidecars) command += " '" + s + "'";
    EXPECT_EQ(std::system((command + " 2>&1").c_str()), 0);
  }
  if (ToolAvailable("exiv2")) {
    // exiv2 reads each sidecar without error; where the image's own packet
    // makes it complain (ReaganLargeJpg: a property twice), the sidecar,
    // which holds that packet, gets the same complaint and no other.
    const auto exiv2 = [&](const std::string& file) {
      const std::string command = "exiv2 -px '" + file + "' >/dev/null 2>'" + (dir / "exiv2.err").string() + "'";
      const int status = std::system(command.c_str());
      return std::pair(status, ReadText(dir / "exiv2.err"));
    };
    for (std::size_t i = 0; i < sidecars.size(); ++i) {
      const auto [status, errors] = exiv2(sidecars[i]);
      EXPECT_EQ(status, 0) << sidecars[i];
      if (!errors.empty()) {
        EXPECT_EQ(errors, exiv2(images[i]).second) << sidecars[i];
      }
    }
  }

  if (!ExiftoolAvailable()) GTEST_SKIP() << "exiftool is not installed";
  std::vector<std::string> both = images;
  both.insert(both.end(), sidecars.begin(), sidecars.end());
  const TReading read = Exiftool("-XMP:all", both);
  // Differences by design, as for kelvane-cli xmp:
  // - the extended XMP of an image is joined to its packet, as exiftool
  //   joins it, and the reference to it (xmpNote:HasExtendedXMP), resolved,
  //   is not written: the sidecar holds the whole packet;
  // - whitespace-only text is dropped when a packet is parsed, so an empty
  //   structure written over two lines reads as "" rather than as its line
  //   break;
  // - of an image with two XMP segments (exiv2-bug1229) the first packet
  //   counts, while exiftool shows the second one's values: only names count.
  // - exiftool does not read a UTF-16 packet that begins with a byte-order
  //   mark and an XML declaration (it reports an empty XMP); the fixture's
  //   value is checked below.
  const std::set<std::string> extended = {"ExtendedXMP", "exiv2-bug922"};
  const std::set<std::string> twoPackets = {"exiv2-bug1229"};
  int joined = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string name = fs::path(images[i]).stem().string();
    if (name == "utf16") continue;
    if (extended.contains(name)) ++joined;
    SCOPED_TRACE(images[i]);
    const auto image = read.find(images[i]);
    const auto sidecar = read.find(sidecars[i]);
    ASSERT_NE(sidecar, read.end());
    const std::map<std::string, TJson> none;
    const auto& imageXmp = image == read.end() ? none : image->second;
    for (const auto& [key, value] : imageXmp) {
      if (IsMirrorGroup(key)) continue;  // compared below
      const auto ours = sidecar->second.find(key);
      if (ours == sidecar->second.end()) {
        EXPECT_TRUE(extended.contains(name) && key == "XMP-xmpNote:HasExtendedXMP") << "missing " << key;
        continue;
      }
      if (value.Kind == TJson::jkString && IsBlank(value.Text) && ours->second.Kind == TJson::jkString &&
          ours->second.Text.empty())
        continue;
      if (!twoPackets.contains(name) && !IsExifFed(key) && !IsIimFed(key)) {
        EXPECT_EQ(Canonical(ours->second), Canonical(value)) << key;
      }
    }
    for (const auto& [key, value] : sidecar->second) {
      if (IsMirrorGroup(key) || IsExifFed(key) || IsIimFed(key)) continue;
      EXPECT_TRUE(imageXmp.contains(key)) << "extra " << key;
    }
  }
  if (fs::is_directory(kReal)) {
    EXPECT_EQ(joined, 2) << "both images with extended XMP compared";
  }
  // The fixtures' own values, UTF-16 and keywords of another program.
  const auto value = [&](const std::string& file, const std::string& key) {
    const auto& members = read.at((dir / "fix" / file).string());
    const auto it = members.find(key);
    return it == members.end() ? std::string("(none)") : Canonical(it->second);
  };
  EXPECT_EQ(value("beides.xmp", "XMP-dc:Subject"), "[\"Hafen\",\"Nebel & Wind\",\"K\xC3\xB6ln\",]");
  EXPECT_EQ(value("xmp.xmp", "XMP-lr:HierarchicalSubject"), "[\"Orte|K\xC3\xB6ln\",]");
  EXPECT_EQ(value("utf16.xmp", "XMP-dc:Subject"), "[\"Stra\xC3\x9F" "e\",]");
  // No Exif and no XMP: the default packet, without Exif mirrors.
  for (const auto& [key, v] : read.at((dir / "fix" / "nichts.xmp").string())) EXPECT_FALSE(IsMirrorGroup(key)) << key;

  // The second run: byte-identical files, none replaced.
  std::map<std::string, std::string> before;
  for (const std::string& s : sidecars) before[s] = ReadText(s);
  const auto inodes = Inodes(sidecars);
  run = RunCli(dir, {"sidecar", (dir / "fix").string()});
  EXPECT_EQ(run.Out, "Es wurden 6 Bilder bearbeitet: 0 XMP-Sidecar-Dateien geschrieben, 6 unverändert, 0 fehlgeschlagen.\n");
  if (fs::is_directory(kReal)) RunCli(dir, {"sidecar", "--output-dir", (dir / "real").string(), kReal.string()});
  if (fs::is_directory(kCameras)) RunCli(dir, {"sidecar", "--output-dir", (dir / "cameras").string(), kCameras.string()});
  for (const std::string& s : sidecars) EXPECT_EQ(ReadText(s), before[s]) << s;
  EXPECT_EQ(Inodes(sidecars), inodes);
}

// The sidecars' Exif mirrors as exiftool's own conversion of each image
// gives them, under the rules and the differences by design that the
// engine's mirror is held to. Only what the image's own XMP does not hold
// already, or what the conversion makes too, is compared: the rest is the
// user's XMP, which the test above follows.
TEST(SidecarCli, ExifMirrorsAsExiftoolConvertsThem) {
  if (!ExiftoolAvailable()) GTEST_SKIP() << "exiftool is not installed";
  const std::string args = Exif2XmpArgs();
  if (args.empty()) GTEST_SKIP() << "exif2xmp.args not found";
  TTempDir dir;
  std::vector<fs::path> files = JpegsIn(kReal);
  const std::vector<fs::path> cameras = JpegsIn(kCameras);
  files.insert(files.end(), cameras.begin(), cameras.end());
  fs::create_directories(dir / "fix");
  std::ofstream(dir / "fix" / "exif.jpg", std::ios::binary) << JpegWith(SmallExifBlock(), "");
  files.push_back(dir / "fix" / "exif.jpg");
  fs::create_directories(dir / "ours"), fs::create_directories(dir / "theirs");
  std::vector<std::string> copies, stems;
  for (const fs::path& file : files) {
    if (file.filename() == "exiv2-bug1247.jpg") continue;  // cut short: no sidecar
    const fs::path copy = dir / "ours" / (file.parent_path().filename().string() + "-" + file.filename().string());
    fs::copy_file(file, copy);
    copies.push_back(copy.string());
    stems.push_back(file.stem().string());
  }
  // One exiftool process converts every image (an image without Exif gives no file).
  CommandOutput("exiftool -q -q -tagsfromfile @ -@ '" + args + "' -o '" + (dir / "theirs").string() + "/%f.xmp'",
                copies);
  const TCliRun run = RunCli(dir, {"sidecar", (dir / "ours").string()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  std::vector<std::string> all = copies;
  for (const std::string& copy : copies) {
    all.push_back(kelvane::SidecarName(copy));
    const fs::path converted = dir / "theirs" / (fs::path(copy).stem().string() + ".xmp");
    if (fs::exists(converted)) all.push_back(converted.string());
  }
  const TReading read = Exiftool("-XMP:all", all);
  const std::map<std::string, TJson> none;
  const auto readingOf = [&](const std::string& file) -> const std::map<std::string, TJson>& {
    const auto it = read.find(file);
    return it == read.end() ? none : it->second;
  };
  int compared = 0;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    SCOPED_TRACE(copies[i]);
    const auto& image = readingOf(copies[i]);
    const auto& ours = readingOf(kelvane::SidecarName(copies[i]));
    const auto& theirs = readingOf((dir / "theirs" / (fs::path(copies[i]).stem().string() + ".xmp")).string());
    ASSERT_TRUE(fs::exists(kelvane::SidecarName(copies[i])));
    const auto mirrored = [&](const std::string& key) {
      return key != "XMP-x:XMPToolkit" && (IsMirrorGroup(key) || IsExifFed(key)) && !IsIimFed(key) &&
             (theirs.contains(key) || !image.contains(key));
    };
    for (const std::string& difference : ReferenceDifferences(ours, theirs, stems[i], mirrored))
      ADD_FAILURE() << difference;
    ++compared;
  }
  EXPECT_GT(compared, fs::is_directory(kReal) ? 40 : 0);
}

TEST(SidecarCli, UsageErrors) {
  TTempDir dir;
  EXPECT_EQ(RunCli(dir, {"sidecar"}).Status, 2);
  EXPECT_EQ(RunCli(dir, {"sidecar", "--output-dir", (dir / "fehlt").string(), (dir / "a.jpg").string()}).Status, 2);
  EXPECT_FALSE(fs::exists(dir / "fehlt"));
  // A file that is not there: reported, exit status 1.
  const TCliRun run = RunCli(dir, {"sidecar", (dir / "a.jpg").string()});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("Die XMP Sidecar-Datei konnte nicht erstellt werden !"), std::string::npos) << run.Err;
  // The system's reason in German, whatever the C library's locale.
  EXPECT_NE(run.Err.find("Datei oder Verzeichnis nicht gefunden"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("No such file"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "Es wurde 1 Bild bearbeitet: 0 XMP-Sidecar-Dateien geschrieben, 0 unverändert, 1 fehlgeschlagen.\n");
}

// --output-dir takes the folder's name as given, blanks and all, as tag
// --output-dir does: " out" is not "out".
TEST(SidecarCli, OutputFolderNameAsGiven) {
  TTempDir dir;
  fs::create_directories(dir / "out");
  fs::create_directories(dir / " out");
  std::ofstream(dir / "bild.jpg", std::ios::binary) << JpegWith(SmallExifBlock(), "");
  const TCliRun run = RunCli(dir, {"sidecar", "--output-dir", (dir / " out").string(), (dir / "bild.jpg").string()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(fs::exists(dir / " out" / "bild.xmp"));
  EXPECT_FALSE(fs::exists(dir / "out" / "bild.xmp"));
}
