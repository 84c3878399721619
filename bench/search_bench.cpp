// Times TSearchTool on a folder tree against find(1) on the same tree.
//   search_bench DIR [COUNT]   makes COUNT (default 20000) empty *.jpg files
//                              under DIR first when DIR does not exist yet
// Prints the best of five runs of each.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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
  const int count = argc > 2 ? std::atoi(argv[2]) : 20000;
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) kelvane::bench::MakeTree(root, count);

  double best = 1e30;
  int found = 0;
  for (int run = 0; run < 5; ++run) {
    kelvane::TSearchTool search;
    const auto start = Clock::now();
    search.Start(root, "*.jpg", false, true);
    best = std::min(best, Ms(Clock::now() - start));
    found = search.FileCount();
  }
  std::printf("TSearchTool: %d files in %.1f ms\n", found, best);

  const std::string command = "find '" + root + "' -iname '*.jpg' > /dev/null";
  double bestFind = 1e30;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return 1;
    bestFind = std::min(bestFind, Ms(Clock::now() - start));
  }
  std::printf("find -iname:  %.1f ms (process start included)\n", bestFind);
  std::printf("ratio:        %.2f\n", best / bestFind);
  return 0;
}
