#pragma once
// A folder tree of empty *.jpg files for the benchmarks: count files spread
// over folders of 50 files each, two levels deep.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace kelvane::bench {

inline void MakeTree(const std::string& root, int count) {
  ::mkdir(root.c_str(), 0755);
  for (int i = 0; i < count; ++i) {
    const std::string top = root + "/serie" + std::to_string(i / 1000);
    const std::string folder = top + "/teil" + std::to_string(i / 50);
    if (i % 1000 == 0) ::mkdir(top.c_str(), 0755);
    if (i % 50 == 0) ::mkdir(folder.c_str(), 0755);
    const std::string file = folder + "/IMG_" + std::to_string(10000 + i) + (i % 2 ? ".JPG" : ".jpg");
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace kelvane::bench
