// The run's journal and undo when things go wrong: a run or an undo killed
// at random moments, a full disk under the journal or under the images, a
// byte of the journal flipped at every offset. Afterwards every file holds
// its old bytes or the run's new ones, whole; undo puts back exactly what the
// run wrote, or says what it could not and does not count as complete.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Journal.h"
#include "core/TagRun.h"
#include "tests/Corpus.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane;
using namespace kelvane_test;

namespace {

std::string Be16(std::size_t v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string Segment(unsigned char marker, const std::string& data) {
  return std::string("\xFF") + static_cast<char>(marker) + Be16(data.size() + 2) + data;
}

// A JPEG with JFIF, a Photoshop APP13 holding a caption, the tables and a
// scan of noise that never holds FF.
std::string Jpeg(const std::string& caption, unsigned seed, std::size_t scanSize) {
  std::string j = "\xFF\xD8";
  j += Segment(0xE0, std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
  const std::string iim = std::string("\x1C\x02\x78", 3) + Be16(caption.size()) + caption;
  std::string block = "8BIM" + Be16(0x0404) + std::string(2, '\0') + Be16(0) + Be16(iim.size()) + iim;
  if (iim.size() % 2) block += '\0';
  j += Segment(0xED, std::string("Photoshop 3.0\0", 14) + block);
  j += Segment(0xDB, std::string("\x00", 1) + std::string(64, '\x01'));
  j += Segment(0xC0, std::string("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9));
  j += Segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
  std::mt19937 random(seed);
  std::string scan(scanSize, '\0');
  for (char& c : scan) c = static_cast<char>(random() % 255);
  return j + scan + "\xFF\xD9";
}

std::string Read(const fs::path& path) {
  const FileBytes bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}
void Write(const fs::path& path, const std::string& text) { WriteFileBytes(path, FileBytes(text.begin(), text.end())); }

class TQuietHost : public ITagRunHost {
public:
  bool MayStart(int) override { return true; }
  void Waiting() override {}
  bool MayOverwrite(const std::string&, const std::string&) override { return true; }
  void ImageDone(const TImageResult&) override {}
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
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int kSkip = 77;

// A private tmpfs of the given size at mountPoint, for the rest of the
// child's life; false where the system allows none.
bool MountTmpfs(const std::string& mountPoint, const char* size) {
  static bool unshared = false;
  if (!unshared) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    unshared = true;
  }
  return ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
}

// A set of pictures, their bytes before and after a run of the field set
// (worked out on copies elsewhere), the journal folder, and a copy folder.
class JournalFault : public testing::Test {
protected:
  void Make(int count, std::size_t scanSize, const fs::path& where) {
    FSet = where;
    fs::create_directories(FSet);
    FFiles.clear();
    FOld.clear();
    FNew.clear();
    TTempDir reference;
    for (int i = 0; i < count; ++i) {
      const std::string name = "bild" + std::to_string(i) + ".jpg";
      const std::string bytes = Jpeg("Alte Unterschrift " + std::to_string(i), static_cast<unsigned>(i), scanSize);
      FFiles.push_back((FSet / name).string());
      FOld.push_back(bytes);
      Write(reference / name, bytes);
    }
    // A run as the tests' own: the same room left, the same form written.
    std::vector<TTagRunEntry> entries;
    for (int i = 0; i < count; ++i) entries.push_back({i, (reference / ("bild" + std::to_string(i) + ".jpg")).string()});
    {
      const std::unique_ptr<TRunJournal> journal = TRunJournal::Create((reference / "journal/").string(), std::nullopt);
      TTagRunOptions options;
      options.Journal = journal.get();
      TQuietHost host;
      TTagRun(Fields(), options).Run(entries, host);
    }
    for (const TTagRunEntry& entry : entries) FNew.push_back(Read(entry.Path));
    Reset();
  }
  static TFieldSet Fields() {
    TFieldSet fields;
    fields.City = "Lübeck";
    fields.Keywords = std::vector<std::string>{"Hafen"};
    return fields;
  }
  void Reset() {
    for (std::size_t i = 0; i < FFiles.size(); ++i) Write(FFiles[i], FOld[i]);
  }
  std::vector<TTagRunEntry> Entries() const {
    std::vector<TTagRunEntry> entries;
    for (const std::string& file : FFiles) entries.push_back({static_cast<int>(entries.size()), file});
    return entries;
  }
  TTagRunSummary Tag(const std::string& journalFolder, const std::optional<std::string>& out = std::nullopt) {
    const std::unique_ptr<TRunJournal> journal = TRunJournal::Create(journalFolder, out);
    TTagRunOptions options;
    options.Journal = journal.get();
    options.OutputFolder = out;
    options.Writers = 4;
    TQuietHost host;
    return TTagRun(Fields(), options).Run(Entries(), host);
  }
  // Every file holds its old bytes or its new ones: the count of new ones,
  // -1 for a file in neither form.
  int OldOrNew() const {
    int fresh = 0;
    for (std::size_t i = 0; i < FFiles.size(); ++i) {
      const std::string now = Read(FFiles[i]);
      if (now == FNew[i]) ++fresh;
      else if (now != FOld[i]) return -1;
    }
    return fresh;
  }
  // The same for the copies in out over the old targets there.
  int OldOrNewCopies(const fs::path& out, const std::vector<std::string>& oldTargets) const {
    int fresh = 0;
    for (std::size_t i = 0; i < FFiles.size(); ++i) {
      const std::string now = Read(out / fs::path(FFiles[i]).filename());
      if (now == FNew[i]) ++fresh;
      else if (now != oldTargets[i]) return -1;
    }
    return fresh;
  }
  bool AllOld() const {
    for (std::size_t i = 0; i < FFiles.size(); ++i)
      if (Read(FFiles[i]) != FOld[i]) return false;
    return true;
  }
  // No temporary file left beside the pictures.
  bool OnlyThePictures() const { return NamesIn(FSet).size() == FFiles.size(); }

  TTempDir FDir;
  fs::path FSet;
  std::vector<std::string> FFiles, FOld, FNew;
};

}  // namespace

// A run killed with SIGKILL at random moments, then undone; and a whole run
// whose undo is killed at random moments, then undone again. Every file is
// old or new after each kill, and the undo that follows puts every file back
// and counts the ones an earlier, killed undo already put back as restored.
TEST_F(JournalFault, KilledRunsAndKilledUndos) {
  Make(12, 96 * 1024, FDir / "set");
  const std::string journals = (FDir / "journal/").string();
  const auto clearJournals = [&] {
    fs::remove_all(journals);
  };
  // How long a whole run and a whole undo take here.
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Tag(journals).Written, 12);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  start = std::chrono::steady_clock::now();
  ASSERT_EQ(UndoRun(journals).Restored.size(), 12u);
  const auto undoTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(AllOld());

  std::mt19937 random(20261218);
  const auto killAfter = [&](std::chrono::microseconds span, const std::function<void()>& body) {
    const auto delay = std::uniform_int_distribution<long>(0, span.count() + 1000)(random);
    const pid_t pid = ::fork();
    if (pid == 0) {
      try {
        body();
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delay));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return delay;
  };

  int partial = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("killed run, round " + std::to_string(round));
    clearJournals();
    Reset();
    // The first rounds kill the run while it starts its journal.
    const long delay = killAfter(round < 4 ? std::chrono::microseconds(1500) : runTime, [&] { Tag(journals); });
    // What the run changed where it lay and did not end goes back first.
    RecoverRuns(journals);
    const int fresh = OldOrNew();
    ASSERT_GE(fresh, 0) << "a file in neither form after a kill at " << delay << " us";
    partial += fresh > 0 && fresh < 12;
    if (NewestRun(journals) == 0) {
      EXPECT_EQ(fresh, 0);
      continue;
    }
    TUndoReport report;
    try {
      report = UndoRun(journals);
    } catch (const EJournalError& e) {
      // Killed before its journal's header was whole: nothing to undo.
      EXPECT_STREQ(e.what(), kNothingToUndo);
      EXPECT_EQ(fresh, 0);
      continue;
    }
    EXPECT_TRUE(report.ChangedSince.empty() && report.Failed.empty());
    EXPECT_TRUE(AllOld());
    EXPECT_TRUE(OnlyThePictures());
  }
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("killed undo, round " + std::to_string(round));
    clearJournals();
    Reset();
    ASSERT_EQ(Tag(journals).Written, 12);
    const long delay = killAfter(undoTime, [&] { UndoRun(journals); });
    ASSERT_GE(OldOrNew(), 0) << "a file in neither form after a kill of undo at " << delay << " us";
    if (NewestRun(journals) != 0) {
      const TUndoReport report = UndoRun(journals);
      EXPECT_EQ(report.Restored.size(), 12u) << "files put back by the killed undo count as restored";
      EXPECT_TRUE(report.Complete());
    }
    EXPECT_TRUE(AllOld());
    EXPECT_TRUE(OnlyThePictures());
  }
  std::printf("killed runs that had written some files but not all: %d\n", partial);
}

// The journal's disk is full part-way through a run, in place and into
// copies over existing targets: the run stops with the journal's failure,
// no file is replaced without its record, the journal ends with its last
// whole record, and undo puts back exactly what was written. Needs a mount
// of its own; skipped where the system does not allow it.
TEST_F(JournalFault, JournalDiskFull) {
  Make(40, 16 * 1024, FDir / "set");
  const std::string mountPoint = (FDir / "journal").string();
  fs::create_directory(mountPoint);
  const fs::path out = FDir / "aus";
  fs::create_directory(out);
  std::vector<std::string> oldTargets;
  for (std::size_t i = 0; i < FFiles.size(); ++i) oldTargets.push_back("vorher " + std::to_string(i));
  const int status = InChild([&] {
    if (!MountTmpfs(mountPoint, "12k")) return kSkip;
    int code = 0;
    for (const bool copies : {false, true}) {
      fs::remove_all(mountPoint + "/journal");
      if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT, "size=12k") != 0) code |= 64;
      Reset();
      for (std::size_t i = 0; i < FFiles.size(); ++i) Write(out / fs::path(FFiles[i]).filename(), oldTargets[i]);
      const std::string journals = mountPoint + "/journal/";
      const TTagRunSummary summary = copies ? Tag(journals, out.string()) : Tag(journals);
      if (!summary.JournalFailure || summary.JournalFailure->find("Das Journal") != 0) code |= 1;
      if (summary.Failed != 0 || (!copies && summary.Written == 0) || summary.Written >= 40) code |= 2;
      const int fresh = copies ? OldOrNewCopies(out, oldTargets) : OldOrNew();
      if (fresh != summary.Written) code |= 4;
      if (summary.Written > 0) {
        // Undo notes each file it puts back in the journal before it puts
        // it back: where there is no room for that, the file stays as the
        // run left it and is named.
        const TUndoReport full = UndoRun(journals);
        const int back = static_cast<int>(full.Restored.size());
        if (full.Complete() != full.Failed.empty() || back + static_cast<int>(full.Failed.size()) != summary.Written)
          code |= 128;
        if ((copies ? OldOrNewCopies(out, oldTargets) : OldOrNew()) != summary.Written - back) code |= 128;
        if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT, "size=1m") != 0) code |= 64;
        if (!full.Complete()) {
          const TUndoReport report = UndoRun(journals);
          if (static_cast<int>(report.Restored.size()) != summary.Written || !report.Complete()) code |= 8;
        }
      }
      if ((copies && OldOrNewCopies(out, oldTargets) != 0) || !AllOld()) code |= 16;
      if (!OnlyThePictures()) code |= 32;
    }
    return code;
  });
  if (status == kSkip) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(status & 1, 0) << "the run did not stop with the journal's failure";
  EXPECT_EQ(status & 2, 0) << "the journal's failure counted as the images'";
  EXPECT_EQ(status & 4, 0) << "a file written without being counted, or the other way round";
  EXPECT_EQ(status & 8, 0) << "undo did not put back every file written";
  EXPECT_EQ(status & 16, 0) << "a file not as before after the undo";
  EXPECT_EQ(status & 32, 0) << "a temporary file was left";
  EXPECT_EQ(status & 128, 0) << "an undo without room for its notes changed a file or said nothing";
  EXPECT_EQ(status & ~(63 | 128), 0) << status;
}

// The pictures' disk fills during a run: the files that did not fit fail
// and stay as they were, the others are written, and undo puts back exactly
// those. An undo that finds that disk full puts back what fits, names the
// rest as failed, and the undo tried again once there is room completes.
TEST_F(JournalFault, PictureDiskFull) {
  const std::string mountPoint = (FDir / "set").string();
  fs::create_directory(mountPoint);
  const std::string journals = (FDir / "journal/").string();
  const int status = InChild([&] {
    if (!MountTmpfs(mountPoint, "1200k")) return kSkip;
    Make(10, 100 * 1024, mountPoint);
    int code = 0;
    const TTagRunSummary summary = Tag(journals);
    if (summary.Failed == 0 || summary.Written == 0) code |= 1;
    if (summary.JournalFailure) code |= 2;
    if (OldOrNew() != summary.Written) code |= 4;
    {
      // Everything but a few kB taken by another file.
      struct statvfs room {};
      ::statvfs(mountPoint.c_str(), &room);
      const auto free = static_cast<std::size_t>(room.f_bavail) * room.f_frsize;
      Write(FSet / ".voll", std::string(free > 8192 ? free - 8192 : 0, 'x'));
      const TUndoReport full = UndoRun(journals);
      if (full.Failed.empty() || full.Complete() || OldOrNew() < 0) code |= 32;
      for (const std::string& file : full.Restored)
        if (Read(file) != FOld[static_cast<std::size_t>(std::find(FFiles.begin(), FFiles.end(), file) - FFiles.begin())])
          code |= 32;
      fs::remove(FSet / ".voll");
    }
    const TUndoReport report = UndoRun(journals);
    if (static_cast<int>(report.Restored.size()) != summary.Written || !report.Complete()) code |= 8;
    if (!AllOld() || !OnlyThePictures()) code |= 16;
    ::umount(mountPoint.c_str());
    return code;
  });
  if (status == kSkip) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(status & 1, 0) << "the disk did not fill part-way";
  EXPECT_EQ(status & 2, 0) << "a full picture disk counted as the journal's failure";
  EXPECT_EQ(status & 4, 0) << "a file in neither form, or written and not counted";
  EXPECT_EQ(status & 8, 0) << "undo did not put back every file written";
  EXPECT_EQ(status & 16, 0) << "a file not as before, or a temporary file left";
  EXPECT_EQ(status & 32, 0) << "an undo on a full disk changed a file it did not name, or called itself complete";
  EXPECT_EQ(status & ~63, 0) << status;
}

// One byte of a finished run's journal flipped, at every offset: undo either
// refuses the journal (changing nothing) or puts back each file it names as
// restored, byte for byte, leaves the others as the run left them, and counts
// as complete only when every file is back.
TEST_F(JournalFault, FlippedByteAtEveryOffset) {
  const std::string mountPoint = (FDir / "klein").string();
  fs::create_directory(mountPoint);
  const int status = InChild([&] {
    // On a tmpfs the many small undos need no waits for a disk; elsewhere
    // the same on the disk.
    const bool fast = MountTmpfs(mountPoint, "8m");
    Make(2, 2 * 1024, fs::path(mountPoint) / "set");
    const std::string journals = mountPoint + "/journal/";
    if (Tag(journals).Written != 2) return 1;
    const std::string fileName = journals + "run-000001.kvj";
    const std::string journal = Read(fileName);
    int code = 0, refused = 0, undone = 0;
    for (std::size_t at = 0; at < journal.size(); at += fast ? 1 : 3) {
      for (std::size_t i = 0; i < FFiles.size(); ++i) Write(FFiles[i], FNew[i]);
      fs::remove(journals + "run-000001.undone");
      std::string flipped = journal;
      flipped[at] = static_cast<char>(flipped[at] ^ 0xFF);
      Write(fileName, flipped);
      ::chmod(fileName.c_str(), 0600);
      TUndoReport report;
      try {
        report = UndoRun(journals);
      } catch (const EJournalError&) {
        ++refused;
        for (std::size_t i = 0; i < FFiles.size(); ++i)
          if (Read(FFiles[i]) != FNew[i]) code |= 2;
        continue;
      }
      ++undone;
      for (std::size_t i = 0; i < FFiles.size(); ++i) {
        const bool restored = std::find(report.Restored.begin(), report.Restored.end(), FFiles[i]) != report.Restored.end();
        const std::string now = Read(FFiles[i]);
        if (restored ? now != FOld[i] : now != FNew[i]) code |= 4;
        if (!restored && report.Complete()) code |= 8;
      }
    }
    std::printf("flipped bytes: %d journals refused, %d undone\n", refused, undone);
    std::fflush(stdout);
    if (refused == 0 || undone == 0) code |= 16;
    return code;
  });
  EXPECT_EQ(status & 1, 0) << "the run failed";
  EXPECT_EQ(status & 2, 0) << "a refused journal changed a file";
  EXPECT_EQ(status & 4, 0) << "a file not as undo says";
  EXPECT_EQ(status & 8, 0) << "undo counted as complete with a file not back";
  EXPECT_EQ(status & 16, 0) << "no flip was refused, or none was undone";
  EXPECT_EQ(status & ~31, 0) << status;
}

// A run killed while it wrote its journal's first bytes touched no file:
// undo sets its journal aside and undoes the run before it.
TEST_F(JournalFault, JournalCutOffInItsHeader) {
  Make(2, 4 * 1024, FDir / "set");
  const std::string journals = (FDir / "journal/").string();
  ASSERT_EQ(Tag(journals).Written, 2);
  const std::string whole = Read(journals + "run-000001.kvj");
  for (const std::size_t cut : {std::size_t{0}, std::size_t{9}, std::size_t{20}, std::size_t{40}}) {
    SCOPED_TRACE(cut);
    Write(journals + "run-000002.kvj", whole.substr(0, cut));
    EXPECT_EQ(ListJournals(journals).size(), 1u);
    const TUndoReport report = UndoRun(journals);
    EXPECT_EQ(report.Number, 1);
    EXPECT_TRUE(report.Complete());
    EXPECT_TRUE(AllOld());
    EXPECT_FALSE(fs::exists(journals + "run-000002.kvj"));
    // The run again, for the next cut.
    fs::remove_all(journals);
    Reset();
    ASSERT_EQ(Tag(journals).Written, 2);
  }
}

// The journal folder named without a final separator holds the journal all
// the same (not a file "journalrun-000001.kvj" beside it), and undo finds it.
TEST_F(JournalFault, FolderNamedWithoutSeparator) {
  Make(2, 4 * 1024, FDir / "set");
  const std::string journals = (FDir / "journal").string();
  ASSERT_EQ(Tag(journals).Written, 2);
  EXPECT_TRUE(fs::exists(journals + "/run-000001.kvj"));
  EXPECT_EQ(NamesIn(FDir.Path()).size(), 2u);  // set and journal
  EXPECT_EQ(ListJournals(journals).size(), 1u);
  EXPECT_EQ(UndoRun(journals).Restored.size(), 2u);
  EXPECT_TRUE(AllOld());
}

// ------------------------------------------------------- writes in place

namespace {

// The step of an in-place write at which the probe kills the process, or
// replaces the file (the name of the file put there).
std::atomic<int> KillAtStep{0};
std::string ReplaceWith, ReplaceTarget;
std::atomic<bool> Replaced{false};

void KillingProbe(int step) {
  if (step == KillAtStep.load()) ::raise(SIGKILL);
}
void ReplacingProbe(int step) {
  if (step == 1 && !Replaced.exchange(true)) ::rename(ReplaceWith.c_str(), ReplaceTarget.c_str());
}

// Pictures that carry room from an earlier run (its result is the old form
// here); the run of other fields that follows fits that room, and is
// written where the files lie (its result, worked out on copies, is the new
// form).
class InPlaceFault : public JournalFault {
protected:
  static TFieldSet Other() {
    TFieldSet fields;
    fields.City = "Kiel";
    fields.CaptionOrAbstract = "Eine neue Unterschrift, länger als die alte, mit Umlauten: äöü";
    fields.Keywords = std::vector<std::string>{"Hafen", "Kai", "Förde"};
    return fields;
  }
  void MakeRoomy(int count, std::size_t scanSize) {
    Make(count, scanSize, FDir / "set");
    Tag((FDir / "first/").string());
    TTempDir reference;
    std::vector<TTagRunEntry> entries;
    for (std::size_t i = 0; i < FFiles.size(); ++i) {
      FOld[i] = Read(FFiles[i]);
      entries.push_back({static_cast<int>(i), (reference / fs::path(FFiles[i]).filename().string()).string()});
      Write(entries.back().Path, FOld[i]);
    }
    const std::unique_ptr<TRunJournal> journal = TRunJournal::Create((reference / "journal/").string(), std::nullopt);
    TTagRunOptions options;
    options.Journal = journal.get();
    TQuietHost host;
    const TTagRunSummary summary = TTagRun(Other(), options).Run(entries, host);
    ASSERT_EQ(summary.InPlace, count) << "the fixture's second run does not fit the room the first left";
    for (std::size_t i = 0; i < FFiles.size(); ++i) FNew[i] = Read(entries[i].Path);
  }
  TTagRunSummary TagOther(const std::string& journals, bool wholeFiles = false, bool withJournal = true) {
    std::unique_ptr<TRunJournal> journal;
    if (withJournal) journal = TRunJournal::Create(journals, std::nullopt);
    TTagRunOptions options;
    options.Journal = journal.get();
    options.WholeFiles = wholeFiles;
    options.Writers = 4;
    TQuietHost host;
    return TTagRun(Other(), options).Run(Entries(), host);
  }
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  std::string Journals() const { return (FDir / "journal/").string(); }
};

}  // namespace

// The run writes the changed header bytes where they lie: same inode, mode
// and extended attributes, the image data untouched, counted in the
// closing line; undo puts the old bytes back, and the run before can be
// undone after it.
TEST_F(InPlaceFault, ChangesOnlyTheHeaderAndIsUndone) {
  MakeRoomy(3, 2 * 1024 * 1024);
  const std::string first = (FDir / "first/").string();
  std::vector<ino_t> inodes;
  for (const std::string& file : FFiles) {
    inodes.push_back(Inode(file));
    ::chmod(file.c_str(), 0640);
    ::setxattr(file.c_str(), "user.kelvane.test", "bleibt", 6, 0);
  }
  const TTagRunSummary summary = TagOther(Journals());
  EXPECT_EQ(summary.Written, 3);
  EXPECT_EQ(summary.InPlace, 3);
  EXPECT_NE(BreakdownText(summary).find("3 geschrieben (3 davon nur im Dateikopf)"), std::string::npos)
      << BreakdownText(summary);
  for (std::size_t i = 0; i < FFiles.size(); ++i) {
    EXPECT_EQ(Read(FFiles[i]), FNew[i]);
    EXPECT_EQ(Inode(FFiles[i]), inodes[i]);
    EXPECT_EQ(FNew[i].size(), FOld[i].size());
    // Nothing after the header differs.
    EXPECT_EQ(FNew[i].substr(64 * 1024), FOld[i].substr(64 * 1024));
    struct stat st {};
    ::stat(FFiles[i].c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    char value[16] = "";
    EXPECT_EQ(::getxattr(FFiles[i].c_str(), "user.kelvane.test", value, sizeof value), 6);
  }
  EXPECT_TRUE(OnlyThePictures());
  const TUndoReport report = UndoRun(Journals());
  EXPECT_EQ(report.Restored.size(), 3u);
  EXPECT_TRUE(report.Complete());
  EXPECT_TRUE(AllOld());
  // The run before it, which wrote the files whole, comes back after it.
  EXPECT_EQ(UndoRun(first).Restored.size(), 3u);
}

// Where a write in place is not safe or not wanted, the file is written
// whole as before: with the same content where a journal keeps room.
TEST_F(InPlaceFault, WholeFilesWhereInPlaceIsNotSafe) {
  MakeRoomy(2, 64 * 1024);
  struct TCase {
    const char* Name;
    std::function<void()> Setup;
    bool WholeFiles = false, WithJournal = true;
    bool RoomKept = true;  // the same content as when written in place
  };
  int held = -1;
  const std::vector<TCase> cases = {
      {"a second name (hard link)", [&] { for (const std::string& f : FFiles) ::link(f.c_str(), (f + ".2").c_str()); }},
      {"open elsewhere for writing", [&] { held = ::open(FFiles[0].c_str(), O_WRONLY); }},
      {"--whole-files", [] {}, true, true, false},
      {"no journal", [] {}, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Journals());
    Reset();
    for (const std::string& f : FFiles) fs::remove(f + ".2");
    c.Setup();
    std::vector<ino_t> inodes;
    for (const std::string& f : FFiles) inodes.push_back(Inode(f));
    const TTagRunSummary summary = TagOther(Journals(), c.WholeFiles, c.WithJournal);
    if (held >= 0) ::close(held);
    held = -1;
    EXPECT_EQ(summary.Written, 2);
    const bool allWhole = std::string(c.Name) != "open elsewhere for writing";
    EXPECT_EQ(summary.InPlace, allWhole ? 0 : 1);
    EXPECT_NE(Inode(FFiles[0]), inodes[0]);
    if (c.RoomKept) {
      EXPECT_TRUE(Read(FFiles[0]) == FNew[0]);
    }
  }
  for (const std::string& f : FFiles) fs::remove(f + ".2");
}

// Killed with the record on the disk and nothing written, and with the new
// bytes written and not flushed: recovery puts the old bytes back and names
// the files; undo then finds nothing of the run left.
TEST_F(InPlaceFault, KilledBetweenRecordWriteAndFlush) {
  MakeRoomy(3, 256 * 1024);
  for (const int step : {1, 2}) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    fs::remove_all(Journals());
    Reset();
    const int status = InChild([&] {
      KillAtStep = step;
      zelk::SetPatchProbe(KillingProbe);
      TagOther(Journals());
      return 0;
    });
    EXPECT_EQ(status, -1) << "the probe did not kill the run";
    const TRecoveryReport report = RecoverRuns(Journals());
    EXPECT_FALSE(report.Restored.empty());
    EXPECT_TRUE(report.LeftAlone.empty());
    for (const std::string& line : report.Lines())
      EXPECT_NE(line.find(fs::path(FFiles[0]).parent_path().string()), std::string::npos) << line;
    EXPECT_TRUE(AllOld());
    EXPECT_TRUE(RecoverRuns(Journals()).Empty()) << "a second recovery found the same writes again";
  }
}

// SIGKILL at random moments of runs that write in place; after recovery
// every file is in its old or its new form, and undo brings back the old.
// KELVANE_INPLACE_KILLS sets the number of runs (200 by default).
TEST_F(InPlaceFault, KilledAtRandomMoments) {
  const char* asked = std::getenv("KELVANE_INPLACE_KILLS");
  const int rounds = asked ? std::max(1, std::atoi(asked)) : 200;
  MakeRoomy(6, 128 * 1024);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(TagOther(Journals()).InPlace, 6);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(UndoRun(Journals()).Complete());
  std::mt19937 random(20261218);
  int partial = 0, restored = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(Journals());
    Reset();
    const auto delay = std::uniform_int_distribution<long>(0, runTime.count() + 500)(random);
    const pid_t pid = ::fork();
    if (pid == 0) {
      try {
        TagOther(Journals());
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delay));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const TRecoveryReport recovered = RecoverRuns(Journals());
    ASSERT_TRUE(recovered.LeftAlone.empty());
    restored += static_cast<int>(recovered.Restored.size());
    const int fresh = OldOrNew();
    ASSERT_GE(fresh, 0) << "a file in neither form after a kill at " << delay << " us and recovery";
    partial += fresh > 0 && fresh < 6;
    if (fresh == 0) continue;
    const TUndoReport report = UndoRun(Journals());
    EXPECT_TRUE(report.ChangedSince.empty() && report.Failed.empty());
    ASSERT_TRUE(AllOld());
  }
  std::printf("in-place runs killed: %d; recovered writes: %d; runs with some files new: %d\n", rounds, restored, partial);
}

// Another program puts a file in the picture's place after the record was
// written: that file is left as it is, the run says the picture changed,
// and nothing is left to recover.
TEST_F(InPlaceFault, FileReplacedDuringTheRun) {
  MakeRoomy(1, 64 * 1024);
  const std::string other = (FDir / "other.jpg").string();
  Write(other, "ein anderes Bild");
  ReplaceWith = other;
  ReplaceTarget = FFiles[0];
  const int status = InChild([&] {
    zelk::SetPatchProbe(ReplacingProbe);
    const TTagRunSummary summary = TagOther(Journals());
    return summary.Failed == 1 && summary.Written == 0 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Read(FFiles[0]), "ein anderes Bild");
  EXPECT_TRUE(RecoverRuns(Journals()).Empty());
}

// The journal's disk full while records of in-place writes are written:
// the run stops, no file is torn (each is old or new without recovery), the
// written ones are counted, and recovery has nothing to do.
TEST_F(InPlaceFault, JournalDiskFull) {
  MakeRoomy(40, 16 * 1024);
  const std::string mountPoint = (FDir / "voll").string();
  fs::create_directory(mountPoint);
  const int status = InChild([&] {
    if (!MountTmpfs(mountPoint, "12k")) return kSkip;
    const std::string journals = mountPoint + "/journal/";
    const TTagRunSummary summary = TagOther(journals);
    int code = 0;
    if (!summary.JournalFailure) code |= 1;
    const int fresh = OldOrNew();
    if (fresh < 0 || fresh != summary.Written || summary.Written >= 40) code |= 2;
    for (const std::string& line : RecoverRuns(journals).Lines()) {
      std::fprintf(stderr, "%s (journal failure: %s)\n", line.c_str(), summary.JournalFailure.value_or("").c_str());
      code |= 4;
    }
    return code;
  });
  if (status == kSkip) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(status, 0);
}

// A folder that cannot be written (mounted read only): every picture fails
// before anything is recorded, and stays as it was.
TEST_F(InPlaceFault, ReadOnlyFolder) {
  MakeRoomy(2, 16 * 1024);
  const int status = InChild([&] {
    if (!MountTmpfs((FDir / "unused").string(), "4k") && ::unshare(CLONE_NEWNS) != 0) return kSkip;
    if (::mount(FSet.c_str(), FSet.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, FSet.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return kSkip;
    const TTagRunSummary summary = TagOther(Journals());
    int code = 0;
    if (summary.Failed != 2 || summary.Written != 0) code |= 1;
    if (!AllOld()) code |= 2;
    if (!RecoverRuns(Journals()).Empty()) code |= 4;
    return code;
  });
  if (status == kSkip) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(status, 0);
}

// Readers see a valid picture after every in-place run: corpus pictures
// through 100 runs whose fields grow and shrink in turn (most of them
// written where the files lie), then read by exiftool, exiv2 and djpeg,
// which say nothing the original did not make them say. A few pictures by
// default; KELVANE_INPLACE_CORPUS=all takes every JPEG of the corpus.
TEST(InPlaceReaders, CorpusAfterAlternatingRuns) {
  const fs::path corpus = fs::path(KELVANE_CORPUS_DIR).parent_path();
  if (!fs::exists(corpus / "real")) {
    KELVANE_SKIP_WITHOUT_CORPUS(corpus.string());
  }
  for (const char* tool : {"exiftool", "exiv2", "djpeg"})
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  const char* all = std::getenv("KELVANE_INPLACE_CORPUS");
  std::vector<fs::path> pictures;
  if (all && std::string_view(all) == "all") {
    for (const char* folder : {"real", "cameras"})
      for (const auto& entry : fs::directory_iterator(corpus / folder))
        if (entry.path().extension() == ".jpg") pictures.push_back(entry.path());
  } else {
    for (const char* name : {"real/IPTC.jpg", "real/MWG.jpg", "real/PhotoMechanic.jpg", "real/DSC_3079.jpg",
                             "cameras/Canon.jpg", "cameras/Nikon.jpg"})
      if (fs::exists(corpus / name)) pictures.push_back(corpus / name);
  }
  std::sort(pictures.begin(), pictures.end());
  ASSERT_FALSE(pictures.empty());
  TTempDir dir;
  std::vector<TTagRunEntry> entries;
  for (const fs::path& picture : pictures) {
    const fs::path copy = dir / (picture.parent_path().filename().string() + "-" + picture.filename().string());
    fs::copy_file(picture, copy);
    entries.push_back({static_cast<int>(entries.size()), copy.string()});
  }
  // What the readers say of the originals.
  const auto readers = [&](const std::string& file) {
    const auto run = [](const std::string& command) {
      std::string out;
      if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
      }
      return out;
    };
    const std::string quoted = "'" + file + "'";
    // Warnings but the digest's, which tells of the fields written, not of damage.
    return run("exiftool -q -q -validate -warning -a -s " + quoted + " 2>&1 | grep -v -e IPTCDigest -e '^Validate' | sort") +
           "\n" +
           run("exiv2 -pa " + quoted + " >/dev/null 2>&1; echo exiv2 $?") + "\n" +
           run("djpeg " + quoted + " 2>&1 >/dev/null; echo djpeg $?");
  };
  std::map<std::string, std::string> before;
  for (const TTagRunEntry& entry : entries) before[entry.Path] = readers(entry.Path);
  int inPlace = 0, written = 0;
  for (int run = 0; run < 100; ++run) {
    TFieldSet fields;
    const bool grow = run % 2 == 0;
    fields.CaptionOrAbstract = std::string(grow ? 300 : 20, 'a' + static_cast<char>(run % 26));
    fields.City = grow ? "Garmisch-Partenkirchen" : "Ulm";
    fields.Keywords = grow ? std::vector<std::string>{"Berge", "Schnee", "Winter", "Zugspitze"}
                           : std::vector<std::string>{"Tal"};
    const std::unique_ptr<TRunJournal> journal = TRunJournal::Create((dir / "journal/").string(), std::nullopt);
    TTagRunOptions options;
    options.Journal = journal.get();
    // The whole corpus holds pictures the tagger refuses (damaged IPTC
    // data, no place for it): they are left out after the first run.
    struct TFailures : TQuietHost {
      std::set<std::string> Failed;
      void ImageDone(const TImageResult& result) override {
        if (result.Outcome == TImageOutcome::ioFailed) Failed.insert(result.Path);
      }
    } host;
    const TTagRunSummary summary = TTagRun(fields, options).Run(entries, host);
    if (run == 0 && all) {
      for (const std::string& refused : host.Failed) std::printf("refused by the tagger: %s\n", refused.c_str());
      std::erase_if(entries, [&](const TTagRunEntry& e) { return host.Failed.contains(e.Path); });
    } else {
      ASSERT_EQ(summary.Failed, 0) << "run " << run;
    }
    written += summary.Written;
    inPlace += summary.InPlace;
  }
  std::printf("%zu pictures, 100 runs: %d files written, %d of them in place\n", entries.size(), written, inPlace);
  EXPECT_GT(inPlace, written / 2);
  // No line (warning, exit status) that the original did not give.
  const auto lines = [](const std::string& text) {
    std::set<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      out.insert(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  };
  for (const TTagRunEntry& entry : entries) {
    const std::set<std::string> was = lines(before[entry.Path]);
    for (const std::string& line : lines(readers(entry.Path)))
      EXPECT_TRUE(was.contains(line)) << entry.Path << ": " << line;
  }
}
