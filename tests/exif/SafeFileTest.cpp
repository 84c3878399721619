// The gather stream behind the file rewrite, and the temporary-file writer.
// The rewrite's own file cases (failures, links, permissions) are in
// IPTCJPEGTest.cpp.

#include "exif/SafeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "exif/Errors.h"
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
    EXPECT_STREQ(e.what(), "Datei \"neu.txt\" kann nicht erstellt werden. No such file or directory");
  }
}
