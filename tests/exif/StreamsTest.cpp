/*
 * Checks the in-memory stream, the read-only view over a caller's bytes and the file stream
 * against one contract. Read and Write report how many bytes they moved, zero included, while
 * ReadBuffer and WriteBuffer throw unless the full count went through. The tests run in any order:
 * the memory tests work on local streams, and the file tests share one folder per process, so each
 * of them uses file names of its own. Several checks compare the German exception texts literally,
 * so a changed message fails here.
 */
#include "exif/base/Streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "exif/base/Errors.h"
#include "exif/base/StreamHelper.h"

using namespace zelk;
namespace fs = std::filesystem;

namespace {

// One folder per test process, removed when the process ends.
struct TTempFolder {
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path Path = fs::temp_directory_path() / ("kelvane-streams-" + std::to_string(::getpid()));
  ~TTempFolder() {
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
};

fs::path TempFile(const char* name) {
  // Built on the first call and destroyed at process exit, so files written by one test are still
  // there for the next.
  static const TTempFolder folder;
  // Succeeds without effect when the folder already exists, so each call may repeat it.
  fs::create_directories(folder.Path);
  return folder.Path / name;
}

std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

}  // namespace

TEST(MemoryStream, WriteGrowsAndReadsBack) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  EXPECT_EQ(s.GetSize(), 6);
  EXPECT_EQ(s.GetPosition(), 6);
  s.SetPosition(2);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 4);  // read up to n
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(s.Read(buf, 1), 0);  // at the end
  s.SetPosition(4);
  EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
  try {
    s.SetPosition(6);
    s.ReadBuffer(buf, 1);
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream-Lesefehler");
  }
}

TEST(MemoryStream, GapsAndGrowthAreZero) {
  TMemoryStream s;
  s.SetSize(4);
  EXPECT_EQ(std::memcmp(s.Memory(), "\0\0\0\0", 4), 0);
  s.SetPosition(10);
  // The write starts 6 bytes past the end of 4: the size becomes 11, and bytes 4 to 9, which
  // nobody wrote, must read as zero.
  s.WriteBuffer("x", 1);
  ASSERT_EQ(s.GetSize(), 11);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.Memory()[i], std::byte{0}) << i;
  s.SetSize(3);
  EXPECT_EQ(s.GetPosition(), 3);  // position follows a shrinking size
  // A negative position is accepted, but reads and writes there move 0 bytes instead of throwing.
  s.SetPosition(-5);
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_EQ(s.Write(&c, 1), 0);
}

TEST(MemoryStream, CopyFromTakesMemoryInPlaceAndChecksLength) {
  TMemoryStream src;
  src.WriteBuffer("0123456789", 10);
  TMemoryStream dst;
  src.SetPosition(3);
  EXPECT_EQ(dst.CopyFrom(src, 4), 4);
  EXPECT_EQ(src.GetPosition(), 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dst.Memory()), 4), "3456");
  // The length is checked before anything is copied, which is why the target still has 4 bytes
  // afterwards.
  EXPECT_THROW(dst.CopyFrom(src, 4), EReadError);  // only 3 left: nothing written
  EXPECT_EQ(dst.GetSize(), 4);
  src.SetPosition(9);
  // The source's position 9 is ignored; 10 bytes go behind the 4 already there, which makes 14.
  EXPECT_EQ(dst.CopyFrom(src, 0), 10);  // 0 = whole source from its start
  EXPECT_EQ(dst.GetSize(), 14);
}

TEST(UserMemoryStream, ReadOnlyView) {
  const auto data = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  TUserMemoryStream s(data.data(), static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(s.GetSize(), 10);
  EXPECT_EQ(s.GetPosition(), 0);
  std::uint8_t b = 0xFF;
  EXPECT_THROW(s.WriteBuffer(&b, 1), EWriteError);
  EXPECT_EQ(data[0], std::byte{1});
  // Resizing a view is ignored without an exception, whereas the read-only file stream throws
  // EStreamError for it.
  s.SetSize(20);
  EXPECT_EQ(s.GetSize(), 10);
  s.SetPosition(10);
  EXPECT_EQ(s.Read(&b, 1), 0);
  try {
    s.WriteBuffer(&b, 1);
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream-Schreibfehler");
  }
}

TEST(FileStream, SeeksAndReadsThroughTheBuffer) {
  const auto path = TempFile("read.bin");
  std::vector<std::byte> big(200004);
  // The step of 7 runs through all 256 byte values before it repeats, so data read from a wrong
  // offset differs unless the error is a multiple of 256.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::byte>(i * 7);
  // The temporary ofstream closes at the end of this statement, so the data is on file before
  // TFileStream opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
  TFileStream f(path);
  EXPECT_EQ(f.GetSize(), 200004);
  // Small reads fill the buffer, a large one goes past it.
  char c = 0;
  f.SetPosition(1);
  f.ReadBuffer(&c, 1);
  EXPECT_EQ(static_cast<std::byte>(c), big[1]);
  std::vector<std::byte> back(200004);
  f.SetPosition(0);
  f.ReadBuffer(back.data(), 200004);
  EXPECT_EQ(back, big);
  // Byte-wise reads after a seek back into the buffered window.
  f.SetPosition(100000);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadByte(f), static_cast<std::uint8_t>(big[100000 + i]));
  // Three back from 200004 is offset 200001.
  f.Seek(-3, TSeekOrigin::soEnd);
  EXPECT_EQ(ReadByte(f), static_cast<std::uint8_t>(big[200001]));
  std::uint8_t b;
  f.SetPosition(200004);
  EXPECT_THROW(f.ReadBuffer(&b, 1), EReadError);
  // Read-only: nothing written, the size kept.
  EXPECT_EQ(f.Write(&b, 1), 0);
  EXPECT_THROW(f.WriteBuffer(&b, 1), EWriteError);
  EXPECT_THROW(f.SetSize(10), EStreamError);
  EXPECT_EQ(f.GetSize(), 200004);
  EXPECT_EQ(fs::file_size(path), 200004u);
}

TEST(FileStream, OpenAndCreateErrorsCarryNameAndReason) {
  const auto missing = TempFile("missing.jpg");
  try {
    TFileStream f(missing);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Datei " + missing.string() + " kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden");
  }
  const auto dir = TempFile("adir.jpg");
  fs::create_directories(dir);
  // POSIX open accepts a directory for reading, so the refusal needs a check beyond a successful
  // open.
  EXPECT_THROW(TFileStream{dir}, EFOpenError);
  try {
    // O_CREAT makes the file but not its missing parent folder, and with that flag the failure is
    // EFCreateError, not EFOpenError.
    OpenFileHandle(TempFile("nofolder/x.jpg"), O_RDWR | O_CREAT, 0600);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find("\" kann nicht erstellt werden. "), std::string::npos);
    EXPECT_EQ(std::string(e.what()).rfind("Datei \"", 0), 0u);
  }
}

TEST(MemoryStream, LoadFromFileReadsTheWholeFile) {
  const auto path = TempFile("load.bin");
  std::ofstream(path, std::ios::binary) << std::string(70000, 'q') << "end";
  TMemoryStream m;
  m.LoadFromFile(path);
  EXPECT_EQ(m.GetSize(), 70003);
  EXPECT_EQ(m.GetPosition(), 0);
  EXPECT_EQ(std::memcmp(m.Memory() + 70000, "end", 3), 0);
  EXPECT_THROW(m.LoadFromFile(TempFile("none.bin")), EFOpenError);
}
