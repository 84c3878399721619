// The file rewrite when things go wrong: a write that fails half-way, a full
// disk, a file that vanished or is no JPEG or cut short, and a process killed
// while it rewrites. Afterwards the file holds its old bytes or the complete
// new ones, checked byte for byte, and no temporary file stays behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "exif/base/Errors.h"
#include "exif/base/StreamHelper.h"
#include "exif/base/Streams.h"
#include "exif/iptc/IPTC.h"
#include "exif/writer/SafeFile.h"
#include "tests/exif/TestFiles.h"

using namespace zelk;
using namespace kelvane_test;

namespace {

void Append(FileBytes& out, std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }
void Append(FileBytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void Segment(FileBytes& out, std::uint8_t marker, const FileBytes& data) {
  const std::size_t size = data.size() + 2;
  Append(out, {0xFF, marker, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF)});
  out.insert(out.end(), data.begin(), data.end());
}

// A JPEG of about scanSize bytes: JFIF, a Photoshop APP13 with an IPTC block
// holding a caption, the tables, and a scan of noise that never holds FF.
FileBytes MakeJpeg(std::size_t scanSize, const std::string& caption, unsigned seed = 7) {
  FileBytes out;
  Append(out, {0xFF, 0xD8});
  FileBytes jfif;
  Append(jfif, std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  Segment(out, 0xE0, jfif);
  FileBytes iim{0x1C, 2, 120, static_cast<std::uint8_t>(caption.size() >> 8), static_cast<std::uint8_t>(caption.size() & 0xFF)};
  Append(iim, caption);
  FileBytes app13;
  Append(app13, std::string_view("Photoshop 3.0\0", 14));
  Append(app13, "8BIM");
  Append(app13, {0x04, 0x04, 0, 0, 0, 0, static_cast<std::uint8_t>(iim.size() >> 8), static_cast<std::uint8_t>(iim.size() & 0xFF)});
  app13.insert(app13.end(), iim.begin(), iim.end());
  if (iim.size() % 2) app13.push_back(0);
  Segment(out, 0xED, app13);
  FileBytes dqt{0x00};
  dqt.resize(65, 1);
  Segment(out, 0xDB, dqt);
  Segment(out, 0xC0, {0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00});
  Segment(out, 0xDA, {0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  std::mt19937 random(seed);
  const std::size_t at = out.size();
  out.resize(at + scanSize);
  for (std::size_t i = at; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(random() % 255);
  Append(out, {0xFF, 0xD9});
  return out;
}

std::unique_ptr<TIPTCData> NewData() {
  auto data = std::make_unique<TIPTCData>();
  data->SetCaptionOrAbstract("Neue Unterschrift nach dem Fehler");
  data->SetCity("Lübeck");
  return data;
}

// The rewrite's result computed in memory with the stream form.
FileBytes RewrittenInMemory(const TIPTCData& data, const FileBytes& input) {
  TUserMemoryStream in(input.data(), static_cast<std::int64_t>(input.size()));
  TMemoryStream out;
  data.SaveToJPEG(in, out);
  const auto* begin = reinterpret_cast<const std::uint8_t*>(out.Memory());
  return {begin, begin + out.GetSize()};
}

// The class of what a call raised, "" when it returned.
template <typename F>
std::string RaisedBy(F&& call) {
  try {
    call();
    return "";
  } catch (const std::exception& e) {
    return typeid(e).name();
  }
}
template <typename E>
std::string Name() {
  return typeid(E).name();
}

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

class RewriteFault : public testing::Test {
protected:
  std::string MakeFile(const std::string& name, const FileBytes& bytes) {
    WriteFileBytes(FDir / name, bytes);
    return (FDir / name).string();
  }
  std::set<std::string> Names() const { return NamesIn(FDir.Path()); }

  TTempDir FDir;
  const std::unique_ptr<TIPTCData> FData = NewData();
};

}  // namespace

// The file size limit cuts the write of a 2 MB file at several points, before
// and inside the image data: each time the write error, the old bytes and no
// temporary file.
TEST_F(RewriteFault, WriteFailsInTheMiddle) {
  const FileBytes old = MakeJpeg(2 * 1024 * 1024, "Alte Unterschrift");
  const std::string file = MakeFile("bild.jpg", old);
  for (const rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{64 * 1024}, rlim_t{1024 * 1024 + 4096}, rlim_t{old.size() - 1}}) {
    SCOPED_TRACE(limit);
    const int status = InChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limited{limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return 2;
      return RaisedBy([&] { FData->SaveToJPEG(file); }) == Name<EWriteError>() ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "the rewrite did not fail with the write error";
    EXPECT_EQ(ReadFileBytes(file), old);
    EXPECT_EQ(Names(), std::set<std::string>{"bild.jpg"});
  }
}

// A full disk: a 4 MB tmpfs holding a 2.5 MB file has no room for its
// rewritten copy. Needs a mount of its own (a private mount namespace in a
// child); skipped where the system does not allow it.
TEST_F(RewriteFault, DiskFull) {
  const FileBytes old = MakeJpeg(2560 * 1024, "Alte Unterschrift");
  const std::string mountPoint = (FDir / "klein").string();
  fs::create_directory(mountPoint);
  const std::string file = mountPoint + "/bild.jpg";
  const int status = InChild([&] {
    if (::unshare(CLONE_NEWNS) != 0) return kSkip;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSkip;
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0) return kSkip;
    WriteFileBytes(file, old);
    int code = 0;
    if (RaisedBy([&] { FData->SaveToJPEG(file); }) != Name<EWriteError>()) code |= 1;
    if (ReadFileBytes(file) != old) code |= 2;
    if (NamesIn(mountPoint) != std::set<std::string>{"bild.jpg"}) code |= 4;
    ::umount(mountPoint.c_str());
    return code;
  });
  if (status == kSkip) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(status & 1, 0) << "the rewrite did not fail with the write error";
  EXPECT_EQ(status & 2, 0) << "the file changed";
  EXPECT_EQ(status & 4, 0) << "a temporary file was left";
  EXPECT_EQ(status & ~7, 0) << status;
}

// The file is deleted between loading it and saving it, in both forms the
// window and the command line use: the open error, and the file is not
// brought back, nor is anything else left in its folder.
TEST_F(RewriteFault, FileVanishedBetweenLoadAndSave) {
  const FileBytes old = MakeJpeg(300 * 1024, "Alte Unterschrift");
  {
    const std::string file = MakeFile("weg.jpg", old);
    TSourceFile source(file);
    TIPTCData data;
    data.LoadFromJPEG(source);
    EXPECT_EQ(data.GetCaptionOrAbstract(), "Alte Unterschrift");
    fs::remove(file);
    data.SetCity("Lübeck");
    EXPECT_EQ(RaisedBy([&] { data.SaveToJPEG(source); }), Name<EFOpenError>());
    EXPECT_EQ(Names(), std::set<std::string>{});
  }
  {
    const std::string file = MakeFile("weg.jpg", old);
    TIPTCData data;
    data.LoadFromJPEG(file);
    fs::remove(file);
    data.SetCity("Lübeck");
    EXPECT_EQ(RaisedBy([&] { data.SaveToJPEG(file); }), Name<EFOpenError>());
    EXPECT_EQ(Names(), std::set<std::string>{});
  }
}

// Files that are no JPEG or cut short fail the rewrite with the reader's
// error and stay as they were; a temporary file an earlier run left beside
// them goes all the same.
TEST_F(RewriteFault, BadInputLeavesTheFile) {
  const FileBytes full = MakeJpeg(2 * 1024 * 1024, "Alte Unterschrift");
  const auto cut = [&](std::size_t n) { return FileBytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)); };
  FileBytes text;
  Append(text, "Das ist kein Bild.\n");
  struct TCase {
    const char* Name;
    FileBytes Bytes;
    std::string Error;
  };
  const std::vector<TCase> cases = {
      {"zero bytes", {}, Name<EReadError>()},
      {"text", text, Name<EInvalidJPEGHeader>()},
      {"only the start marker", cut(2), Name<EReadError>()},
      {"cut inside the JFIF segment", cut(10), Name<EReadError>()},
      {"cut inside the APP13 segment", cut(40), Name<EReadError>()},
      {"cut inside a later segment header", cut(full.size() - 2 * 1024 * 1024 - 5), Name<EReadError>()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = MakeFile("bild.jpg", c.Bytes);
    MakeFile(".bild.jpg.kelvane-tmp", text);
    EXPECT_EQ(RaisedBy([&] { FData->SaveToJPEG(file); }), c.Error);
    EXPECT_EQ(ReadFileBytes(file), c.Bytes);
    EXPECT_EQ(Names(), std::set<std::string>{"bild.jpg"});
  }
}

// A rewrite that finds the file holding its result already writes nothing,
// but still clears away the temporary file of a killed earlier run.
TEST_F(RewriteFault, NothingToWriteStillRemovesAStaleTemporaryFile) {
  const FileBytes done = RewrittenInMemory(*FData, MakeJpeg(2 * 1024 * 1024, "Alte Unterschrift"));
  const std::string file = MakeFile("bild.jpg", done);
  const std::string copy = MakeFile("kopie.jpg", done);
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  const FileBytes half(done.begin(), done.begin() + static_cast<std::ptrdiff_t>(done.size() / 2));
  MakeFile(".bild.jpg.kelvane-tmp", half);
  MakeFile(".kopie.jpg.kelvane-tmp", half);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  FData->SaveToJPEG(file);
  FData->SaveToJPEG(file, copy);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(ReadFileBytes(file), done);
  EXPECT_EQ(ReadFileBytes(copy), done);
  EXPECT_EQ(Names(), (std::set<std::string>{"bild.jpg", "kopie.jpg"}));
}

// Holds a rewrite at one of the moments its observer hears of: tells the
// waiting parent through a pipe and stays there until it is killed.
class THoldAt : public IRewriteObserver {
public:
  enum TMoment { hmBeforeWrite, hmBeforeReplace, hmAfterReplace };
  THoldAt(TMoment moment, int tell) : FMoment(moment), FTell(tell) {}
  void BeforeWrite(const std::string&) override { HoldIf(hmBeforeWrite); }
  void BeforeReplace(const TGatherStream&, TSourceFile&, const std::string&, const std::optional<TFileIdentity>&,
                     const TContentHash&) override {
    HoldIf(hmBeforeReplace);
  }
  void AfterReplace(const std::string&, const TFileIdentity&) noexcept override { HoldIf(hmAfterReplace); }

private:
  void HoldIf(TMoment moment) const {
    if (moment != FMoment) return;
    if (::write(FTell, "!", 1) != 1) ::_exit(97);
    for (;;) ::pause();
  }
  TMoment FMoment;
  int FTell;
};

// A process killed with SIGKILL at each moment of the rewrite that tells the
// outcome apart: before the temporary file is made, when the new content is
// complete in it but not yet in place, and after the rename. The file holds
// the old bytes or the complete new ones; the temporary file of the second
// is left, and the next run of the same rewrite removes it and finishes.
TEST_F(RewriteFault, KilledAtEachMoment) {
  const FileBytes old = MakeJpeg(2 * 1024 * 1024, "Alte Unterschrift");
  const FileBytes fresh = RewrittenInMemory(*FData, old);
  const std::string file = MakeFile("bild.jpg", old);
  const struct {
    THoldAt::TMoment Moment;
    bool New, TempLeft;
  } cases[] = {
      {THoldAt::hmBeforeWrite, false, false},
      {THoldAt::hmBeforeReplace, false, true},
      {THoldAt::hmAfterReplace, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Moment);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipe[0]);
      THoldAt hold(c.Moment, pipe[1]);
      try {
        TSourceFile source(file);
        FData->SaveToJPEG(source, &hold);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(pipe[1]);
    char told = 0;
    const bool held = ::read(pipe[0], &told, 1) == 1;
    ::close(pipe[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(held) << "the rewrite ended before the moment, status " << status;

    EXPECT_EQ(ReadFileBytes(file), c.New ? fresh : old);
    EXPECT_EQ(Names(), c.TempLeft ? (std::set<std::string>{".bild.jpg.kelvane-tmp", "bild.jpg"})
                                  : std::set<std::string>{"bild.jpg"});
    FData->SaveToJPEG(file);  // the next run of the same rewrite
    EXPECT_EQ(ReadFileBytes(file), fresh);
    EXPECT_EQ(Names(), std::set<std::string>{"bild.jpg"});
    WriteFileBytes(file, old);
  }
}

// A process killed with SIGKILL at random moments of the rewrite of an 8 MB
// file: every time the file holds the old bytes or the complete new ones,
// at most the one temporary file is left, and the next run of the same
// rewrite removes it and finishes.
TEST_F(RewriteFault, KilledAtRandomMoments) {
  const FileBytes old = MakeJpeg(8 * 1024 * 1024, "Alte Unterschrift");
  const FileBytes fresh = RewrittenInMemory(*FData, old);
  ASSERT_NE(fresh, old);
  const std::string file = MakeFile("gross.jpg", old);
  const std::string temp = ".gross.jpg.kelvane-tmp";
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> delayUs(0, 30000);
  int oldSeen = 0, newSeen = 0, tempsLeft = 0;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    const int delay = delayUs(random);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        FData->SaveToJPEG(file);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delay));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

    const FileBytes now = ReadFileBytes(file);
    const bool isOld = now == old, isNew = now == fresh;
    ASSERT_TRUE(isOld || isNew) << "a partial file of " << now.size() << " bytes after a kill at " << delay << " us";
    oldSeen += isOld;
    newSeen += isNew;
    const std::set<std::string> names = Names();
    const bool tempLeft = names.count(temp) == 1;
    tempsLeft += tempLeft;
    ASSERT_EQ(names.size(), tempLeft ? 2u : 1u) << "unexpected leftovers";

    if (tempLeft) {
      FData->SaveToJPEG(file);  // the next run of the same rewrite
      EXPECT_EQ(ReadFileBytes(file), fresh);
      EXPECT_EQ(Names(), std::set<std::string>{"gross.jpg"});
    }
    WriteFileBytes(file, old);
  }
  std::printf("killed rewrites: %d left the old file, %d the new one, %d a temporary file\n", oldSeen, newSeen, tempsLeft);
}
