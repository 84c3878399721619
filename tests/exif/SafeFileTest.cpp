// The gather stream behind the file rewrite, and the temporary-file writer.
// The rewrite's own file cases (failures, links, permissions) are in
// IPTCJPEGTest.cpp.

#include "exif/writer/SafeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "exif/base/Errors.h"
#include "tests/exif/TestFiles.h"

using namespace zelk;
using namespace kelvane_test;

namespace {

std::string Joined(const TGatherStream& s) {
  std::string out;
  for (const auto piece : s.Pieces()) out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  return out;
}

std::span<const std::byte> AsBytes(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }
FileBytes AsFileBytes(std::string_view s) { return FileBytes(s.begin(), s.end()); }

}  // namespace

// Copies out of the referenced block become references (adjacent ones one
// piece); everything else is copied, consecutive copies into one piece.
TEST(GatherStream, ReferencesInputAndOwnsTheRest) {
  const std::string input = "0123456789abcdefghij";
  TGatherStream out(AsBytes(input));
  out.WriteBuffer(input.data(), 5);
  out.WriteBuffer(input.data() + 5, 5);  // adjacent: the same piece grows
  const std::string header = "XY";
  out.WriteBuffer(header.data(), 2);
  out.WriteBuffer("Z", 1);               // owned after owned: one piece
  out.WriteBuffer(input.data() + 15, 5);  // a reference not adjacent to the last one
  out.WriteBuffer(input.data() + 18, 0);  // nothing
  const auto pieces = out.Pieces();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(static_cast<const void*>(pieces[0].data()), static_cast<const void*>(input.data()));
  EXPECT_EQ(pieces[0].size(), 10u);
  EXPECT_EQ(pieces[1].size(), 3u);
  EXPECT_EQ(static_cast<const void*>(pieces[2].data()), static_cast<const void*>(input.data() + 15));
  EXPECT_EQ(Joined(out), "0123456789XYZfghij");
  EXPECT_EQ(out.GetSize(), 18);
  EXPECT_EQ(out.GetPosition(), 18);

  // A block that straddles the end of the referenced memory is copied.
  const std::string both = input + "tail";
  TGatherStream straddle(AsBytes(std::string_view(both).substr(0, 20)));
  straddle.WriteBuffer(both.data() + 18, 4);
  EXPECT_EQ(Joined(straddle), "ij" "ta");

  // It only appends.
  EXPECT_THROW(out.SetPosition(0), EStreamError);
  EXPECT_THROW(out.SetSize(3), EStreamError);
  EXPECT_EQ(out.Read(nullptr, 1), 0);
}

TEST(GatherStream, EqualsComparesWhatMayDiffer) {
  const std::string input = "SOI-old-segment-image-data";
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::size_t>> referenced;  // (offset, size) ranges of input, in order
    std::string owned;                                            // written after the first range
    bool equal;
  };
  const Case cases[] = {
      {"the whole input referenced in place", {{0, 26}}, "", true},
      {"a new segment with the old bytes", {{0, 4}, {15, 11}}, "old-segment", true},
      {"a new segment with other bytes", {{0, 4}, {15, 11}}, "new-segment", false},
      {"shorter", {{0, 4}, {15, 11}}, "new", false},
      {"input bytes moved to another offset", {{0, 4}, {4, 20}}, "xx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGatherStream out(AsBytes(input));
    for (std::size_t i = 0; i < c.referenced.size(); ++i) {
      out.WriteBuffer(input.data() + c.referenced[i].first, static_cast<std::int64_t>(c.referenced[i].second));
      if (i == 0 && !c.owned.empty()) out.WriteBuffer(c.owned.data(), static_cast<std::int64_t>(c.owned.size()));
    }
    EXPECT_EQ(out.Equals(AsBytes(input)), c.equal);
    EXPECT_EQ(out.Equals(AsBytes(std::string(input))), c.equal);  // the same bytes elsewhere
  }
}

TEST(SafeFile, ReplacesOnlyOnCommit) {
  TTempDir dir;
  const std::string target = (dir / "daten.txt").string();
  WriteFileBytes(target, {'a', 'l', 't'});
  {
    TSafeFile file(target);
    EXPECT_EQ(file.TempName(), (dir / ".daten.txt.kelvane-tmp").string());
    file.Write(AsBytes("neu"));
    EXPECT_TRUE(fs::exists(file.TempName()));
    // Destroyed without Commit, as on an exception: the old file stays.
  }
  EXPECT_EQ(ReadFileBytes(target), (FileBytes{'a', 'l', 't'}));
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"daten.txt"});

  // Many pieces: more than one writev can take.
  std::vector<std::span<const std::byte>> pieces;
  const std::string text = "0123456789";
  for (int i = 0; i < 3000; ++i) pieces.push_back(AsBytes(std::string_view(text).substr(i % 10, 1)));
  {
    TSafeFile file(target);
    file.Write(pieces);
    file.Commit();
  }
  const FileBytes written = ReadFileBytes(target);
  ASSERT_EQ(written.size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(written[i], '0' + i % 10) << i;
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"daten.txt"});
}

// Two rewrites of one file at the same time meet at the temporary file's
// name: the second is refused and leaves the first one's file alone, which
// then replaces the target whole. Once the first is done, the name is free.
TEST(SafeFile, SecondRewriteOfTheSameFileIsRefused) {
  TTempDir dir;
  const std::string target = (dir / "daten.txt").string();
  WriteFileBytes(target, {'a', 'l', 't'});
  {
    TSafeFile first(target);
    first.Write(AsBytes("erste"));
    try {
      TSafeFile second(target, "daten.txt");
      FAIL() << "a second rewrite went ahead";
    } catch (const EFCreateError& e) {
      EXPECT_STREQ(e.what(),
                   "Datei \"daten.txt\" kann nicht erstellt werden. Die Datei wird gerade von einem anderen Vorgang "
                   "geschrieben.");
    }
    RemoveStaleTempFile(target);  // held: not a leftover
    EXPECT_TRUE(fs::exists(first.TempName()));
    first.Write(AsBytes(" Fassung"));
    first.Commit();
  }
  EXPECT_EQ(ReadFileBytes(target), AsFileBytes("erste Fassung"));
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"daten.txt"});
  {
    TSafeFile again(target);
    again.Write(AsBytes("zweite"));
    again.Commit();
  }
  EXPECT_EQ(ReadFileBytes(target), AsFileBytes("zweite"));
}

TEST(SafeFile, NewFilesGetTheUsualPermissions) {
  TTempDir dir;
  const mode_t oldMask = ::umask(027);
  {
    TSafeFile file((dir / "neu.txt").string());
    file.Write(AsBytes("x"));
    file.Commit();
  }
  ::umask(oldMask);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "neu.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // The existing file's bits are the default for a replacement.
  ::chmod((dir / "neu.txt").c_str(), 0604);
  {
    TSafeFile file((dir / "neu.txt").string());
    file.Write(AsBytes("y"));
    file.Commit();
  }
  ASSERT_EQ(::stat((dir / "neu.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);

  try {
    TSafeFile file((dir / "fehlt/neu.txt").string(), "neu.txt");
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_STREQ(e.what(), "Datei \"neu.txt\" kann nicht erstellt werden. Datei oder Verzeichnis nicht gefunden");
  }
}

// ------------------------------------------------------- source file ranges

namespace {

// A file larger than what a source file reads ahead, so that ranges beyond
// what was read are copied from file to file.
FileBytes Pattern(std::size_t size) {
  FileBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

std::span<const std::byte> AsBytes(const FileBytes& b) { return std::as_bytes(std::span(b)); }

}  // namespace

// Reads come from the front of the file, which is read once; copies out of
// it into a gather stream on it become ranges, merged when adjacent, owned
// bytes in between stay pieces of their own; TSafeFile writes the same bytes
// whatever lies in memory and whatever is copied from file to file, for a
// file written through the page cache and for one large enough to be
// written past it (in unaligned pieces, its size no multiple of a block).
class SourceFileSizes : public ::testing::TestWithParam<std::int64_t> {};
INSTANTIATE_TEST_SUITE_P(CachedAndDirect, SourceFileSizes, ::testing::Values(1000000, 3000001));

TEST_P(SourceFileSizes, RangesAreCopiedFromFileToFile) {
  TTempDir dir;
  const std::int64_t size = GetParam();
  const FileBytes content = Pattern(static_cast<std::size_t>(size));
  WriteFileBytes(dir / "quelle.jpg", content);
  TSourceFile source((dir / "quelle.jpg").string());
  EXPECT_EQ(source.GetSize(), size);
  std::uint8_t head[4];
  source.ReadBuffer(head, 4);
  EXPECT_EQ(FileBytes(head, head + 4), FileBytes(content.begin(), content.begin() + 4));
  EXPECT_EQ(source.LoadedBytes(0, 4).size(), 4u);
  EXPECT_TRUE(source.LoadedBytes(900000, 4).empty());  // not read yet
  EXPECT_TRUE(source.Holds(size - 10, AsBytes(FileBytes(content.end() - 10, content.end()))));
  EXPECT_FALSE(source.Holds(size - 5, AsBytes(FileBytes(10, 0))));  // beyond the end
  EXPECT_THROW(source.SetSize(0), EStreamError);

  TGatherStream out(source);
  source.SetPosition(0);
  out.CopyFrom(source, 100);
  out.CopyFrom(source, 100);  // adjacent: one range
  out.WriteBuffer("NEU", 3);
  source.SetPosition(300000);
  out.CopyFrom(source, size - 300000);
  const auto parts = out.Parts();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].SourceOffset, 0);
  EXPECT_EQ(parts[0].Size, 200);
  EXPECT_FALSE(parts[1].InSource());
  EXPECT_EQ(parts[2].SourceOffset, 300000);
  EXPECT_EQ(out.Size(), 200 + 3 + size - 300000);
  EXPECT_FALSE(out.Equals(source));
  source.SetPosition(size - 1);
  EXPECT_THROW(out.CopyFrom(source, 2), EReadError);  // beyond the end: refused, nothing added
  EXPECT_EQ(out.Size(), 200 + 3 + size - 300000);

  {
    TSafeFile file((dir / "neu.jpg").string());
    file.Write(out);
    file.Commit();
  }
  FileBytes expected(content.begin(), content.begin() + 200);
  expected.insert(expected.end(), {'N', 'E', 'U'});
  expected.insert(expected.end(), content.begin() + 300000, content.end());
  EXPECT_EQ(ReadFileBytes(dir / "neu.jpg"), expected);

  // Equal to another file holding the same bytes, or to itself taken whole.
  TSourceFile written((dir / "neu.jpg").string());
  EXPECT_TRUE(out.Equals(written));
  TGatherStream whole(source);
  source.SetPosition(0);
  whole.CopyFrom(source, 0);
  EXPECT_TRUE(whole.Equals(source));
  EXPECT_FALSE(whole.Equals(written));

  EXPECT_THROW(TSourceFile(dir.Path().string()), EFOpenError);  // a folder
  EXPECT_THROW(TSourceFile((dir / "fehlt.jpg").string()), EFOpenError);
}

// A source that shrinks after it was opened cannot fill its ranges: the
// write fails and the target stays as it was.
TEST_P(SourceFileSizes, ASourceShrinkingMeanwhileFailsTheWrite) {
  TTempDir dir;
  WriteFileBytes(dir / "quelle.jpg", Pattern(static_cast<std::size_t>(GetParam())));
  WriteFileBytes(dir / "ziel.jpg", {'a', 'l', 't'});
  TSourceFile source((dir / "quelle.jpg").string());
  TGatherStream out(source);
  out.CopyFrom(source, 0);
  ASSERT_EQ(::truncate((dir / "quelle.jpg").c_str(), 200000), 0);
  {
    TSafeFile file((dir / "ziel.jpg").string());
    EXPECT_THROW(file.Write(out), EReadError);
  }
  EXPECT_EQ(ReadFileBytes(dir / "ziel.jpg"), (FileBytes{'a', 'l', 't'}));
  EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"quelle.jpg", "ziel.jpg"}));
}
