/*
 * Works out the per-user folders from the environment, creates the data folder, and holds small
 * helpers for path text. The data path is built from the configuration folder with a separator
 * added, and folder creation starts from that same folder, so both agree on the location. Nothing
 * is cached: each call reads the environment again.
 */
#include "fs/eFileTools.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "exif/base/Errors.h"

namespace kelvane {

namespace {

void CreateFolderIfMissing(const std::string& path, mode_t mode) {
  if (DirectoryExists(path)) return;
  if (::mkdir(path.c_str(), mode) == 0) return;
  // The reason is kept before DirectoryExists can change errno.
  const int reason = errno;
  // EEXIST with a folder there means another process made it after the first check; a plain file
  // of that name still raises.
  if (reason == EEXIST && DirectoryExists(path)) return;
  throw zelk::Exception(
      zelk::Format("Der Ordner \"%s\" kann nicht erstellt werden. %s", path.c_str(), zelk::SystemErrorText(reason).c_str()));
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string StripTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == PathDelim) path.pop_back();
  return path;
}

}  // namespace

std::string TDirInfo::GetAppDataDir() const {
  std::string dir = Env("XDG_CONFIG_HOME");
  // A relative value counts as unset, as the XDG rules demand absolute paths.
  if (dir.empty() || dir.front() != PathDelim) {
    std::string home = Env("HOME");
    if (home.empty()) {
      if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    dir = StripTrailingSeparators(home) + "/.config";
  }
  return StripTrailingSeparators(dir);
}

std::string TDirInfo::GetTempDir() const {
  std::string dir = Env("XDG_RUNTIME_DIR");
  if (dir.empty()) dir = Env("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  return AddBackslash(dir);
}

std::string GetFileNameFromPath(const std::string& path) {
  const auto pos = path.rfind(PathDelim);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string AddBackslash(const std::string& text) {
  if (text.empty() || text.back() == PathDelim) return text;
  return text + PathDelim;
}

std::string Trim(const std::string& text) {
  // The casts below keep UTF-8 bytes above 127, which a signed char would make negative, from
  // counting as blanks.
  std::size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  return text.substr(first, last - first);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string KelvaneDataDir() { return AddBackslash(TDirInfo().GetAppDataDir()) + "Tarnwick/Kelvane/"; }

void CreateDataFolder() {
  const std::string config = AddBackslash(TDirInfo().GetAppDataDir());
  // mkdir makes one level only, so parents come first: "/home/u/.config/" gives "/home",
  // "/home/u", "/home/u/.config". Starting at 1 skips the root, and the trailing separator brings
  // in the last folder.
  for (std::size_t pos = config.find('/', 1); pos != std::string::npos; pos = config.find('/', pos + 1))
    CreateFolderIfMissing(config.substr(0, pos), 0700);
  // The umask narrows this mode.
  CreateFolderIfMissing(config + "Tarnwick", 0777);
  CreateFolderIfMissing(config + "Tarnwick/Kelvane", 0777);
}

}  // namespace kelvane
