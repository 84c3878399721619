/*
 * Tests the path text helpers, trimming, and the folders taken from environment variables. The
 * folder test changes the environment of the whole process, through an object that restores it
 * when the test ends.
 */
#include "fs/eFileTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace kelvane;

TEST(PathText, FileNameAndSeparator) {
  EXPECT_EQ(GetFileNameFromPath("/home/anna/Bilder/a.jpg"), "a.jpg");
  EXPECT_EQ(GetFileNameFromPath("a.jpg"), "a.jpg");
  EXPECT_EQ(GetFileNameFromPath("/home/anna/Bilder/"), "");
  EXPECT_EQ(GetFileNameFromPath(""), "");
  EXPECT_EQ(GetFileNameFromPath("C:\\Bilder\\a.jpg"), "C:\\Bilder\\a.jpg");  // only '/' separates here

  EXPECT_EQ(AddBackslash("/srv/out"), "/srv/out/");
  EXPECT_EQ(AddBackslash("/srv/out/"), "/srv/out/");
  // Empty text stays empty; a slash added here would turn it into the root folder.
  EXPECT_EQ(AddBackslash(""), "");
}

TEST(PathText, TrimRemovesControlCharactersAndBlanks) {
  // The bytes of © lie above 0x7F and must not be taken for control characters.
  EXPECT_EQ(Trim("  \t\x01 ©  \r\n"), "©");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("a b"), "a b");
}

namespace {

// Sets environment variables for the life of the object and puts back what
// was there, so that later tests in the same process see the real values.
class TEnvironment {
public:
  void Set(const char* name, const char* value) {
    // Must come before the change, or the new value would be saved as the old one.
    Remember(name);
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~TEnvironment() {
    // Newest first: a name set twice was saved twice, and the oldest value must be put back last.
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

private:
  void Remember(const char* name) {
    const char* old = std::getenv(name);
    // Copied, because a later setenv may invalidate the pointer from getenv.
    FSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

}  // namespace

TEST(DirInfo, FoldersFollowTheEnvironment) {
  TEnvironment env;
  env.Set("XDG_CONFIG_HOME", "/tmp/kelvane-cfg/");
  env.Set("XDG_RUNTIME_DIR", "/tmp/kelvane-run");
  TDirInfo info;
  EXPECT_EQ(info.GetAppDataDir(), "/tmp/kelvane-cfg");
  EXPECT_EQ(info.GetTempDir(), "/tmp/kelvane-run/");

  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("XDG_RUNTIME_DIR", nullptr);
  env.Set("HOME", "/home/anna");
  env.Set("TMPDIR", "/var/tmp");
  // The same object gives new folders, so the environment is read at each call and not kept from
  // construction.
  EXPECT_EQ(info.GetAppDataDir(), "/home/anna/.config");
  EXPECT_EQ(info.GetTempDir(), "/var/tmp/");
}
