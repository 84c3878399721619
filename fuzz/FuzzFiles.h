#pragma once
// Files for the targets that drive core's steps, which read and write files
// by name: a folder of the process's own, made once and removed when the
// process ends, and whole-file reads and writes. On tmpfs where the machine
// has one (/dev/shm), so that the safe writer's flushes cost nothing;
// otherwise under /tmp.
//
// The folder's name always has the same length (kFolderNameLength), so that
// an input may name files in it by a stand-in of that length (kFolderToken),
// replaced by the real name without changing any length field around it.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace kelvane_fuzz {

inline constexpr std::size_t kFolderNameLength = 29;
inline constexpr std::string_view kFolderToken = "/KELVANE-FUZZ-FOLDER-00000000";
static_assert(kFolderToken.size() == kFolderNameLength);

// The process's folder, without a trailing slash: "/dev/shm/kelvane-fuzz-0012345",
// the process's number at its end. A process stopped by a finding leaves its
// folder; the next one removes the folders of processes that are gone.
inline const std::string& FuzzFolder() {
  // The name stays in a plain array for the exit handler, which may run
  // after the string below is gone.
  static char made[kFolderNameLength + 1] = "";
  static const std::string folder = [] {
    const bool shm = ::access("/dev/shm", W_OK) == 0;
    const std::string base = shm ? "/dev/shm/kelvane-fuzz-" : "/tmp/kelvane-fuzz-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base.substr(0, base.rfind('/')), ec)) {
      const std::string name = entry.path().string();
      if (name.size() != kFolderNameLength || name.compare(0, base.size(), base) != 0) continue;
      const long pid = std::strtol(name.c_str() + base.size(), nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(name, ec);
    }
    // The number padded so that both places give names of the same length.
    const int width = static_cast<int>(kFolderNameLength - base.size());
    std::snprintf(made, sizeof made, "%s%0*ld", base.c_str(), width, static_cast<long>(::getpid()));
    std::filesystem::remove_all(made, ec);  // of an earlier process with this number
    if (std::strlen(made) != kFolderNameLength || ::mkdir(made, 0700) != 0) {
      std::perror("kelvane fuzz folder");
      std::abort();
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return std::string(made);
  }();
  return folder;
}

inline std::string InFuzzFolder(std::string_view name) { return FuzzFolder() + "/" + std::string(name); }

inline void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kelvane_fuzz
