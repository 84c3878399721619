/*
 * Checks TIniFile against real files in a temporary folder: which value a read returns, how
 * changed settings are merged into existing text, and what a refused save leaves behind. The tests
 * share a fixture that puts raw bytes at one path and reads them back, so line ends are compared
 * exactly. Two tables drive the parameterised read and write tests, while the plain tests cover
 * round trips, file modes, links and folders. Where a save must fail, the tests expect UpdateFile
 * to throw, not the Write call before it.
 */
#include "fs/IniFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fs/TextFiles.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane;
namespace fsys = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
protected:
  // Members are initialised in declaration order, and each of the next two is built from the one
  // before, so these three lines must not be reordered.
  TTempDir FTemp;
  std::string FDir = FTemp.Path();
  std::string FFile = FDir + "/Kelvane.ini";
  // Binary mode keeps "\r\n" as given. The unnamed stream is closed at the end of the statement,
  // so the text is on disk before a test opens the file.
  void Put(const std::string& text) { std::ofstream(FFile, std::ios::binary) << text; }
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::string Get() const {
    std::ifstream in(FFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

}  // namespace

// Default differs from Expected where a row must prove that the stored value was used, and equals
// it where the default must come back.
struct TReadCase {
  const char* Name;
  const char* Content;
  const char* Key;
  bool Default;
  bool Expected;
};

// GoogleTest prints parameters through this operator; without it a failure would show the struct
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const TReadCase& c) { return out << c.Name; }

class IniReadBool : public IniFileTest, public ::testing::WithParamInterface<TReadCase> {};

TEST_P(IniReadBool, ValueOrDefault) {
  const auto& c = GetParam();
  Put(c.Content);
  EXPECT_EQ(TIniFile(FFile).ReadBool("Allgemein", c.Key, c.Default), c.Expected);
}

// Any integer other than zero counts as true: 0X10 is 16 and -3 is negative, yet both give true.
// "yes" is no integer, so it appears with both defaults to show that the default itself is
// returned. In "firstWins" a reader taking the last duplicate would return false and fail. The row
// names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadBool,
    ::testing::Values(TReadCase{"one", "[Allgemein]\nFullScreen=1\n", "FullScreen", false, true},
                      TReadCase{"zero", "[Allgemein]\nFullScreen=0\n", "FullScreen", true, false},
                      TReadCase{"hex", "[Allgemein]\r\nBeenden=0x1\r\n", "Beenden", false, true},
                      TReadCase{"hexUpper", "[Allgemein]\nBeenden=0X10\n", "Beenden", false, true},
                      TReadCase{"hexZero", "[Allgemein]\nBeenden=0x0\n", "Beenden", true, false},
                      TReadCase{"negative", "[Allgemein]\nBeenden=-3\n", "Beenden", false, true},
                      TReadCase{"notAnInteger", "[Allgemein]\nBeenden=yes\n", "Beenden", false, false},
                      TReadCase{"notAnIntegerKeepsTrue", "[Allgemein]\nBeenden=yes\n", "Beenden", true, true},
                      TReadCase{"empty", "[Allgemein]\nBeenden=\n", "Beenden", false, false},
                      TReadCase{"blanksAndCase", "  [ allgemein ] \n  beenden  =  1  \n", "Beenden", false, true},
                      TReadCase{"quoted", "[Allgemein]\nBeenden=\"1\"\n", "Beenden", false, true},
                      TReadCase{"otherSection", "[Andere]\nBeenden=1\n[Allgemein]\n", "Beenden", false, false},
                      TReadCase{"firstWins", "[Allgemein]\nBeenden=1\nBeenden=0\n", "Beenden", false, true},
                      TReadCase{"commentNotKey", "[Allgemein]\n;Beenden=1\n", "Beenden", false, false},
                      TReadCase{"bom", "\xEF\xBB\xBF[Allgemein]\nBeenden=1", "Beenden", false, true},
                      TReadCase{"noFinalLineEnd", "[Allgemein]\nBeenden=1", "Beenden", false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(IniFileTest, MissingFileYieldsDefaults) {
  TIniFile ini(FFile);
  EXPECT_FALSE(ini.ReadBool("Allgemein", "Beenden", false));
  EXPECT_TRUE(ini.ReadBool("Allgemein", "Beenden", true));
  EXPECT_EQ(ini.ReadInteger("Allgemein", "X", 7), 7);
  EXPECT_FALSE(fsys::exists(FFile));  // reading creates nothing

  fsys::create_directory(FFile);  // cannot be read: defaults as well, no exception
  EXPECT_TRUE(TIniFile(FFile).ReadBool("Allgemein", "Beenden", true));
}

struct TWriteCase {
  const char* Name;
  // Null means that no file is created beforehand, which is not the same as an empty file.
  const char* Before;
  const char* After;
};

std::ostream& operator<<(std::ostream& out, const TWriteCase& c) { return out << c.Name; }

class IniWrite : public IniFileTest, public ::testing::WithParamInterface<TWriteCase> {};

// Writes the three settings; every other byte of the file must stay.
TEST_P(IniWrite, ChangesOnlyTheThreeKeys) {
  const auto& c = GetParam();
  if (c.Before) Put(c.Before);
  TIniFile ini(FFile);
  // The order of these calls matters: keys the file lacks are expected in this same order.
  ini.WriteBool("Allgemein", "FullScreen", true);
  ini.WriteBool("Allgemein", "AutoVoll", false);
  ini.WriteBool("Allgemein", "Beenden", true);
  ini.UpdateFile();
  EXPECT_EQ(Get(), c.After);
}

// In "existingKeysInPlace" the line "  fullscreen = 0 " becomes "fullscreen=1": the key keeps its
// spelling and place but loses its blanks, and Beenden=5 under the other section stays. Missing
// keys go after the section's last key, ahead of the blank line and the "# Ende" comment. An
// appended section first completes the unfinished last line, then adds a blank line, using the
// file's own "\r\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        TWriteCase{"newFile", nullptr, "[Allgemein]\nFullScreen=1\nAutoVoll=0\nBeenden=1\n"},
        TWriteCase{"existingKeysInPlace",
                   "; Kelvane\r\n[Allgemein]\r\nBeenden=0x0\r\nFremd=abc\r\n  fullscreen = 0 \r\nAutoVoll=1\r\n\r\n"
                   "[Andere]\r\nBeenden=5\r\n",
                   "; Kelvane\r\n[Allgemein]\r\nBeenden=1\r\nFremd=abc\r\nfullscreen=1\r\nAutoVoll=0\r\n\r\n"
                   "[Andere]\r\nBeenden=5\r\n"},
        TWriteCase{"missingKeysAfterLastKeyOfSection",
                   "[Allgemein]\nFremd=1\n\n# Ende\n[Andere]\nx=y",
                   "[Allgemein]\nFremd=1\nFullScreen=1\nAutoVoll=0\nBeenden=1\n\n# Ende\n[Andere]\nx=y"},
        TWriteCase{"missingSectionAppended", "[Andere]\r\nx=y",
                   "[Andere]\r\nx=y\r\n\r\n[Allgemein]\r\nFullScreen=1\r\nAutoVoll=0\r\nBeenden=1\r\n"},
        TWriteCase{"emptySectionAtEndWithoutLineEnd", "[Allgemein]",
                   "[Allgemein]\nFullScreen=1\nAutoVoll=0\nBeenden=1\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(IniFileTest, WrittenValuesReadBack) {
  TIniFile ini(FFile);
  ini.WriteBool("Allgemein", "AutoVoll", true);
  ini.WriteInteger("Allgemein", "Zahl", -12);
  ini.WriteString("Allgemein", "Text", "a=b");
  ini.UpdateFile();
  // A second object has to take the values from disk, and each default below differs from the
  // value written.
  TIniFile again(FFile);
  EXPECT_TRUE(again.ReadBool("Allgemein", "AutoVoll", false));
  EXPECT_EQ(again.ReadInteger("Allgemein", "Zahl", 0), -12);
  EXPECT_EQ(again.ReadString("Allgemein", "Text", ""), "a=b");
}

TEST_F(IniFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  // A folder in the file's place: the temporary file is written, the rename fails.
  fsys::create_directory(FFile);
  fsys::create_directory(FFile + "/inhalt");
  TIniFile ini(FFile);
  ini.WriteBool("Allgemein", "Beenden", true);
  try {
    ini.UpdateFile();
    // FAIL returns from the test at once, so the checks after the catch block are skipped.
    FAIL() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "In " + FFile + " kann nicht geschrieben werden");
  }
  EXPECT_TRUE(fsys::exists(FFile + "/inhalt"));
  // The iterator does not descend, so the one entry is the folder standing at FFile; a leftover
  // temporary file beside it would make two.
  EXPECT_EQ(std::distance(fsys::directory_iterator(FDir), fsys::directory_iterator()), 1);
}

TEST_F(IniFileTest, MissingFolderRaises) {
  TIniFile ini(FDir + "/fehlt/Kelvane.ini");
  ini.WriteBool("Allgemein", "Beenden", true);
  EXPECT_THROW(ini.UpdateFile(), EIniFileException);
  // The second call must throw as well, so a failed save may not turn the next one into a silent
  // success. It also shows that handlers for zelk::Exception catch this error.
  EXPECT_THROW(ini.UpdateFile(), zelk::Exception);
}

// The rewrite keeps the file's permissions; a settings file that is a
// symbolic link is not written through: the message names the link, and the
// link and the file it points to stay as they were.
TEST_F(IniFileTest, RewriteKeepsPermissionsAndRefusesLinks) {
  Put("[Allgemein]\n");
  ::chmod(FFile.c_str(), 0640);
  {
    TIniFile ini(FFile);
    ini.WriteBool("Allgemein", "Beenden", true);
    ini.UpdateFile();
  }
  EXPECT_EQ(Get(), "[Allgemein]\nBeenden=1\n");
  struct stat st {};
  ASSERT_EQ(::stat(FFile.c_str(), &st), 0);
  // The mask drops the file type bits. Under the common umask 022 a newly created file would have
  // 0644, so 0640 shows that the mode was carried over.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  const std::string link = FDir + "/link.ini";
  fsys::create_symlink(FFile, link);
  TIniFile ini(link);
  // The target holds Beenden=1, so a write through the link would show up as 0.
  ini.WriteBool("Allgemein", "Beenden", false);
  try {
    ini.UpdateFile();
    ADD_FAILURE() << "written through the link";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "In " + link + " kann nicht geschrieben werden. Die Datei " + link +
                                         " ist eine symbolische Verknüpfung; Kelvane schreibt nicht durch "
                                         "Verknüpfungen.");
  }
  // is_symlink looks at the link itself; a rename over it would have left a regular file here.
  EXPECT_TRUE(fsys::is_symlink(link));
  EXPECT_EQ(Get(), "[Allgemein]\nBeenden=1\n");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fsys::directory_iterator(FDir), fsys::directory_iterator()), 2);
}

// A settings file the user may not write is refused with the settings
// message, not replaced behind its back; the same for copyr.dat. Root may
// write anything, so the check runs as "nobody" there.
TEST_F(IniFileTest, ReadOnlyFilesAreRefused) {
  Put("[Allgemein]\nBeenden=0\n");
  const std::string list = FDir + "/copyr.dat";
  WriteLineFile(list, {"(c)"});
  ::chmod(FFile.c_str(), 0444);
  ::chmod(list.c_str(), 0444);
  ::chmod(FDir.c_str(), 0777);
  // The folder is open to everyone, so a rename over the read-only files would succeed there; the
  // refusal must therefore come from the files' own modes. The callback returns its findings as
  // text, and an empty text means that both writes were refused as expected.
  const std::string report = kelvane_test::RunUnprivileged([&]() -> std::string {
    std::string problems;
    TIniFile ini(FFile);
    ini.WriteBool("Allgemein", "Beenden", true);
    try {
      ini.UpdateFile();
      problems += "Kelvane.ini written; ";
    } catch (const EIniFileException& e) {
      // The right exception with the wrong message counts as a problem too.
      if (std::string(e.what()) != "In " + FFile + " kann nicht geschrieben werden") problems += e.what();
    }
    try {
      WriteLineFile(list, {"neu"});
      problems += "copyr.dat written; ";
    } catch (const zelk::EFCreateError&) {
    }
    return problems;
  });
  // Searching backwards from position 0 can only match at the start, so this tests for the prefix
  // "skip:".
  if (report.rfind("skip:", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
  EXPECT_EQ(Get(), "[Allgemein]\nBeenden=0\n");
  EXPECT_EQ(ReadLineFile(list), std::vector<std::string>{"(c)"});
  EXPECT_EQ(std::distance(fsys::directory_iterator(FDir), fsys::directory_iterator()), 2);
}
