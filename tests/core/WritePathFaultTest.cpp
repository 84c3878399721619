// The tagging run's writes beyond the IPTC block, and undo, when things go
// wrong. One set of files serves every case: a JPEG whose IIM, XMP packet and
// Exif texts are written together, a JPEG that gets its first packet, a raw
// file whose sidecar (as Lightroom wrote it) is merged, and a raw file whose
// sidecar is made. The set is tagged as it came from the camera (every file
// written whole) and after a run that left room (the JPEGs written where they
// lie). The faults: SIGKILL at each point of a run and of an undo where a
// file is changed (counted system calls, not time; at most 40 points evenly
// spread by default, KELVANE_FAULT_POINTS=all for every one), a full disk
// under the pictures and under the journal, a file size limit, a read-only
// file and folder, a file replaced or deleted while the run goes on or since
// the run. After each, every file holds its old bytes or its new ones,
// whole; a raw file never changes; no temporary file stays once undo has
// run; a failure is named; and undo gives back exactly what was there before
// the run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Journal.h"
#include "core/Sidecar.h"
#include "core/TagRun.h"
#include "exif/jpeg/JPEGUtils.h"
#include "tests/core/RawFixtures.h"
#include "tests/core/TracedChild.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane;
using namespace kelvane_test;

namespace {

std::string Be16(std::size_t v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string Le16(std::size_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string Le32(std::size_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Segment(unsigned char marker, const std::string& data) {
  return std::string("\xFF") + static_cast<char>(marker) + Be16(data.size() + 2) + data;
}

// Exif (TIFF, little-endian) whose IFD0 holds ImageDescription, Make,
// Artist and Copyright: the texts a run updates beside the IIM.
std::string ExifApp1() {
  const std::vector<std::pair<int, std::string>> texts = {{0x010E, std::string("Alte Beschreibung im Exif\0", 26)},
                                                          {0x010F, std::string("Kamera\0", 7)},
                                                          {0x013B, std::string("Alter Fotograf\0", 15)},
                                                          {0x8298, std::string("(c) Alte Agentur\0", 17)}};
  const std::size_t dataStart = 8 + 2 + 12 * texts.size() + 4;
  std::string directory = Le16(texts.size()), data;
  for (const auto& [id, text] : texts) {
    directory += Le16(id) + Le16(2) + Le32(text.size()) + Le32(dataStart + data.size());
    data += text;
    if (data.size() % 2) data += '\0';
  }
  return Segment(0xE1, std::string("Exif\0\0", 6) + "II*" + std::string(1, '\0') + Le32(8) + directory + Le32(0) + data);
}

// A packet in element form, with a property outside the mapping.
std::string XmpApp1() {
  const std::string packet =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='3'>"
      "<photoshop:City>Bonn</photoshop:City>"
      "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>Alte Unterschrift</rdf:li></rdf:Alt></dc:description>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  return Segment(0xE1, std::string(zelk::XMPSignature) + packet);
}

std::string IimApp13(const std::string& caption) {
  const std::string iim = std::string("\x1C\x02\x78", 3) + Be16(caption.size()) + caption;
  std::string block = "8BIM" + Be16(0x0404) + std::string(2, '\0') + Be16(0) + Be16(iim.size()) + iim;
  if (iim.size() % 2) block += '\0';
  return Segment(0xED, std::string("Photoshop 3.0\0", 14) + block);
}

// SOI, JFIF, the given segments, the tables and a scan of noise that never
// holds FF.
std::string Jpeg(const std::string& segments, unsigned seed) {
  std::string j = "\xFF\xD8";
  j += Segment(0xE0, std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
  j += segments;
  j += Segment(0xDB, std::string("\x00", 1) + std::string(64, '\x01'));
  j += Segment(0xC0, std::string("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9));
  j += Segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
  std::mt19937 random(seed);
  std::string scan(48 * 1024, '\0');
  for (char& c : scan) c = static_cast<char>(random() % 255);
  return j + scan + "\xFF\xD9";
}

std::optional<std::string> ReadIfThere(const fs::path& path) {
  if (!fs::exists(fs::symlink_status(path))) return std::nullopt;
  const FileBytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}
void Write(const fs::path& path, const std::string& text) { WriteFileBytes(path, FileBytes(text.begin(), text.end())); }

class TQuietHost : public ITagRunHost {
public:
  bool MayStart(int) override { return true; }
  void Waiting() override {}
  bool MayOverwrite(const std::string&, const std::string&) override { return true; }
  void ImageDone(const TImageResult&) override {}
};

// The run under test, and the one before it that leaves room.
TFieldSet RunFields() {
  TFieldSet fields;
  fields.City = "Kiel";
  fields.CaptionOrAbstract = "Neue Unterschrift";
  fields.Keywords = std::vector<std::string>{"Hafen", "Kai"};
  fields.Bylines = std::vector<std::pair<std::string, std::string>>{{"Ida Nord", "Fotografin"}};
  fields.CopyrightNotice = "© Ida Nord";
  fields.Xmp = TXmpWriting::xwAlways;
  return fields;
}
TFieldSet PrimingFields() {
  TFieldSet fields;
  fields.City = "Garmisch-Partenkirchen";
  fields.CaptionOrAbstract = std::string(300, 'u');
  fields.Keywords = std::vector<std::string>{"Berge", "Schnee", "Winter", "Zugspitze", "Alpen"};
  fields.Bylines = std::vector<std::pair<std::string, std::string>>{{"Maximilian Mustermann-Lüdenscheid", "Chefredakteur"}};
  fields.CopyrightNotice = "© 2025 Maximilian Mustermann-Lüdenscheid, alle Rechte vorbehalten";
  fields.Xmp = TXmpWriting::xwAlways;
  return fields;
}

TTagRunSummary TagFolder(const fs::path& folder, const std::vector<std::string>& pictures, const TFieldSet& fields,
                         const std::string& journals) {
  std::vector<TTagRunEntry> entries;
  for (const std::string& name : pictures) entries.push_back({static_cast<int>(entries.size()), (folder / name).string()});
  const std::unique_ptr<TRunJournal> journal = TRunJournal::Create(journals, std::nullopt);
  TTagRunOptions options;
  options.Journal = journal.get();
  TQuietHost host;
  return TTagRun(fields, options).Run(entries, host);
}

// The set of files in a folder: each file's bytes before the run under test
// and after it (none: not there), worked out on a copy elsewhere.
class TScene {
public:
  static inline const std::vector<std::string> kPictures = {"xmp.jpg", "iim.jpg", "a.nef", "b.orf"};
  static inline const std::vector<std::string> kFiles = {"xmp.jpg", "iim.jpg", "a.nef", "a.xmp", "b.orf", "b.xmp"};
  static bool IsRaw(const std::string& name) { return name == "a.nef" || name == "b.orf"; }

  // roomy: the files as a run with longer fields left them.
  TScene(const fs::path& folder, bool roomy) : FFolder(folder) {
    TTempDir reference;
    Write(reference / "xmp.jpg", Jpeg(ExifApp1() + XmpApp1() + IimApp13("Alte Unterschrift"), 1));
    Write(reference / "iim.jpg", Jpeg(IimApp13("Nur IIM"), 2));
    Write(reference / "a.nef", TiffRaw({}));
    // With develop settings of some size: the journal keeps the old bytes.
    std::string sidecar = LightroomSidecar();
    sidecar.insert(sidecar.find("   <dc:subject>"), "   <crs:Look>" + std::string(6000, 'L') + "</crs:Look>\n");
    Write(reference / "a.xmp", sidecar);
    Write(reference / "b.orf", TiffRaw({"IIRO", "OLYMPUS CORPORATION", "E-M1MarkII", "2022:01:02 03:04:05", {}}));
    if (roomy) TagFolder(reference.Path(), kPictures, PrimingFields(), (reference / "first/").string());
    for (const std::string& name : kFiles) FOld[name] = ReadIfThere(reference / name);
    const TTagRunSummary summary = TagFolder(reference.Path(), kPictures, RunFields(), (reference / "journal/").string());
    if (summary.Written != 4 || summary.InPlace != (roomy ? 2 : 0))
      throw std::logic_error("the scene's run did not write as meant: " + BreakdownText(summary));
    for (const std::string& name : kFiles) FNew[name] = ReadIfThere(reference / name);
    fs::create_directories(FFolder);
    Reset();
  }

  const fs::path& Folder() const { return FFolder; }
  std::string Path(const std::string& name) const { return (FFolder / name).string(); }

  // The files as before the run, nothing else in the folder.
  void Reset() const {
    for (const std::string& name : NamesIn(FFolder))
      if (!FOld.contains(name) || !FOld.at(name)) fs::remove_all(FFolder / name);
    for (const std::string& name : kFiles)
      if (FOld.at(name)) Write(FFolder / name, *FOld.at(name));
  }
  TTagRunSummary Tag(const std::string& journals) const { return TagFolder(FFolder, kPictures, RunFields(), journals); }

  // What each file holds: "old", "new", or "neither" (a raw file: "old" or
  // "neither"); a file whose two forms are the same counts as old.
  std::map<std::string, std::string> Forms() const {
    std::map<std::string, std::string> forms;
    for (const std::string& name : kFiles) {
      const std::optional<std::string> now = ReadIfThere(FFolder / name);
      forms[name] = now == FOld.at(name) ? "old" : now == FNew.at(name) && !IsRaw(name) ? "new" : "neither";
    }
    return forms;
  }
  // The files in the new form; -1 when one is in neither form.
  int Fresh() const {
    int fresh = 0;
    for (const auto& [name, form] : Forms()) {
      if (form == "neither") return -1;
      fresh += form == "new";
    }
    return fresh;
  }
  bool AllOld() const { return Fresh() == 0; }
  bool AllNew() const {
    for (const auto& [name, form] : Forms())
      if (form != "new" && FOld.at(name) != FNew.at(name)) return false;
    return true;
  }
  // Names in the folder that are none of the scene's files.
  std::set<std::string> Strays() const {
    std::set<std::string> strays;
    for (const std::string& name : NamesIn(FFolder))
      if (std::find(kFiles.begin(), kFiles.end(), name) == kFiles.end()) strays.insert(name);
    return strays;
  }
  // Only temporary files of the scene's files among the strays.
  bool OnlyTemporaryStrays() const {
    for (const std::string& name : Strays()) {
      bool temporary = false;
      for (const std::string& file : kFiles) temporary = temporary || name == "." + file + ".kelvane-tmp";
      if (!temporary) return false;
    }
    return true;
  }
  std::string Describe() const {
    std::string text;
    for (const auto& [name, form] : Forms()) text += " " + name + ":" + form;
    for (const std::string& stray : Strays()) text += " stray:" + stray;
    return text;
  }

private:
  fs::path FFolder;
  std::map<std::string, std::optional<std::string>> FOld, FNew;
};

// Runs body in a forked child and returns its exit status (-1 when it did
// not exit normally).
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      code = 98;
    }
    std::fflush(stderr);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int kSkip = 77;

// A private tmpfs of the given size at mountPoint, for the rest of the
// child's life; false where the system allows none.
bool MountTmpfs(const std::string& mountPoint, const std::string& size) {
  static bool unshared = false;
  if (!unshared) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    unshared = true;
  }
  return ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

// The folder mounted read-only onto itself, or writable again.
bool ReadOnly(const std::string& folder, bool readOnly) {
  if (readOnly && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
}

// Every point of a run where a file changes, in turn, or evenly spread
// ones when there are more than limit. KELVANE_FAULT_POINTS sets the limit
// for every loop (a number, or "all"), to keep the suite's time modest by
// default and to go through every point when asked.
std::vector<int> Points(int total, int limit) {
  if (const char* asked = std::getenv("KELVANE_FAULT_POINTS"))
    limit = std::string_view(asked) == "all" ? total : std::max(1, std::atoi(asked));
  std::vector<int> points;
  const double step = total > limit ? static_cast<double>(total) / limit : 1.0;
  for (double at = 1; at <= total; at += step) points.push_back(static_cast<int>(at));
  return points;
}

class WritePathFault : public testing::TestWithParam<bool> {
protected:
  bool Roomy() const { return GetParam(); }
  std::string Journals() const { return (FDir / "journal/").string(); }
  // The scene in a tmpfs of its own where the system allows one (the many
  // runs then wait for no disk; FOwnMounts), else in the test's folder.
  // Call in a child.
  std::unique_ptr<TScene> SceneInTmpfs() {
    const fs::path where = FDir / "set";
    fs::create_directories(where);
    FOwnMounts = MountTmpfs(where.string(), "16m");
    return std::make_unique<TScene>(where / "pictures", Roomy());
  }
  bool FOwnMounts = false;

  TTempDir FDir;
};

std::string RoomName(const testing::TestParamInfo<bool>& info) { return info.param ? "InPlace" : "WholeFiles"; }

}  // namespace

// A run killed at every point where it changes a file. Afterwards, with the
// in-place writes a killed run left open put back (as every start of the
// program does first), every file is old or new, the raw files untouched,
// nothing but a temporary file of one of them beside them; undo then gives
// back the old form of every file and takes away what the run left; the
// run started again instead finishes, and takes it away too.
TEST_P(WritePathFault, RunKilledAtEveryPointThenUndone) {
  const int status = InChild([&] {
    const std::unique_ptr<TScene> scene = SceneInTmpfs();
    const std::string journals = Journals();
    const TTrace whole = TracedChild([&] { return scene->Tag(journals).Written == 4 ? 0 : 1; });
    if (!whole.Traced) return kSkip;
    if (whole.Status != 0 || !scene->AllNew()) return 1;
    int code = 0, partial = 0, kills = 0;
    for (const int point : Points(whole.Points, 40)) {
      fs::remove_all(journals);
      scene->Reset();
      const TTrace trace = TracedChild([&] { return scene->Tag(journals).Written == 4 ? 0 : 1; }, point);
      if (!trace.Stopped) continue;
      ++kills;
      const TRecoveryReport recovered = RecoverRuns(journals);
      const int fresh = scene->Fresh();
      if (!recovered.LeftAlone.empty() || fresh < 0 || !scene->OnlyTemporaryStrays()) {
        std::fprintf(stderr, "killed at %d of %d:%s\n", point, whole.Points, scene->Describe().c_str());
        code |= 2;
        continue;
      }
      partial += fresh > 0 && !scene->AllNew();
      // The folder as the kill left it, for the run started again below.
      std::map<std::string, std::string> killed;
      for (const std::string& name : NamesIn(scene->Folder())) killed[name] = *ReadIfThere(scene->Folder() / name);
      if (NewestRun(journals) != 0) {
        try {
          const TUndoReport report = UndoRun(journals);
          if (!report.ChangedSince.empty() || !report.Failed.empty()) code |= 4;
        } catch (const EJournalError& e) {
          // Killed before its journal's header was whole: nothing written.
          if (fresh != 0) code |= 4;
        }
      }
      if (!scene->AllOld() || !scene->Strays().empty()) {
        std::fprintf(stderr, "after undo of the run killed at %d:%s\n", point, scene->Describe().c_str());
        code |= 8;
      }
      // Instead of the undo, the run started again: it finishes what the
      // killed one began and leaves nothing beside the files.
      for (const std::string& name : NamesIn(scene->Folder())) fs::remove(scene->Folder() / name);
      for (const auto& [name, bytes] : killed) Write(scene->Folder() / name, bytes);
      const TTagRunSummary again = scene->Tag(journals);
      if (again.Failed != 0 || !scene->AllNew() || !scene->Strays().empty()) {
        std::fprintf(stderr, "run again after a kill at %d:%s\n", point, scene->Describe().c_str());
        code |= 32;
      }
    }
    std::printf("runs killed: %d of %d points; with some files new and some old: %d\n", kills, whole.Points, partial);
    std::fflush(stdout);
    return kills > 0 ? code : code | 16;
  });
  if (status == kSkip) GTEST_SKIP() << "no tracing of a child process here";
  EXPECT_EQ(status & 1, 0) << "the traced run did not write every file";
  EXPECT_EQ(status & 2, 0) << "a file in neither form after a kill, or something left beside the files";
  EXPECT_EQ(status & 4, 0) << "undo after a kill named a file as changed or failed";
  EXPECT_EQ(status & 8, 0) << "a file not as before after the undo, or a leftover";
  EXPECT_EQ(status & 16, 0) << "no point was reached";
  EXPECT_EQ(status & 32, 0) << "the run started again after a kill did not finish, or left something";
  EXPECT_EQ(status & ~63, 0) << status;
}

// A run killed at every point after which the JPEG with XMP holds its new
// form, the picture then deleted by the user: undo names it as changed
// since (it cannot come back), puts back every other file, and does not
// call itself complete. Also where the kill came right after the picture
// was replaced, before the journal noted that.
TEST_P(WritePathFault, PictureDeletedAfterAKilledRun) {
  const int status = InChild([&] {
    const std::unique_ptr<TScene> scene = SceneInTmpfs();
    const std::string journals = Journals();
    const TTrace whole = TracedChild([&] { return scene->Tag(journals).Written == 4 ? 0 : 1; });
    if (!whole.Traced) return kSkip;
    int code = 0, deleted = 0;
    for (const int point : Points(whole.Points, 30)) {
      fs::remove_all(journals);
      scene->Reset();
      const TTrace trace = TracedChild([&] { return scene->Tag(journals).Written == 4 ? 0 : 1; }, point);
      if (!trace.Stopped) continue;
      RecoverRuns(journals);
      if (scene->Forms()["xmp.jpg"] != "new") continue;
      ++deleted;
      fs::remove(scene->Path("xmp.jpg"));
      const TUndoReport report = UndoRun(journals);
      std::map<std::string, std::string> forms = scene->Forms();
      forms.erase("xmp.jpg");
      bool old = !fs::exists(scene->Path("xmp.jpg")) && scene->Strays().empty();
      for (const auto& [name, form] : forms) old = old && form == "old";
      const bool named = std::find(report.ChangedSince.begin(), report.ChangedSince.end(), scene->Path("xmp.jpg")) !=
                         report.ChangedSince.end();
      if (!old || !named || report.Complete()) {
        std::fprintf(stderr, "killed at %d, picture deleted: %s, %s;%s\n", point, named ? "named" : "not named",
                     report.Complete() ? "complete" : "not complete", scene->Describe().c_str());
        code |= 2;
      }
    }
    std::printf("runs killed after the picture was written, then the picture deleted: %d\n", deleted);
    std::fflush(stdout);
    return deleted > 0 ? code : code | 4;
  });
  if (status == kSkip) GTEST_SKIP() << "no tracing of a child process here";
  EXPECT_EQ(status & 2, 0) << "undo did not name the deleted picture, brought it back, or called itself complete";
  EXPECT_EQ(status & 4, 0) << "no kill left the picture written";
  EXPECT_EQ(status & ~6, 0) << status;
}

// The sidecar command over the raw files, killed at every point where it
// changes a file: each sidecar is old or new (merged into the one there, or
// made), the raw files untouched; the command run again finishes and
// leaves nothing beside them.
TEST_P(WritePathFault, SidecarCommandKilledAtEveryPoint) {
  const int status = InChild([&] {
    const std::unique_ptr<TScene> scene = SceneInTmpfs();
    const std::vector<std::string> raws = {"a.nef", "b.orf"}, sidecars = {"a.xmp", "b.xmp"};
    const auto command = [&] {
      std::vector<TTagRunEntry> entries;
      for (const std::string& raw : raws) entries.push_back({static_cast<int>(entries.size()), scene->Path(raw)});
      struct : ISidecarRunHost {
        bool MayStart(int) override { return true; }
        void Waiting() override {}
        void ImageDone(const TSidecarResult&) override {}
      } host;
      // A sidecar the killed command wrote already is left unchanged.
      const TSidecarRunSummary summary = TSidecarRun({}).Run(entries, host);
      return summary.Failed == 0 && summary.Written + summary.Unchanged == 2 ? 0 : 1;
    };
    std::map<std::string, std::optional<std::string>> before, after;
    for (const std::string& name : sidecars) before[name] = ReadIfThere(scene->Path(name));
    const TTrace whole = TracedChild(command);
    if (!whole.Traced) return kSkip;
    if (whole.Status != 0) return 1;
    int changed = 0;
    for (const std::string& name : sidecars) {
      after[name] = ReadIfThere(scene->Path(name));
      changed += after[name] != before[name];
    }
    if (changed == 0) return 1;
    int code = 0, kills = 0;
    for (const int point : Points(whole.Points, 100)) {
      scene->Reset();
      if (!TracedChild(command, point).Stopped) continue;
      ++kills;
      bool intact = scene->OnlyTemporaryStrays() && scene->Forms()["a.nef"] == "old" && scene->Forms()["b.orf"] == "old";
      for (const std::string& name : sidecars) {
        const std::optional<std::string> now = ReadIfThere(scene->Path(name));
        intact = intact && (now == before[name] || now == after[name]);
      }
      if (!intact) code |= 2;
      if (command() != 0) code |= 4;
      for (const std::string& name : sidecars)
        if (ReadIfThere(scene->Path(name)) != after[name]) code |= 4;
      if (!scene->Strays().empty()) code |= 4;
      if (code != 0) {
        std::fprintf(stderr, "sidecar command killed at %d of %d:%s\n", point, whole.Points, scene->Describe().c_str());
        break;
      }
    }
    std::printf("sidecar commands killed: %d\n", kills);
    std::fflush(stdout);
    return kills > 0 ? code : code | 8;
  });
  if (status == kSkip) GTEST_SKIP() << "no tracing of a child process here";
  EXPECT_EQ(status & 1, 0) << "the traced command failed or changed no sidecar";
  EXPECT_EQ(status & 2, 0) << "a sidecar in neither form, a raw file changed, or something else left";
  EXPECT_EQ(status & 4, 0) << "the command run again did not finish, or left something";
  EXPECT_EQ(status & 8, 0) << "no point was reached";
  EXPECT_EQ(status & ~15, 0) << status;
}

// Undo killed at every point where it changes a file: every file is old or
// new, and the undo tried again completes, counting what the killed one put
// back, and leaves nothing beside the files.
TEST_P(WritePathFault, UndoKilledAtEveryPointThenRetried) {
  const int status = InChild([&] {
    const std::unique_ptr<TScene> scene = SceneInTmpfs();
    const std::string journals = Journals();
    if (scene->Tag(journals).Written != 4) return 1;
    const TTrace whole = TracedChild([&] { return UndoRun(journals).Complete() ? 0 : 1; });
    if (!whole.Traced) return kSkip;
    if (whole.Status != 0 || !scene->AllOld()) return 1;
    int code = 0, kills = 0, mended = 0;
    for (const int point : Points(whole.Points, 40)) {
      fs::remove_all(journals);
      scene->Reset();
      if (scene->Tag(journals).Written != 4) return 1;
      const TTrace trace = TracedChild([&] { return UndoRun(journals).Complete() ? 0 : 1; }, point);
      if (!trace.Stopped) continue;
      ++kills;
      // What every start of the program does first: an undo cut off while
      // it put header bytes back where a file lies left them torn.
      const TRecoveryReport recovered = RecoverRuns(journals);
      mended += static_cast<int>(recovered.Restored.size());
      if (!recovered.LeftAlone.empty() || scene->Fresh() < 0 || !scene->OnlyTemporaryStrays()) {
        std::fprintf(stderr, "undo killed at %d of %d:%s\n", point, whole.Points, scene->Describe().c_str());
        code |= 2;
        continue;
      }
      if (NewestRun(journals) != 0) {
        const TUndoReport report = UndoRun(journals);
        if (!report.Complete() || report.Restored.size() + report.Removed.size() != 4) {
          std::fprintf(stderr, "undo after the undo killed at %d: %zu restored, %zu removed, %zu changed, %zu failed\n",
                       point, report.Restored.size(), report.Removed.size(), report.ChangedSince.size(),
                       report.Failed.size());
          code |= 4;
        }
      }
      if (!scene->AllOld() || !scene->Strays().empty()) {
        std::fprintf(stderr, "after the second undo (first killed at %d):%s\n", point, scene->Describe().c_str());
        code |= 8;
      }
    }
    std::printf("undos killed: %d of %d points; torn headers mended by the recovery: %d\n", kills, whole.Points,
                mended);
    std::fflush(stdout);
    return kills > 0 ? code : code | 16;
  });
  if (status == kSkip) GTEST_SKIP() << "no tracing of a child process here";
  EXPECT_EQ(status & 1, 0) << "the run or the traced undo did not complete";
  EXPECT_EQ(status & 2, 0) << "a file in neither form after a kill of undo, or something left beside the files";
  EXPECT_EQ(status & 4, 0) << "the undo tried again did not complete";
  EXPECT_EQ(status & 8, 0) << "a file not as before after the second undo, or a leftover";
  EXPECT_EQ(status & 16, 0) << "no point was reached";
  EXPECT_EQ(status & ~31, 0) << status;
}


namespace {

// Fills the file system of folder up to keep bytes free (a whole number of
// its blocks), with a file of its own there.
void Fill(const fs::path& folder, std::size_t keep) {
  struct statvfs room {};
  ::statvfs(folder.c_str(), &room);
  const auto free = static_cast<std::size_t>(room.f_bavail) * room.f_frsize;
  Write(folder / ".voll", std::string(free > keep ? free - keep : 0, 'x'));
}

// Acts as the user nobody from here on (so that file permissions bite,
// which root passes by), able to come back to root.
bool BecomeNobody(bool nobody) {
  const uid_t user = nobody ? 65534 : 0;
  if (nobody) return ::setresgid(65534, 65534, 0) == 0 && ::setresuid(user, user, 0) == 0;
  return ::setresuid(0, 0, 0) == 0 && ::setresgid(0, 0, 0) == 0;
}

void ChownTree(const fs::path& folder, uid_t user) {
  if (!fs::exists(folder)) return;
  (void)!::chown(folder.c_str(), user, user);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) (void)!::chown(entry.path().c_str(), user, user);
}

// A fault that a run or an undo meets: set up in the child that runs it,
// lifted again afterwards. Touched names a file that another program
// changed (Holds: what it holds then, none when it is gone), which stays as
// that program left it.
struct TFault {
  const char* Name;
  std::function<bool(const TScene&, const fs::path& journals)> Set;
  std::function<void(const TScene&, const fs::path& journals)> Lift;
  bool BitesWhole, BitesInPlace;  // the run or undo fails somewhere, whole files / in place
  std::string Touched = {};
  std::optional<std::string> Holds = {};
};

const std::string kOtherPicture = "ein anderes Bild, von einem anderen Programm gespeichert";

// The faults both a run and an undo meet. forUndo: the run before it was
// whole, the journal holds its records.
std::vector<TFault> CommonFaults(bool forUndo) {
  return {
      {"picture disk full",
       [](const TScene& scene, const fs::path&) {
         Fill(scene.Folder().parent_path(), 0);
         return true;
       },
       [](const TScene& scene, const fs::path&) { fs::remove(scene.Folder().parent_path() / ".voll"); }, true, true},
      forUndo ? TFault{"journal folder read-only",
                       [](const TScene&, const fs::path& journals) { return ReadOnly(journals.string(), true); },
                       [](const TScene&, const fs::path& journals) { ReadOnly(journals.string(), false); }, true,
                       true}
              : TFault{"journal disk full",
                       [](const TScene&, const fs::path& journals) {
                         if (!MountTmpfs(journals.string(), "64k")) return false;
                         Fill(journals, 4096);
                         return true;
                       },
                       [](const TScene&, const fs::path& journals) { fs::remove(journals / ".voll"); }, true, true},
      {"file size limit",
       [](const TScene&, const fs::path&) {
         ::signal(SIGXFSZ, SIG_IGN);
         // The soft limit alone: raising a hard one again needs a
         // capability that root in a container may lack.
         rlimit limit{};
         ::getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = 16 * 1024;
         return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
       },
       [](const TScene&, const fs::path&) {
         rlimit limit{};
         ::getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = limit.rlim_max;
         ::setrlimit(RLIMIT_FSIZE, &limit);
       },
       true, false},
      {"read-only folder", [](const TScene& scene, const fs::path&) { return ReadOnly(scene.Folder().string(), true); },
       [](const TScene& scene, const fs::path&) { ReadOnly(scene.Folder().string(), false); }, true, true},
      {"read-only files",
       [](const TScene& scene, const fs::path& journals) {
         for (const std::string& name : TScene::kFiles)
           if (fs::exists(scene.Path(name))) ::chmod(scene.Path(name).c_str(), 0444);
         ::chmod(scene.Folder().c_str(), 0777);
         ChownTree(journals, 65534);
         return BecomeNobody(true);
       },
       [](const TScene& scene, const fs::path& journals) {
         BecomeNobody(false);
         ChownTree(journals, 0);
         for (const std::string& name : TScene::kFiles)
           if (fs::exists(scene.Path(name))) ::chmod(scene.Path(name).c_str(), 0644);
       },
       true, true},
  };
}

}  // namespace

// A run that meets a fault: each file is old or new (a raw file old), no
// temporary file stays, every file written is counted as written and every
// other one named as failed (or the run stopped by the journal's failure);
// undo then gives back exactly what was there before.
TEST_P(WritePathFault, RunMeetsAFault) {
  const std::vector<TFault> faults = CommonFaults(false);
  std::size_t skipped = 0;
  for (const TFault& fault : faults) {
    SCOPED_TRACE(fault.Name);
    const int status = InChild([&] {
      const std::unique_ptr<TScene> scene = SceneInTmpfs();
      if (!FOwnMounts) return kSkip;
      const fs::path journals = FDir / "journal";
      fs::remove_all(journals);
      fs::create_directories(journals);
      if (!fault.Set(*scene, journals)) return kSkip;
      const TTagRunSummary summary = scene->Tag(Journals());
      fault.Lift(*scene, journals);
      int code = 0;
      const int fresh = scene->Fresh();
      if (fresh < 0 || !scene->Strays().empty()) code |= 2;
      if (fresh != summary.Written) code |= 4;
      if (summary.Written < 4 && summary.Failed == 0 && !summary.JournalFailure) code |= 8;
      if ((Roomy() ? fault.BitesInPlace : fault.BitesWhole) && summary.Written == 4) code |= 16;
      if (summary.Written > 0) {
        const TUndoReport report = UndoRun(Journals());
        if (!report.Complete()) code |= 32;
      }
      if (!scene->AllOld() || !scene->Strays().empty()) code |= 32;
      if (code != 0)
        std::fprintf(stderr, "%s: %s%s\n", fault.Name, BreakdownText(summary).c_str(), scene->Describe().c_str());
      return code;
    });
    if (status == kSkip) {
      std::printf("%s: not possible here\n", fault.Name);
      ++skipped;
      continue;
    }
    EXPECT_EQ(status & 2, 0) << "a file in neither form, or a leftover";
    EXPECT_EQ(status & 4, 0) << "the files written and the count of written ones differ";
    EXPECT_EQ(status & 8, 0) << "a file not written and not named as failed";
    EXPECT_EQ(status & 16, 0) << "the fault did not bite";
    EXPECT_EQ(status & 32, 0) << "undo did not give back every file";
    EXPECT_EQ(status & ~62, 0) << status;
  }
  if (skipped == faults.size()) GTEST_SKIP() << "no mount namespace here";
}

// An undo that meets a fault, or files changed since the run: it puts back
// what it can, names every other file as failed or changed since, and does
// not call itself complete; every file is old or new, a changed one stays
// as the other program left it; once the fault is gone, the undo tried
// again completes.
TEST_P(WritePathFault, UndoMeetsAFault) {
  std::vector<TFault> faults = CommonFaults(true);
  const auto none = [](const TScene&, const fs::path&) {};
  const auto replace = [](const std::string& name) {
    return [name](const TScene& scene, const fs::path&) {
      const std::string other = scene.Path(name) + ".anders";
      Write(other, kOtherPicture);
      return ::rename(other.c_str(), scene.Path(name).c_str()) == 0;
    };
  };
  const auto remove = [](const std::string& name) {
    return [name](const TScene& scene, const fs::path&) { return fs::remove(scene.Path(name)); };
  };
  faults.push_back({"picture replaced since the run", replace("xmp.jpg"), none, true, true, "xmp.jpg", kOtherPicture});
  faults.push_back({"picture removed since the run", remove("iim.jpg"), none, true, true, "iim.jpg"});
  faults.push_back({"merged sidecar replaced since the run", replace("a.xmp"), none, true, true, "a.xmp", kOtherPicture});
  faults.push_back({"sidecar removed since the run", remove("b.xmp"), none, true, true, "b.xmp"});
  std::size_t skipped = 0;
  for (const TFault& fault : faults) {
    SCOPED_TRACE(fault.Name);
    const int status = InChild([&] {
      const std::unique_ptr<TScene> scene = SceneInTmpfs();
      if (!FOwnMounts) return kSkip;
      const fs::path journals = FDir / "journal";
      fs::remove_all(journals);
      fs::create_directories(journals);
      if (scene->Tag(Journals()).Written != 4) return 1;
      if (!fault.Set(*scene, journals)) return kSkip;
      TUndoReport report;
      try {
        report = UndoRun(Journals());
      } catch (const EJournalError& e) {
        // Refused whole, before any file is touched: named all the same.
        report.Failed.emplace_back(Journals(), e.what());
      }
      fault.Lift(*scene, journals);
      int code = 0;
      // The file the other program changed holds what it left; the others
      // are old or new, the ones undo says it put back old.
      std::map<std::string, std::string> forms = scene->Forms();
      if (!fault.Touched.empty()) {
        if (ReadIfThere(scene->Path(fault.Touched)) != fault.Holds) code |= 2;
        forms.erase(fault.Touched);
      }
      for (const auto& [name, form] : forms)
        if (form == "neither") code |= 2;
      if (!scene->Strays().empty()) code |= 2;
      for (const std::string& file : report.Restored)
        if (forms[fs::path(file).filename().string()] != "old") code |= 4;
      const bool bites = Roomy() ? fault.BitesInPlace : fault.BitesWhole;
      if (bites && (report.Complete() || (report.Failed.empty() && report.ChangedSince.empty()))) code |= 8;
      // A file that may not be written is a failure, not a file changed since.
      if (fault.Touched.empty() && !report.ChangedSince.empty()) code |= 8;
      if (!fault.Touched.empty()) {
        bool named = false;
        for (const std::string& file : report.ChangedSince) named = named || file == scene->Path(fault.Touched);
        if (!named) code |= 8;
      }
      // Tried again without the fault.
      if (NewestRun(Journals()) != 0) {
        const TUndoReport again = UndoRun(Journals());
        if (fault.Touched.empty() ? !again.Complete() : again.ChangedSince.size() != 1 || !again.Failed.empty()) {
          std::fprintf(stderr, "%s, tried again: restored %zu, removed %zu, changed %zu, failed %zu%s\n", fault.Name,
                       again.Restored.size(), again.Removed.size(), again.ChangedSince.size(), again.Failed.size(),
                       again.Failed.empty() ? "" : (": " + again.Failed[0].second).c_str());
          code |= 16;
        }
      } else if (!report.Retired || !report.Failed.empty()) {
        // Retired with a file left alone as changed since: nothing failed.
        code |= 16;
      }
      forms = scene->Forms();
      if (!fault.Touched.empty()) forms.erase(fault.Touched);
      for (const auto& [name, form] : forms)
        if (form != "old") code |= 16;
      if (!scene->Strays().empty()) code |= 16;
      if (code != 0)
        std::fprintf(stderr, "%s: restored %zu, removed %zu, changed %zu, failed %zu;%s\n", fault.Name,
                     report.Restored.size(), report.Removed.size(), report.ChangedSince.size(), report.Failed.size(),
                     scene->Describe().c_str());
      return code;
    });
    if (status == kSkip) {
      std::printf("%s: not possible here\n", fault.Name);
      ++skipped;
      continue;
    }
    EXPECT_EQ(status & 1, 0) << "the run before the undo did not write every file";
    EXPECT_EQ(status & 2, 0) << "a file in neither form, a changed file not as left, or a leftover";
    EXPECT_EQ(status & 4, 0) << "a file named as restored that is not old";
    EXPECT_EQ(status & 8, 0) << "the fault did not bite, undo called itself complete or said nothing, or named an "
                                "untouched file as changed since";
    EXPECT_EQ(status & 16, 0) << "undo tried again did not give back every file";
    EXPECT_EQ(status & ~31, 0) << status;
  }
  if (skipped == faults.size()) GTEST_SKIP() << "no mount namespace here";
}

// Another program replaces or deletes a file while the run goes on, at
// every point where the run changes a file: that file stays as the other
// program left it (never overwritten, never brought back); every other file
// is old or new; each image is counted as written or named as failed; undo
// gives back every other file and leaves that one alone.
TEST_P(WritePathFault, FileChangedDuringTheRun) {
  struct TCase {
    const char* Name;
    std::string File;
    bool Remove;
  };
  const std::vector<TCase> cases = {{"picture replaced", "xmp.jpg", false},
                                    {"picture deleted", "iim.jpg", true},
                                    {"merged sidecar replaced", "a.xmp", false},
                                    {"raw file deleted", "b.orf", true}};
  const int status = InChild([&] {
    const std::unique_ptr<TScene> scene = SceneInTmpfs();
    const std::string journals = Journals();
    const auto tag = [&] {
      const TTagRunSummary summary = scene->Tag(journals);
      return summary.Written + summary.Failed == 4 && !summary.JournalFailure ? 0 : 1;
    };
    const TTrace whole = TracedChild(tag);
    if (!whole.Traced) return kSkip;
    int code = whole.Status == 0 ? 0 : 1, changes = 0;
    for (const TCase& c : cases) {
      for (const int point : Points(whole.Points, 10)) {
        fs::remove_all(journals);
        scene->Reset();
        const std::string file = scene->Path(c.File);
        const TTrace trace = TracedChild(tag, point, [&] {
          if (c.Remove) {
            fs::remove(file);
          } else {
            Write(file + ".anders", kOtherPicture);
            fs::rename(file + ".anders", file);
          }
          return false;
        });
        if (!trace.Stopped) continue;
        ++changes;
        code |= trace.Status == 0 ? 0 : 1;
        const std::optional<std::string> holds = c.Remove ? std::nullopt : std::optional(kOtherPicture);
        std::map<std::string, std::string> forms = scene->Forms();
        forms.erase(c.File);
        bool kept = ReadIfThere(file) == holds && scene->Strays().empty();
        for (const auto& [name, form] : forms) kept = kept && form != "neither";
        if (!kept) {
          std::fprintf(stderr, "%s at %d of %d:%s\n", c.Name, point, whole.Points, scene->Describe().c_str());
          code |= 2;
          continue;
        }
        if (NewestRun(journals) != 0) {
          const TUndoReport report = UndoRun(journals);
          if (!report.Failed.empty() || report.ChangedSince.size() > 1) code |= 4;
        }
        forms = scene->Forms();
        forms.erase(c.File);
        bool old = ReadIfThere(file) == holds && scene->Strays().empty();
        for (const auto& [name, form] : forms) old = old && form == "old";
        if (!old) {
          std::fprintf(stderr, "%s at %d, after undo:%s\n", c.Name, point, scene->Describe().c_str());
          code |= 8;
        }
      }
    }
    std::printf("files changed during a run: %d times\n", changes);
    std::fflush(stdout);
    return code;
  });
  if (status == kSkip) GTEST_SKIP() << "no tracing of a child process here";
  EXPECT_EQ(status & 1, 0) << "an image neither counted as written nor named as failed";
  EXPECT_EQ(status & 2, 0) << "the changed file not as the other program left it, or another file in neither form";
  EXPECT_EQ(status & 4, 0) << "undo named more than the changed file";
  EXPECT_EQ(status & 8, 0) << "a file not as before after the undo, or a leftover";
  EXPECT_EQ(status & ~15, 0) << status;
}

INSTANTIATE_TEST_SUITE_P(, WritePathFault, testing::Bool(), RoomName);
