// The sidecar run's steps: the name rule, the formatted packet text, what an
// image's sidecar holds, the safe write that leaves an unchanged sidecar
// alone, and the run in order and in parallel.
#include "core/Sidecar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "exif/base/Errors.h"
#include "exif/xmp/XMPUtils.h"
#include "tests/core/SidecarFixtures.h"

using namespace kelvane;
using namespace kelvane_test;

namespace {

class TempDir {
public:
  TempDir() : FPath(std::filesystem::temp_directory_path() / ("kelvane-sidecar-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~TempDir() { std::filesystem::remove_all(FPath); }
  std::string File(const std::string& name, const std::string& content) const {
    const auto path = FPath / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  std::string Path(const std::string& name) const { return (FPath / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(FPath))
      names.push_back(std::filesystem::relative(e.path(), FPath).string());
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  std::filesystem::path FPath;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every line break is CR LF, the text has no byte-order mark, and every
// element line is indented by an even number of blanks.
void ExpectSidecarForm(const std::string& text) {
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    } else if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    const std::size_t blanks = line.find_first_not_of(' ');
    if (blanks != std::string::npos && line[blanks] == '<') {
      EXPECT_EQ(blanks % 2, 0u) << line;
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
}

// The collector of a run's reports.
class TRecorder : public ISidecarRunHost {
public:
  int StopAt = -1;
  std::vector<TSidecarResult> Results;
  bool MayStart(int position) override { return position != StopAt; }
  void Waiting() override {}
  void ImageDone(const TSidecarResult& result) override { Results.push_back(result); }
};

}  // namespace

TEST(Sidecar, NameRule) {
  const struct {
    const char* Image;
    const char* Sidecar;
  } cases[] = {
      {"/Bilder/a.b.jpg", "/Bilder/a.b.xmp"},  // the last dot of the name
      {"/Bilder/A.JPG", "/Bilder/A.xmp"},
      {"/Bilder/ohne", "/Bilder/ohne.xmp"},     // no dot: appended
      {"/Bil.der/ohne", "/Bil.der/ohne.xmp"},   // a dot in a folder does not count
      {"bild.jpeg", "bild.xmp"},
      {"/Bilder/punkt.", "/Bilder/punkt.xmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(SidecarName(c.Image), c.Sidecar) << c.Image;
  // The chosen folder, its name as given (blanks and all, as for the copies
  // of the tagging run), with a separator, then the image's name.
  EXPECT_EQ(SidecarName(SidecarBase("/Bilder/a.b.jpg", "/Out")), "/Out/a.b.xmp");
  EXPECT_EQ(SidecarName(SidecarBase("/Bilder/a.b.jpg", "/Out/")), "/Out/a.b.xmp");
  EXPECT_EQ(SidecarName(SidecarBase("/Bilder/a.b.jpg", " Out ")), " Out /a.b.xmp");
}

TEST(Sidecar, FormattedPacketText) {
  // The default packet, as an image without XMP gets it.
  EXPECT_EQ(FormatPacketText(std::string(zelk::DefaultPacketText)),
            "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\r\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\r\n"
            "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>\r\n"
            "</x:xmpmeta>\r\n"
            "<?xpacket end='w'?>\r\n");
  // Nested elements two blanks a level; the declaration's version and
  // standalone carried over, its encoding UTF-8; a comment at the top and
  // the instructions in their order; a CR and an LF inside a value stay
  // what they are.
  const std::string formatted = FormatPacketText(
      "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?><?xpacket begin='' id='x'?>"
      "<!-- oben --><a><b><c>Zeile 1&#13;\nZeile 2</c></b></a><?xpacket end='w'?>");
  EXPECT_EQ(formatted,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<?xpacket begin='' id='x'?>\r\n"
            "<!-- oben -->\r\n"
            "<a>\r\n"
            "  <b>\r\n"
            "    <c>Zeile 1&#13;&#10;Zeile 2</c>\r\n"
            "  </b>\r\n"
            "</a>\r\n"
            "<?xpacket end='w'?>\r\n");
  EXPECT_THROW(FormatPacketText("<a><b></a>"), zelk::EInvalidXMPPacket);
}

// What an image's sidecar holds, for the kinds of image a run meets.
TEST(Sidecar, ContentOfEachKindOfImage) {
  TempDir dir;
  const struct {
    const char* Name;
    std::string Jpeg;
    std::vector<std::string> Contains;
  } cases[] = {
      {"nothing", JpegWith("", ""), {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>"}},
      {"exif only", JpegWith(SmallExifBlock(), ""), {"<x:xmpmeta"}},
      {"xmp only",
       JpegWith("", KeywordPacket()),
       {"        <rdf:Bag>\r\n          <rdf:li>Hafen</rdf:li>\r\n", "<rdf:li>Nebel &amp; Wind</rdf:li>",
        "<rdf:li>K\xC3\xB6ln</rdf:li>", "<rdf:li>Orte|K\xC3\xB6ln</rdf:li>",
        "<rdf:li xml:lang=\"x-default\">Morgen</rdf:li>"}},
      {"both", JpegWith(SmallExifBlock(), KeywordPacket()), {"<rdf:li>Hafen</rdf:li>", "<rdf:li>Orte|K\xC3\xB6ln</rdf:li>"}},
      // UTF-16 in the image, UTF-8 in the sidecar, and its declaration says so.
      {"utf-16",
       JpegWith("", Utf16Packet()),
       {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<?xpacket begin=",
        "<rdf:li>Stra\xC3\x9F" "e</rdf:li>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = SidecarContent(dir.File(std::string(c.Name) + ".jpg", c.Jpeg));
    ExpectSidecarForm(text);
    EXPECT_NE(text.find("<?xpacket end="), std::string::npos);
    EXPECT_EQ(text.find("UTF-16"), std::string::npos);
    for (const std::string& part : c.Contains) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  // The image is only read.
  EXPECT_EQ(ReadFile(dir.Path("both.jpg")), JpegWith(SmallExifBlock(), KeywordPacket()));
  // Read failures: no file, no JPEG, a segment that is no packet.
  EXPECT_THROW(SidecarContent(dir.Path("fehlt.jpg")), zelk::EFOpenError);
  EXPECT_THROW(SidecarContent(dir.File("gif.jpg", "GIF89a")), zelk::EInvalidJPEGHeader);
  EXPECT_THROW(SidecarContent(dir.File("kaputt.jpg", JpegWith("", "<x:xmpmeta><rdf:RDF>"))), zelk::EInvalidXMPPacket);
}

// Only the header segments are read: scan data that cannot be read (the
// file is cut in the middle of it) do not matter.
TEST(Sidecar, OnlyTheHeaderIsRead) {
  TempDir dir;
  std::string jpeg = JpegWith(SmallExifBlock(), KeywordPacket());
  jpeg = jpeg.substr(0, jpeg.find("\xFF\xDA") + 12);
  EXPECT_NE(SidecarContent(dir.File("kurz.jpg", jpeg)).find("Hafen"), std::string::npos);

  // A camera-size image: what the process reads for it (the kernel's count
  // of bytes read) stays far below its 8 MB of scan data.
  const auto bytesRead = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value)
      if (key == "rchar:") return value;
    return 0ull;
  };
  std::string big = JpegWith(SmallExifBlock(), KeywordPacket());
  big.insert(big.find("\xFF\xDA") + 12, std::string(8u << 20, '\x55'));
  const std::string file = dir.File("gross.jpg", big);
  const unsigned long long before = bytesRead();
  if (before == 0) GTEST_SKIP() << "/proc/self/io cannot be read";
  EXPECT_NE(SidecarContent(file).find("Hafen"), std::string::npos);
  EXPECT_LT(bytesRead() - before, 1u << 20);
}

TEST(Sidecar, UnchangedSidecarIsNotRewritten) {
  TempDir dir;
  const std::string target = dir.Path("a.xmp");
  EXPECT_TRUE(WriteSidecar(target, "eins\r\n"));
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  EXPECT_FALSE(WriteSidecar(target, "eins\r\n"));
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // Another content, even of the same length, replaces it.
  EXPECT_TRUE(WriteSidecar(target, "zwei\r\n"));
  EXPECT_EQ(ReadFile(target), "zwei\r\n");
  // No folder: the file-creation error, and nothing left anywhere.
  EXPECT_THROW(WriteSidecar(dir.Path("fehlt/a.xmp"), "x"), zelk::EFCreateError);
  EXPECT_EQ(dir.Names(), std::vector<std::string>({"a.xmp"}));
}

TEST(SidecarRun, InOrderAFailureEndsTheRun) {
  TempDir dir;
  const std::string a = dir.File("a.jpg", JpegWith(SmallExifBlock(), "")), bad = dir.File("b.jpg", "GIF89a"),
                    c = dir.File("c.jpg", JpegWith("", KeywordPacket()));
  TSidecarRunOptions options;
  options.FailureEndsRun = true;
  TRecorder host;
  try {
    TSidecarRun(options).Run({{0, a}, {3, bad}, {5, c}}, host);
    FAIL() << "no failure";
  } catch (const EImageFailure& e) {
    EXPECT_EQ(std::string(e.what()), "JPEG header is not valid\n" + bad);
  }
  ASSERT_EQ(host.Results.size(), 1u);
  EXPECT_EQ(host.Results[0].Index, 0);
  // A JPEG named like its sidecar is not replaced by it.
  const std::string named = dir.File("x/bild.xmp", JpegWith("", ""));
  EXPECT_THROW(TSidecarRun(options).Run({{0, named}}, host), EImageFailure);
  EXPECT_EQ(ReadFile(named), JpegWith("", ""));
  std::filesystem::remove_all(dir.Path("x"));
  EXPECT_EQ(host.Results[0].Target, dir.Path("a.xmp"));
  EXPECT_EQ(dir.Names(), std::vector<std::string>({"a.jpg", "a.xmp", "b.jpg", "c.jpg"}));
}

// The command line's run: in parallel, reported in order, a failure
// reported and the run going on, a second run changing nothing, the same
// sidecar name twice, and a stop.
TEST(SidecarRun, ParallelInOrderOfTheEntries) {
  TempDir dir;
  std::vector<TTagRunEntry> entries;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "bild" + std::to_string(i) + ".jpg";
    entries.push_back({i, i == 4 ? dir.File(name, "kaputt") : dir.File(name, JpegWith(SmallExifBlock(), KeywordPacket()))});
  }
  // One name from two folders into one output folder.
  entries.push_back({12, dir.File("sub/bild1.jpg", JpegWith("", ""))});
  std::filesystem::create_directories(dir.Path("out"));
  TSidecarRunOptions options;
  options.Workers = 4;
  options.OutputFolder = dir.Path("out");
  TRecorder host;
  TSidecarRunSummary summary = TSidecarRun(options).Run(entries, host);
  ASSERT_EQ(host.Results.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(host.Results[i].Index, static_cast<int>(i));
  EXPECT_EQ(host.Results[4].Outcome, TImageOutcome::ioFailed);
  EXPECT_EQ(summary.Counter, 13);
  EXPECT_EQ(summary.Written, 12);
  EXPECT_EQ(summary.Failed, 1);
  // The later image of one name wins, as in a run in order.
  EXPECT_EQ(ReadFile(dir.Path("out/bild1.xmp")), SidecarContent(entries[12].Path));

  // Again without the second image of one name: byte-identical files, none
  // rewritten but that one.
  const std::string before = ReadFile(dir.Path("out/bild0.xmp"));
  struct stat st {};
  ASSERT_EQ(::stat(dir.Path("out/bild0.xmp").c_str(), &st), 0);
  entries.pop_back();
  TRecorder again;
  summary = TSidecarRun(options).Run(entries, again);
  EXPECT_EQ(summary.Unchanged, 10);
  EXPECT_EQ(summary.Written, 1);
  EXPECT_EQ(ReadFile(dir.Path("out/bild0.xmp")), before);
  struct stat st2 {};
  ASSERT_EQ(::stat(dir.Path("out/bild0.xmp").c_str(), &st2), 0);
  EXPECT_EQ(st2.st_ino, st.st_ino);

  TRecorder stopped;
  stopped.StopAt = 5;
  summary = TSidecarRun(options).Run(entries, stopped);
  EXPECT_TRUE(summary.Stopped);
  EXPECT_EQ(summary.Counter, 5);
  EXPECT_EQ(SidecarClosingText(summary, 12), "Abgebrochen: Es wurden 5 von 12 XMP-Sidecar-Dateien erstellt.");
  for (const std::string& name : dir.Names()) EXPECT_EQ(name.find("kelvane-tmp"), std::string::npos) << name;
}

// One and several: "1 XMP-Sidecar-Datei", "2 XMP-Sidecar-Dateien", in the
// window's closing box and the command line's closing line alike.
TEST(SidecarRun, ClosingTexts) {
  const struct {
    TSidecarRunSummary Summary;  // Counter, Written, Unchanged, Failed, Stopped
    int Total;
    const char* Window;
    const char* Line;
  } cases[] = {
      {{10, 7, 1, 2, false}, 10, "Es wurden 10 XMP-Sidecar-Dateien erstellt.",
       "Es wurden 10 Bilder bearbeitet: 7 XMP-Sidecar-Dateien geschrieben, 1 unverändert, 2 fehlgeschlagen."},
      {{1, 1, 0, 0, false}, 1, "Es wurde 1 XMP-Sidecar-Datei erstellt.",
       "Es wurde 1 Bild bearbeitet: 1 XMP-Sidecar-Datei geschrieben, 0 unverändert, 0 fehlgeschlagen."},
      {{0, 0, 0, 0, false}, 0, "Es wurden 0 XMP-Sidecar-Dateien erstellt.",
       "Es wurden 0 Bilder bearbeitet: 0 XMP-Sidecar-Dateien geschrieben, 0 unverändert, 0 fehlgeschlagen."},
      {{2, 1, 1, 0, true}, 3, "Abgebrochen: Es wurden 2 von 3 XMP-Sidecar-Dateien erstellt.",
       "Es wurden 2 Bilder bearbeitet: 1 XMP-Sidecar-Datei geschrieben, 1 unverändert, 0 fehlgeschlagen."},
      {{1, 0, 1, 0, true}, 1, "Abgebrochen: Es wurde 1 von 1 XMP-Sidecar-Datei erstellt.",
       "Es wurde 1 Bild bearbeitet: 0 XMP-Sidecar-Dateien geschrieben, 1 unverändert, 0 fehlgeschlagen."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SidecarClosingText(c.Summary, c.Total), c.Window);
    EXPECT_EQ(SidecarBreakdownText(c.Summary), c.Line);
  }
}

// The sidecar of a picture whose packet goes on in extended XMP holds the
// whole packet, without the reference to the extension (a sidecar has no
// segments to continue in).
TEST(Sidecar, ExtendedXMPIsWrittenWhole) {
  const std::filesystem::path image = std::filesystem::path(KELVANE_CORPUS_DIR) / "ExtendedXMP.jpg";
  if (!std::filesystem::exists(image)) GTEST_SKIP() << "no corpus at " << KELVANE_CORPUS_DIR;
  const std::string text = SidecarContent(image.string());
  EXPECT_EQ(text.find("HasExtendedXMP"), std::string::npos) << text;
  zelk::TXMPPacket packet;
  zelk::TUserMemoryStream stream(text.data(), static_cast<std::int64_t>(text.size()));
  ASSERT_TRUE(packet.TryLoadFromStream(stream));
  const std::pair<const char*, const char*> pdf[] = {{"Author", "PhilToo"},
                                                     {"Creator", "Guess Who"},
                                                     {"Producer", "Just ExifTool again"},
                                                     {"Title", "PDF Title"},
                                                     {"CreationDate", "2008-10-20T19:54:15"}};
  zelk::TXMPSchema* schema = nullptr;
  ASSERT_TRUE(packet.FindSchema(zelk::ksPDF, schema)) << text;
  for (const auto& [name, value] : pdf) {
    zelk::TXMPProperty* property = nullptr;
    ASSERT_TRUE(schema->FindProperty(name, property)) << name;
    EXPECT_EQ(property->ReadValue(), value);
  }
}
