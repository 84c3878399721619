#include "fs/eFileTools.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelvane;

TEST(PathText, FileNameAndSeparator) {
  EXPECT_EQ(GetFileNameFromPath("/home/anna/Bilder/a.jpg"), "a.jpg");
  EXPECT_EQ(GetFileNameFromPath("a.jpg"), "a.jpg");
  EXPECT_EQ(GetFileNameFromPath("/home/anna/Bilder/"), "");
  EXPECT_EQ(GetFileNameFromPath(""), "");
  EXPECT_EQ(GetFileNameFromPath("C:\\Bilder\\a.jpg"), "C:\\Bilder\\a.jpg");  // only '/' separates here

  EXPECT_EQ(AddBackslash("/srv/out"), "/srv/out/");
  EXPECT_EQ(AddBackslash("/srv/out/"), "/srv/out/");
  EXPECT_EQ(AddBackslash(""), "");
}

TEST(PathText, TrimRemovesControlCharactersAndBlanks) {
  EXPECT_EQ(Trim("  \t\x01 ©  \r\n"), "©");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("a b"), "a b");
}

TEST(DirInfo, FoldersFollowTheEnvironment) {
  setenv("XDG_CONFIG_HOME", "/tmp/kelvane-cfg/", 1);
  setenv("XDG_RUNTIME_DIR", "/tmp/kelvane-run", 1);
  TDirInfo info;
  EXPECT_EQ(info.GetAppDataDir(), "/tmp/kelvane-cfg");
  EXPECT_EQ(info.GetTempDir(), "/tmp/kelvane-run/");

  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_RUNTIME_DIR");
  setenv("HOME", "/home/anna", 1);
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(info.GetAppDataDir(), "/home/anna/.config");
  EXPECT_EQ(info.GetTempDir(), "/var/tmp/");
}
