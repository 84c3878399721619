/*
 * Tests the splitting of text into lines, the writing and reading back of line files, and the
 * stricter handling of hand-off lists. The splitting runs from a table of cases; the other tests
 * use real files in a temporary folder of their own. Reading has three outcomes that must stay
 * apart: the lines, nullopt when there is no list to take, and an exception when a file is there
 * but cannot be read. Ownership checks need root, which alone can give files to another user.
 */
#include "fs/TextFiles.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "exif/base/Errors.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane;
namespace fsys = std::filesystem;
using Lines = std::vector<std::string>;

// Name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores. Text is a std::string so that it can contain a NUL.
struct TSplitCase {
  const char* Name;
  std::string Text;
  Lines Expected;
};

std::ostream& operator<<(std::ostream& out, const TSplitCase& c) { return out << c.Name; }

class SplitLinesTest : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(SplitLinesTest, LineEnds) { EXPECT_EQ(SplitLines(GetParam().Text), GetParam().Expected); }

// A lone \r, a lone \n and the pair \r\n each end one line, but \n\r counts as two ends. A line
// end at the close adds no empty line: "a\r\nb\r\n" gives two lines. The NUL case passes its
// length, 9, because the literal would otherwise be cut at the NUL before SplitLines saw it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitLinesTest,
    ::testing::Values(TSplitCase{"empty", "", {}},
                      TSplitCase{"crlf", "a\r\nb\r\n", {"a", "b"}},
                      TSplitCase{"mixed", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
                      TSplitCase{"emptyFirstLine", "\r\n©\r\n", {"", "©"}},
                      TSplitCase{"lfcrIsTwoEnds", "a\n\rb", {"a", "", "b"}},
                      TSplitCase{"blankLines", "\n\n", {"", ""}},
                      TSplitCase{"nulEndsText", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
                      TSplitCase{"finalLineCounts", "x", {"x"}}),
    [](const auto& info) { return std::string(info.param.Name); });

namespace {

class TextFilesTest : public ::testing::Test {
protected:
  std::string Path(const char* name) const { return FDir + "/" + name; }
  // Reads the raw bytes, so the \r\n ends can be compared exactly.
  static std::string Get(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  TTempDir FTemp;
  std::string FDir = FTemp.Path();
};

}  // namespace

TEST_F(TextFilesTest, WrittenListReadsBackTheSame) {
  const Lines items{"", "©", "(c)", "copyright", "(c)opyright", "Foto: Anna Müller %Y"};
  WriteLineFile(Path("copyr.dat"), items);
  // Every item gets its line end, the empty first one too, or it would be lost on reading back.
  EXPECT_EQ(Get(Path("copyr.dat")), "\r\n©\r\n(c)\r\ncopyright\r\n(c)opyright\r\nFoto: Anna Müller %Y\r\n");
  EXPECT_EQ(ReadLineFile(Path("copyr.dat")), items);
  EXPECT_EQ(ReadLineFile(Path("fehlt.dat")), std::nullopt);
}

TEST_F(TextFilesTest, WriteIntoMissingFolderRaises) {
  EXPECT_THROW(WriteLineFile(Path("fehlt/copyr.dat"), {"a"}), zelk::EFCreateError);
}

TEST_F(TextFilesTest, ExistingButUnreadableFileRaises) {
  fsys::create_directory(Path("copyr.dat"));  // a folder: opens, but cannot be read
  // Must throw and not return nullopt, which stands for a missing file.
  EXPECT_THROW(ReadLineFile(Path("copyr.dat")), zelk::EFOpenError);
}

TEST_F(TextFilesTest, HandOffListOnlyFromOwnRegularFile) {
  std::ofstream(Path("lorvik.dat")) << "/a.jpg\n/b.jpg";
  EXPECT_EQ(ReadHandOffList(Path("lorvik.dat")), (Lines{"/a.jpg", "/b.jpg"}));
  EXPECT_EQ(ReadHandOffList(Path("fehlt.dat")), std::nullopt);

  fsys::create_symlink(Path("lorvik.dat"), Path("link.dat"));
  // Refused although the target is a regular file that would be accepted by its own name.
  EXPECT_EQ(ReadHandOffList(Path("link.dat")), std::nullopt);
  DeleteHandOffList(Path("link.dat"));
  EXPECT_TRUE(fsys::exists(Path("lorvik.dat")));  // the link is not ours to follow

  // Opening a pipe for reading normally waits for a writer, and there is none here.
  ASSERT_EQ(::mkfifo(Path("pipe.dat").c_str(), 0600), 0);
  EXPECT_EQ(ReadHandOffList(Path("pipe.dat")), std::nullopt);  // and does not block

  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(Path("lorvik.dat").c_str(), 12345, 12345), 0);
    EXPECT_EQ(ReadHandOffList(Path("lorvik.dat")), std::nullopt);
    DeleteHandOffList(Path("lorvik.dat"));
    EXPECT_TRUE(fsys::exists(Path("lorvik.dat")));
    // Gives the file back to root, so that the deletion below is of an own file again.
    ASSERT_EQ(::chown(Path("lorvik.dat").c_str(), 0, 0), 0);
  }
  DeleteHandOffList(Path("lorvik.dat"));
  EXPECT_FALSE(fsys::exists(Path("lorvik.dat")));
}

// A list of the user's own that cannot be read is an error, not an empty
// start; another user's list that cannot be read is no list. Root reads
// everything, so the reads run as "nobody" there.
TEST_F(TextFilesTest, UnreadableHandOffList) {
  ::chmod(FTemp.Path().c_str(), 0777);
  const std::string own = Path("eigen.dat"), other = Path("fremd.dat");
  std::ofstream(own) << "/a.jpg\n";
  std::ofstream(other) << "/b.jpg\n";
  ::chmod(own.c_str(), 0);
  ::chmod(other.c_str(), 0600);
  if (::geteuid() == 0) {
    // The check runs without root's rights, so the list meant as its own must belong to the user
    // it runs as.
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(other.c_str(), 12345, 12345), 0);
  }
  // Returns its findings as text, since the result of RunUnprivileged is compared as a string
  // below.
  const auto check = [&]() -> std::string {
    std::string problems;
    try {
      (void)ReadHandOffList(own);
      problems += "own unreadable list: no error; ";
    } catch (const zelk::EFOpenError&) {
    }
    if (::geteuid() != 0 && ReadHandOffList(other) != std::nullopt) problems += "another user's list was read; ";
    return problems;
  };
  const std::string report = ::geteuid() == 0 ? kelvane_test::RunUnprivileged(check) : check();
  // Searching backwards from position 0 can only match at the start, so this tests for the prefix
  // "skip:".
  if (report.rfind("skip:", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}
