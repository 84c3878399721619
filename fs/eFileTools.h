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

// The program's per-user data folder (copyr.dat, Kelvane.ini, the journals
// of the runs): the configuration folder followed by "Tarnwick/Kelvane/".
std::string KelvaneDataDir();
// Creates the data folder where it is missing: the configuration folder
// itself with its parents, private to the user as the XDG rules ask (a fresh
// account may not have it yet), then "Tarnwick" and "Kelvane" in it. Raises
// zelk::Exception "Der Ordner "..." kann nicht erstellt werden. <reason>".
void CreateDataFolder();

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
