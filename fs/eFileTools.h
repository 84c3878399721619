#pragma once
// Where the program keeps its data, and the path-text rules of the windows.
// Paths are UTF-8 texts; the separator is the platform's ('/').

#include <string>

namespace kelvane {

inline constexpr char PathDelim = '/';

class TDirInfo {
public:
  // The per-user configuration folder ($XDG_CONFIG_HOME, else ~/.config),
  // without trailing separator.
  std::string GetAppDataDir() const;
  // The per-user temporary folder ($XDG_RUNTIME_DIR, else $TMPDIR, else
  // /tmp), always ending with a separator.
  std::string GetTempDir() const;
};

// The text after the last separator; the whole text when it holds none.
std::string GetFileNameFromPath(const std::string& path);
// Appends a separator to a non-empty text that does not end with one.
std::string AddBackslash(const std::string& text);
// Removes leading and trailing characters with codes 0 to 32.
std::string Trim(const std::string& text);
// Whether a file that is no folder, or a folder, exists at the path (links
// followed).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

}  // namespace kelvane
