// Times TSearchTool on a folder tree against find(1) on the same tree.
//   search_bench DIR [ENTRIES]   makes a tree of about ENTRIES (default 100000)
//                                files and folders under DIR first when DIR
//                                does not exist yet
// Both run five times, alternating, with warm caches; prints the median and
// the best of each and their ratio. find is started as a process, as a user
// would run it.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchTree.h"
#include "fs/SearchTool.h"

using Clock = std::chrono::steady_clock;

static double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [COUNT]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const int entries = argc > 2 ? std::atoi(argv[2]) : 100000;
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) kelvane::bench::MakeTree(root, kelvane::bench::FilesForEntries(entries));

  // Files and folders as the window's folder command collects them; find
  // prints every match, the closest to collecting them.
  const std::string command = "find '" + root + "' -iname '*.jpg' > /dev/null";
  std::vector<double> ours, finds;
  int files = 0, folders = 0;
  for (int run = 0; run < 6; ++run) {
    kelvane::TSearchTool search;
    auto start = Clock::now();
    search.Start(root, "*.jpg", false, true);
    if (run > 0) ours.push_back(Ms(Clock::now() - start));  // the first run warms the caches
    files = search.FileCount();
    folders = search.FolderCount();
    start = Clock::now();
    if (std::system(command.c_str()) != 0) return 1;
    if (run > 0) finds.push_back(Ms(Clock::now() - start));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(finds.begin(), finds.end());
  const auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
  std::printf("tree: %d files found under %s\n", files, root.c_str());
  std::printf("TSearchTool: median %.1f ms, best %.1f ms (%d folders matched)\n", median(ours), ours.front(), folders);
  std::printf("find -iname: median %.1f ms, best %.1f ms (process start included)\n", median(finds), finds.front());
  std::printf("ratio:       %.2f (medians)\n", median(ours) / median(finds));
  return 0;
}
