#pragma once
// Files and folders for the engine's file tests: a private temporary folder
// per test, whole-file reads and writes, and running as an unprivileged user
// where a test needs permissions to bite while the suite runs as root.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "exif/base/StreamHelper.h"
#include "exif/jpeg/JPEGUtils.h"

namespace kelvane_test {

namespace fs = std::filesystem;
using FileBytes = std::vector<std::uint8_t>;

inline FileBytes ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  FileBytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

inline void WriteFileBytes(const fs::path& path, const FileBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The bytes of a JPEG less its Photoshop APP13 segments: what a rewrite must
// leave exactly as it was.
inline std::string OutsideApp13(const FileBytes& jpeg) {
  zelk::TUserMemoryStream stream(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
  std::string out;
  std::size_t from = 0;
  for (const auto& segment : zelk::ParseJPEGHeader(stream, {zelk::jmAPP13})) {
    if (!segment->IsAdobeApp13()) continue;
    const auto at = static_cast<std::size_t>(segment->GetOffset());
    out.append(jpeg.begin() + static_cast<std::ptrdiff_t>(from), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    from = at + segment->GetTotalSize();
  }
  out.append(jpeg.begin() + static_cast<std::ptrdiff_t>(from), jpeg.end());
  return out;
}

// The names in a folder, hidden ones included.
inline std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// A fresh folder under the system's temporary folder, removed with everything
// in it at the end (write permission is given back first). It is open to all
// users so that RunUnprivileged can work in it.
class TTempDir {
public:
  TTempDir() {
    std::string pattern = (fs::temp_directory_path() / "kelvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
    fs::permissions(FPath, fs::perms::all);
  }
  ~TTempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(FPath, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(FPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const fs::path& Path() const { return FPath; }
  fs::path operator/(const std::string& name) const { return FPath / name; }

private:
  fs::path FPath;
};

// Runs body in a child process as the user and group "nobody" (65534), for
// checks that root's bypass of permissions would hide. body returns "" when
// all is well, else what went wrong. Returns the child's report, or a text
// starting with "skip:" when the child could not drop its privileges.
inline std::string RunUnprivileged(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "skip: no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "skip: no fork";
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string report;
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
      report = "skip: cannot become nobody";
    } else {
      try {
        report = body();
      } catch (const std::exception& e) {
        report = std::string("unexpected exception: ") + e.what();
      }
    }
    (void)!::write(pipeFds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return report;
}

}  // namespace kelvane_test
