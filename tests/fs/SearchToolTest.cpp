/*
 * Tests the file search on real folders: mask matching, the sort order of names, and the results,
 * messages and threading of the search object. Each fixture test fills a fresh temporary folder
 * through Touch, calls Start and compares what was collected with the paths it made. Where
 * messages matter, a recorder is set as NotifyReceiver before Start and its messages are read
 * after the run. Unthreaded runs can be checked as soon as Start returns, while threaded ones are
 * joined with CancelAndWait before their final results are compared.
 */
#include "fs/SearchTool.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace kelvane;
namespace fsys = std::filesystem;
using Lines = std::vector<std::string>;

// Holds bare pointers, so a case must be built from literals or other text that outlives the test
// run.
struct TMaskCase {
  const char* Path;
  const char* Mask;
  bool Expected;
};

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// TMaskCase. Without it a case would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const TMaskCase& c) {
  // ASCII only, so test names stay printable.
  auto ascii = [](std::string_view text) {
    std::string out;
    for (unsigned char ch : text) {
      if (ch < 0x80) out += static_cast<char>(ch);
      else out += '?';
    }
    return out;
  };
  return out << ascii(c.Path) << " ~ " << ascii(c.Mask);
}

class PathMaskTest : public ::testing::TestWithParam<TMaskCase> {};

TEST_P(PathMaskTest, MatchesWholePath) {
  const auto& c = GetParam();
  EXPECT_EQ(MatchesMask(c.Path, c.Mask), c.Expected) << c.Path << " ~ " << c.Mask;
}

// A mask may be a list split at ';'. Blanks around a part are dropped and empty parts match
// nothing, so "" and ";;" find no file. The byte \xFF is not valid UTF-8 and still counts as one
// character for '?'. The last case cannot match, as its path ends in b and not c; its seven stars
// over a long run of a's would keep a matcher that retries every split busy for very long.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathMaskTest,
    ::testing::Values(TMaskCase{"/bilder/a.jpg", "*.jpg", true}, TMaskCase{"/bilder/A.JPG", "*.jpg", true},
                      TMaskCase{"/bilder/a.Jpg", "*.JPG", true}, TMaskCase{"/bilder/b.jpeg", "*.jpg", false},
                      TMaskCase{"/bilder/a.jpg.txt", "*.jpg", false},
                      TMaskCase{"/bilder.jpg/a.txt", "*.jpg", false},
                      // the whole path counts, and '*' crosses the separator
                      TMaskCase{"/bilder/a.jpg", "a.jpg", false}, TMaskCase{"/bilder/a.jpg", "/*/a.jpg", true},
                      TMaskCase{"/x/y/z/a.jpg", "/x*a.jpg", true}, TMaskCase{"/bilder/a.jpg", "*", true},
                      TMaskCase{"/bilder/ab.jpg", "*/a?.jpg", true}, TMaskCase{"/bilder/a.jpg", "*/a?.jpg", false},
                      TMaskCase{"/bilder/äb.jpg", "*/?b.jpg", true},  // '?' is one character, not one byte
                      TMaskCase{"/BILDER/ÄÖÜ.JPG", "/bilder/äöü.jpg", true},
                      TMaskCase{"/ŁÓDŹ/Ωμέγα/Москва.jpg", "/łódź/ωμέγα/москва.JPG", true},
                      TMaskCase{"/a/b.png", "*.jpg;*.png", true}, TMaskCase{"/a/b.png", "*.jpg; *.png ", true},
                      TMaskCase{"/a/b.gif", "*.jpg;*.png", false}, TMaskCase{"/a/b.jpg", "", false},
                      TMaskCase{"/a/b.jpg", ";;", false}, TMaskCase{"/a/\xFF.jpg", "*/?.jpg", true},
                      TMaskCase{"/a/aaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false}));

namespace {

// Records every notification; thread-safe, handles sent messages at once.
class TRecorder : public ISearchReceiver {
public:
  void PostSearchMessage(const TSearchMessage& msg) override { Record(msg, false); }
  // Only sent messages reach OnSend, so a test that hooks found files must set FoundMode to
  // SEARCH_MODE_SEND.
  void SendSearchMessage(const TSearchMessage& msg) override {
    // Runs before Record takes FMutex, so a slow hook does not keep Messages waiting. An empty
    // std::function would throw if called, hence the test.
    if (OnSend) OnSend(msg);
    Record(msg, true);
  }
  // Returns a copy made under the lock, so the caller can walk it while a search thread goes on
  // adding.
  std::vector<std::pair<TSearchMessage, bool>> Messages() {
    std::lock_guard lock(FMutex);
    return FMessages;
  }
  // Takes no lock of its own: Messages does, and locking FMutex twice in one thread is undefined.
  std::vector<std::uint32_t> Numbers() {
    std::vector<std::uint32_t> out;
    for (const auto& [m, sent] : Messages()) out.push_back(m.Msg);
    return out;
  }
  // Read without the lock by whichever thread sends, so set it before Start.
  std::function<void(const TSearchMessage&)> OnSend;

private:
  void Record(const TSearchMessage& msg, bool sent) {
    std::lock_guard lock(FMutex);
    FMessages.emplace_back(msg, sent);
  }
  std::mutex FMutex;
  // The flag is true for a sent message and false for a posted one.
  std::vector<std::pair<TSearchMessage, bool>> FMessages;
};

class SearchToolTest : public ::testing::Test {
protected:
  void Touch(const std::string& rel) {
    fsys::create_directories(fsys::path(FRoot + "/" + rel).parent_path());
    // The temporary stream closes at the end of the statement, so the one-byte file is written
    // before a search looks for it.
    std::ofstream(FRoot + "/" + rel).put('x');
  }
  // Takes its list by value, which allows braced lists and leaves the search's own order alone.
  static Lines Sorted(Lines v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // Must be declared before FRoot, which copies its path; members are initialised in the order of
  // declaration.
  TTempDir FTemp;
  std::string FRoot = FTemp.Path();
};

}  // namespace

TEST_F(SearchToolTest, RecursiveSearchFindsJpgInAnyCaseAndSkipsLinkedFolders) {
  Touch("a.JPG");
  Touch("b.jpeg");
  Touch("sub/c.jpg");
  Touch("sub/x.jpg/d.jpg");  // a folder whose name matches the mask
  // Points back to the root, so a search that entered it would meet the same tree again. Its name
  // fits the mask, so it must be listed as a folder and yet not be walked.
  fsys::create_directory_symlink(FRoot, FRoot + "/sub/loop.jpg");
  fsys::create_symlink(FRoot + "/a.JPG", FRoot + "/link.jpg");

  TSearchTool search;
  // With the third argument false the search runs inside Start, so the results are final when it
  // returns.
  search.Start(FRoot, "*.jpg", false, true);
  EXPECT_FALSE(search.Busy());
  EXPECT_EQ(Sorted(search.Files()),
            Sorted({FRoot + "/a.JPG", FRoot + "/link.jpg", FRoot + "/sub/c.jpg", FRoot + "/sub/x.jpg/d.jpg"}));
  // The folder sub is searched but not listed, because its own name does not fit the mask.
  EXPECT_EQ(Sorted(search.Folders()), Sorted({FRoot + "/sub/loop.jpg", FRoot + "/sub/x.jpg"}));
  EXPECT_EQ(search.FileCount(), 4);
  EXPECT_EQ(search.FolderCount(), 2);
  // Which files are links, as the folder listing told.
  ASSERT_EQ(search.FileLinks().size(), search.Files().size());
  // FileLinks runs parallel to Files: the same index means the same file, and only link.jpg may be
  // flagged.
  for (std::size_t i = 0; i < search.Files().size(); ++i)
    EXPECT_EQ(search.FileLinks()[i], search.Files()[i] == FRoot + "/link.jpg") << search.Files()[i];

  // Depth first: the contents of sub come together, at the place of sub.
  const auto& files = search.Files();
  // Two of the four files lie below sub, so the two entries from the first one on must be exactly
  // those. The step of 2 relies on the list checked above.
  const auto firstSub = std::find_if(files.begin(), files.end(), [&](auto& f) { return f.starts_with(FRoot + "/sub/"); });
  EXPECT_TRUE(std::all_of(firstSub, firstSub + 2, [&](auto& f) { return f.starts_with(FRoot + "/sub/"); }));
}

// Names as people sort them: letter case aside, digit runs as numbers.
TEST(NameSortKey, PeoplesOrder) {
  // Strictly ascending. IMG_9 comes before IMG_10 because 9 is less than 10, though by bytes '1'
  // precedes '9'. IMG_9.jpg and img_09b.jpg tie at the number 9, and then '.' comes before 'b'.
  const std::vector<std::string> sorted = {"a.jpg", "img_2.jpg", "IMG_9.jpg", "img_09b.jpg", "IMG_10.jpg",
                                           "IMG_100.jpg", "img_100a.jpg", "Äpfel.jpg", "Übersicht 1.jpg",
                                           "übersicht 2.jpg"};
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // Compares all 100 pairs, both ways round and each name with itself, so a key that is less
    // than itself fails too.
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(TNameSortKey(sorted[i]) < TNameSortKey(sorted[j]), i < j) << sorted[i] << " / " << sorted[j];
    }
  }
  // Equal but for case or leading zeros: still an order, by the bytes.
  EXPECT_TRUE(TNameSortKey("IMG_1.jpg") < TNameSortKey("img_1.jpg"));
  EXPECT_FALSE(TNameSortKey("img_1.jpg") < TNameSortKey("IMG_1.jpg"));
  // Either order will do here; only a tie fails.
  EXPECT_TRUE(TNameSortKey("b_01") < TNameSortKey("b_1") || TNameSortKey("b_1") < TNameSortKey("b_01"));
}

// Each folder's entries come in that order, files and folders alike,
// whatever order the file system keeps them in.
TEST_F(SearchToolTest, FolderEntriesInNameOrder) {
  for (const char* name : {"IMG_10.jpg", "img_2.jpg", "IMG_9.jpg", "ordner 10/a.jpg", "Ordner 9/b.jpg", "c.jpg"})
    Touch(name);
  TSearchTool search;
  search.Start(FRoot, "*.jpg", false, true);
  // Compared without Sorted, since the order itself is under test.
  EXPECT_EQ(search.Files(), (Lines{FRoot + "/c.jpg", FRoot + "/img_2.jpg", FRoot + "/IMG_9.jpg", FRoot + "/IMG_10.jpg",
                                   FRoot + "/Ordner 9/b.jpg", FRoot + "/ordner 10/a.jpg"}));
}

TEST_F(SearchToolTest, NonRecursiveMatchesOnlyTheStartFolder) {
  Touch("a.jpg");
  Touch("x.jpg/b.jpg");
  TSearchTool search;
  // A closing slash on the start folder must not double the slash in the results. The second run
  // also shows that Start replaces earlier results, or each list would hold two entries.
  for (const std::string& start : {FRoot, FRoot + "/"}) {
    search.Start(start, "*.jpg", false, false);
    EXPECT_EQ(search.Files(), Lines{FRoot + "/a.jpg"});
    EXPECT_EQ(search.Folders(), Lines{FRoot + "/x.jpg"});
  }
}

TEST_F(SearchToolTest, EmptyOrMissingStartGivesNoResultsButBothStateMessages) {
  Touch("a.jpg");
  TRecorder recorder;
  TSearchTool search;
  search.NotifyReceiver = &recorder;
  for (const std::string& start : {std::string(), FRoot + "/fehlt"}) {
    search.Start(start, "*.jpg", false, true);
    EXPECT_EQ(search.FileCount(), 0);
    EXPECT_TRUE(search.Files().empty());
  }
  // Two runs give two pairs, with no folder or found message between start and finish.
  EXPECT_EQ(recorder.Numbers(), (std::vector<std::uint32_t>{WM_SEARCHSTARTED, WM_SEARCHFINISHED, WM_SEARCHSTARTED,
                                                             WM_SEARCHFINISHED}));
  for (const auto& [msg, sent] : recorder.Messages()) EXPECT_TRUE(sent);  // state messages are sent by default
}

TEST_F(SearchToolTest, NotificationsCarryIndexAndTextInTheirModes) {
  Touch("sub/a.jpg");
  Touch("sub/b.jpg");
  TRecorder recorder;
  TSearchTool search;
  search.NotifyReceiver = &recorder;
  search.FoundMode = SEARCH_MODE_SEND;
  search.Start(FRoot, "*", false, true);

  Lines files, folders, current;
  for (const auto& [msg, sent] : recorder.Messages()) {
    if (msg.Msg == WM_SEARCHFILEFOUND) {
      EXPECT_TRUE(sent);
      // Index is the position in the result list, counted from 0 separately for files and folders.
      EXPECT_EQ(msg.Index, static_cast<int>(files.size()));
      files.push_back(msg.Text);
    } else if (msg.Msg == WM_SEARCHFOLDERFOUND) {
      EXPECT_EQ(msg.Index, static_cast<int>(folders.size()));
      folders.push_back(msg.Text);
    } else if (msg.Msg == WM_SEARCHFOLDER) {
      EXPECT_FALSE(sent);  // current folder is posted by default
      current.push_back(msg.Text);
    }
  }
  EXPECT_EQ(files, search.Files());
  EXPECT_EQ(folders, Lines{FRoot + "/sub"});
  // The current folder is reported with a closing slash, while a found folder has none.
  EXPECT_EQ(current.front(), FRoot + "/");
  EXPECT_NE(std::find(current.begin(), current.end(), FRoot + "/sub/"), current.end());
  EXPECT_EQ(recorder.Numbers().front(), WM_SEARCHSTARTED);
  EXPECT_EQ(recorder.Numbers().back(), WM_SEARCHFINISHED);

  // A mode that is neither post nor send delivers nothing.
  TRecorder quiet;
  search.NotifyReceiver = &quiet;
  search.StateMode = search.FolderMode = search.FoundMode = 0;
  search.Start(FRoot, "*", false, true);
  EXPECT_TRUE(quiet.Messages().empty());
}

TEST_F(SearchToolTest, ResultsNotKeptAreStillReported) {
  Touch("a.jpg");
  Touch("b.jpg");
  TRecorder recorder;
  TSearchTool search;
  search.NotifyReceiver = &recorder;
  search.CollectFiles = false;
  search.Start(FRoot, "*.jpg", false, true);
  EXPECT_TRUE(search.Files().empty());
  EXPECT_EQ(search.FileCount(), 0);
  Lines reported;
  for (const auto& [msg, sent] : recorder.Messages())
    if (msg.Msg == WM_SEARCHFILEFOUND) {
      // Nothing is stored, so the count stays 0 and both files carry index 0.
      EXPECT_EQ(msg.Index, 0);
      reported.push_back(msg.Text);
    }
  EXPECT_EQ(Sorted(reported), Sorted({FRoot + "/a.jpg", FRoot + "/b.jpg"}));
}

TEST_F(SearchToolTest, ResultsGrowByDoublingAndAreCutToTheirCount) {
  for (int i = 0; i < 250; ++i) Touch("f" + std::to_string(i) + ".jpg");
  TSearchTool search;
  TRecorder recorder;
  std::vector<int> capacities;
  // The hook runs during the search, the only time the growing capacity can be seen.
  recorder.OnSend = [&](const TSearchMessage& msg) {
    if (msg.Msg == WM_SEARCHFILEFOUND && (capacities.empty() || capacities.back() != search.FileCapacity()))
      capacities.push_back(search.FileCapacity());
  };
  search.NotifyReceiver = &recorder;
  search.FoundMode = SEARCH_MODE_SEND;
  search.Start(FRoot, "*.jpg", false, false);
  // 250 files outgrow 100 and 200 and fit in 400; after the run the room is cut to 250.
  EXPECT_EQ(capacities, (std::vector<int>{100, 200, 400}));
  EXPECT_EQ(search.FileCapacity(), 250);
  EXPECT_EQ(search.FolderCapacity(), 0);
  EXPECT_TRUE(search.Clear());
  EXPECT_EQ(search.FileCount(), 0);
  EXPECT_TRUE(search.Files().empty());
}

TEST_F(SearchToolTest, ThreadedSearchDeliversFromItsThreadAndEnds) {
  // Spreads the files evenly: ten each in d0, d1 and d2.
  for (int i = 0; i < 30; ++i) Touch("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".jpg");
  TRecorder recorder;
  std::thread::id searchThread;
  recorder.OnSend = [&](const TSearchMessage& msg) {
    // Written on the search thread without a lock; the test reads it only after joining that
    // thread.
    if (msg.Msg == WM_SEARCHSTARTED) searchThread = std::this_thread::get_id();
  };
  // Declared after the recorder, so it is destroyed first and the recorder outlives it.
  TSearchTool search;
  search.NotifyReceiver = &recorder;
  search.Start(FRoot, "*.jpg", true, true);
  search.CancelAndWait();  // may cut the run short; a second run below goes to the end
  search.Start(FRoot, "*.jpg", true, true);
  while (search.Busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  search.CancelAndWait();  // joins the finished thread
  EXPECT_NE(searchThread, std::this_thread::get_id());
  // Exactly 30 shows that nothing from the first, possibly cut run was carried over.
  EXPECT_EQ(search.FileCount(), 30);
  EXPECT_EQ(recorder.Numbers().back(), WM_SEARCHFINISHED);
}

TEST_F(SearchToolTest, CancelStopsAThreadedRunEarlyAndKeepsItsTime) {
  for (int i = 0; i < 400; ++i) Touch("f" + std::to_string(i) + ".jpg");
  TRecorder recorder;
  // Each found file takes 2 ms to handle, so the run would last near a second.
  recorder.OnSend = [](const TSearchMessage& msg) {
    // Sleeping in a sent message holds up the search itself, which leaves time to cancel.
    if (msg.Msg == WM_SEARCHFILEFOUND) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  TSearchTool search;
  search.NotifyReceiver = &recorder;
  search.FoundMode = SEARCH_MODE_SEND;
  search.Start(FRoot, "*.jpg", true, false);
  while (search.FileCount() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  search.CancelAndWait();
  EXPECT_FALSE(search.Busy());
  EXPECT_GE(search.FileCount(), 20);
  EXPECT_LT(search.FileCount(), 400);
  // Twenty files at 2 ms give the lower bound of 40 ms; all 400 would take at least 800 ms, the
  // upper bound.
  EXPECT_GE(search.Elapsed(), 20 * 2);
  EXPECT_LT(search.Elapsed(), 400 * 2);
}
