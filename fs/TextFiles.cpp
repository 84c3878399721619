#include "fs/TextFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "exif/base/Errors.h"
#include "exif/base/Streams.h"
#include "exif/writer/SafeFile.h"

namespace kelvane {

namespace {

// Closes a descriptor when the scope ends.
class TFdGuard {
public:
  explicit TFdGuard(int fd) : FFd(fd) {}
  ~TFdGuard() {
    if (FFd >= 0) ::close(FFd);
  }
  TFdGuard(const TFdGuard&) = delete;
  TFdGuard& operator=(const TFdGuard&) = delete;
  int Get() const { return FFd; }

private:
  int FFd;
};

// Reads everything from an open descriptor; false with errno set on failure.
bool ReadAll(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = zelk::RetryInterrupted([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n == 0) return true;
    if (n < 0) return false;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

bool IsOwnRegularFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

bool ReadWholeFile(const std::string& fileName, std::string& content) {
  content.clear();
  TFdGuard fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.Get() >= 0 && ReadAll(fd.Get(), content);
}

std::optional<std::vector<std::string>> ReadLineFile(const std::string& fileName) {
  TFdGuard fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw zelk::EFOpenError(fileName, zelk::SystemErrorText(errno));
  }
  std::string content;
  if (!ReadAll(fd.Get(), content)) throw zelk::EFOpenError(fileName, zelk::SystemErrorText(errno));
  return SplitLines(content);
}

std::optional<std::vector<std::string>> ReadHandOffList(const std::string& fileName) {
  // O_NOFOLLOW refuses a symbolic link, O_NONBLOCK keeps a planted pipe from
  // blocking the start; fstat then checks the very file that is read.
  TFdGuard fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.Get() < 0) {
    // A list of the user's own that cannot be opened is an error the user
    // must see; anything else (none, a link planted in its place, another
    // user's file) is no list.
    const int error = errno;
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) == 0 && IsOwnRegularFile(st))
      throw zelk::EFOpenError(fileName, zelk::SystemErrorText(error));
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !IsOwnRegularFile(st)) return std::nullopt;
  std::string content;
  if (!ReadAll(fd.Get(), content)) throw zelk::EFOpenError(fileName, zelk::SystemErrorText(errno));
  return SplitLines(content);
}

void DeleteHandOffList(const std::string& fileName) {
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) == 0 && IsOwnRegularFile(st)) ::unlink(fileName.c_str());
}

void WriteLineFile(const std::string& fileName, const std::vector<std::string>& lines) {
  std::string content;
  for (const auto& line : lines) {
    content += line;
    content += "\r\n";
  }
  zelk::SaveFileSafely(fileName, content);
}

}  // namespace kelvane
