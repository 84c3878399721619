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
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "core/TagRun.h"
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
      zelk::TIPTCData data;
      data.LoadFromJPEG((reference / name).string());
      ApplyFieldSet(data, Fields(), Fields().HasNonAscii());
      data.SaveToJPEG((reference / name).string());
      FNew.push_back(Read(reference / name));
    }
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
