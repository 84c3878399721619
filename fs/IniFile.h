#pragma once
// Reader and writer of profile (INI) files that changes only the keys it is
// told to write: every other section, key, comment, blank line and line end
// of the file stays byte for byte as it was.
//
// Format: "[Section]" lines, then "key=value" lines. Section and key names are
// compared without regard to ASCII letter case; blanks around names and
// values are ignored, and one pair of double quotes around a value is
// removed. Lines starting with ';' or '#' are comments. When a section or a
// key occurs twice, the first one counts, for reading and for writing.

#include <optional>
#include <string>
#include <vector>

#include "exif/base/Errors.h"

namespace kelvane {

// "In %s kann nicht geschrieben werden": the file could not be written.
class EIniFileException : public zelk::Exception {
public:
  explicit EIniFileException(const std::string& fileName);
  // The same with the reason after it.
  EIniFileException(const std::string& fileName, const std::string& reason);
};

class TIniFile {
public:
  // Reads the file. Reading never fails: a file that is missing or cannot be
  // read is an empty file.
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return FFileName; }

  std::optional<std::string> ReadValue(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // Decimal, or hexadecimal after "0x"/"0X"; def when the key is missing or
  // its value is no integer.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // Any integer other than 0 is true; def as for ReadInteger.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  // Changes the key in memory: its line is rewritten in place, a missing key
  // is added at the end of its section, a missing section at the end of the
  // file.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  // Writes "1" or "0".
  void WriteBool(const std::string& section, const std::string& key, bool value);

  // The file's text as UpdateFile writes it.
  std::string Text() const;
  // Writes the text to the file as a whole (temporary file and rename), so a
  // failure leaves the old file untouched. Raises EIniFileException.
  void UpdateFile() const;

private:
  struct TLine {
    std::string Text;  // without line end
    std::string Eol;   // "\r\n", "\n", "\r", or "" for a last line without one
  };
  enum class TLineKind { lkOther, lkSection, lkKey };
  struct TParsed {
    TLineKind Kind = TLineKind::lkOther;
    std::string Name;   // section or key name, trimmed
    std::string Value;  // key value, trimmed and unquoted
  };

  TParsed Parse(std::size_t index) const;
  // Index of the section's header line, if any.
  std::optional<std::size_t> FindSection(const std::string& section) const;
  // Index of the key's line within the section starting at header, if any.
  std::optional<std::size_t> FindKey(std::size_t header, const std::string& key) const;
  std::string NewLineEnd() const;

  std::string FFileName;
  std::vector<TLine> FLines;
};

}  // namespace kelvane
