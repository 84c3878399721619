/*
 * Holds a profile file as raw lines with their line ends, and interprets a line afresh whenever it
 * is looked at. The constructor splits the bytes into lines; lookups find a section header and
 * then a key below it, and the typed readers and writers go through ReadValue and WriteString.
 * Writing changes only the lines in memory, so nothing reaches the disk before UpdateFile joins
 * and saves them. Line indexes hold only until the next insertion.
 */
#include "fs/IniFile.h"


#include "exif/writer/SafeFile.h"
#include "fs/TextFiles.h"

namespace kelvane {

namespace {

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Folds only A to Z, independent of the locale, so names with other letters must agree byte for
// byte in those letters.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

}  // namespace

EIniFileException::EIniFileException(const std::string& fileName)
    : zelk::Exception(zelk::Format("In %s kann nicht geschrieben werden", fileName.c_str())) {}

EIniFileException::EIniFileException(const std::string& fileName, const std::string& reason)
    : zelk::Exception(zelk::Format("In %s kann nicht geschrieben werden. %s", fileName.c_str(), reason.c_str())) {}

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {
  std::string content;
  if (!ReadWholeFile(FFileName, content)) return;
  // Split keeping each line's own line end, so untouched lines are written
  // back exactly as they were read.
  std::size_t start = 0;
  while (start < content.size()) {
    const auto end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      // A last line without an end keeps an empty Eol; content that ends with a line end adds no
      // empty line after it.
      FLines.push_back({content.substr(start), ""});
      break;
    }
    std::size_t next = end + 1;
    // CR LF counts as one end: in "a\r\nb" end is 1 and next becomes 3, so the line is "a" with
    // "\r\n".
    if (content[end] == '\r' && next < content.size() && content[next] == '\n') ++next;
    FLines.push_back({content.substr(start, end - start), content.substr(end, next - end)});
    start = next;
  }
}

TIniFile::TParsed TIniFile::Parse(std::size_t index) const {
  std::string text = FLines[index].Text;
  // The mark is cut from the copy only, so the stored line still carries it when written. Left in,
  // it would hide a '[' or ';' at the start of the first line.
  if (index == 0 && text.starts_with(Utf8Bom)) text.erase(0, Utf8Bom.size());
  text = TrimBlanks(text);
  TParsed parsed;
  if (text.empty() || text.front() == ';' || text.front() == '#') return parsed;
  if (text.front() == '[') {
    const auto close = text.find(']');
    parsed.Kind = TLineKind::lkSection;
    // For "[Main]" close is 5, so four characters are taken; without a closing bracket the rest of
    // the line is the name.
    parsed.Name = TrimBlanks(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return parsed;
  }
  // The first '=' splits, so "a=b=c" is key "a" with value "b=c".
  const auto eq = text.find('=');
  if (eq == std::string::npos) return parsed;
  parsed.Kind = TLineKind::lkKey;
  parsed.Name = TrimBlanks(text.substr(0, eq));
  parsed.Value = TrimBlanks(text.substr(eq + 1));
  // The size test keeps a lone quote from serving as both ends. Unquoting comes after trimming, so
  // blanks inside the quotes survive.
  if (parsed.Value.size() >= 2 && parsed.Value.front() == '"' && parsed.Value.back() == '"')
    parsed.Value = parsed.Value.substr(1, parsed.Value.size() - 2);
  return parsed;
}

std::optional<std::size_t> TIniFile::FindSection(const std::string& section) const {
  for (std::size_t i = 0; i < FLines.size(); ++i) {
    const TParsed p = Parse(i);
    if (p.Kind == TLineKind::lkSection && SameName(p.Name, section)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> TIniFile::FindKey(std::size_t header, const std::string& key) const {
  for (std::size_t i = header + 1; i < FLines.size(); ++i) {
    const TParsed p = Parse(i);
    // The next header ends the search, so keys under a repeated header of the same name are not
    // found.
    if (p.Kind == TLineKind::lkSection) break;
    if (p.Kind == TLineKind::lkKey && SameName(p.Name, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> TIniFile::ReadValue(const std::string& section, const std::string& key) const {
  const auto header = FindSection(section);
  if (!header) return std::nullopt;
  const auto line = FindKey(*header, key);
  if (!line) return std::nullopt;
  // A key with nothing after '=' gives an empty string, not nullopt, so ReadString returns ""
  // there rather than def.
  return Parse(*line).Value;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  return ReadValue(section, key).value_or(def);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  const auto value = ReadValue(section, key);
  int result = 0;
  return value && zelk::TryStrToInt(*value, result) ? result : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// The first line that has an end decides for all added lines, also in a file with mixed ends.
std::string TIniFile::NewLineEnd() const {
  for (const auto& line : FLines)
    if (!line.Eol.empty()) return line.Eol;
  return "\n";
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const std::string eol = NewLineEnd();
  const auto header = FindSection(section);
  if (!header) {
    if (!FLines.empty()) {
      // Without this the new header would be glued to the last line. The next step adds a blank
      // line unless the last one is blank already.
      if (FLines.back().Eol.empty()) FLines.back().Eol = eol;
      if (!TrimBlanks(FLines.back().Text).empty()) FLines.push_back({"", eol});
    }
    FLines.push_back({"[" + section + "]", eol});
    FLines.push_back({key + "=" + value, eol});
    return;
  }
  if (const auto line = FindKey(*header, key)) {
    // Keeps the name as the file spells it, but drops indentation, blanks around '=' and old
    // quotes: ' Size = "3"' set to 5 becomes "Size=5". Eol is left alone.
    FLines[*line].Text = Parse(*line).Name + "=" + value;
    return;
  }
  // New key: after the section's last key, or right after its header.
  std::size_t after = *header;
  // Remembers the last key, so blank lines and comments before the next header stay below the new
  // one. With the header at 0, keys at 1 and 2 and a blank at 3, the new line goes in at 3.
  for (std::size_t i = *header + 1; i < FLines.size(); ++i) {
    const TParsed p = Parse(i);
    if (p.Kind == TLineKind::lkSection) break;
    if (p.Kind == TLineKind::lkKey) after = i;
  }
  if (FLines[after].Eol.empty()) FLines[after].Eol = eol;
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(after + 1), TLine{key + "=" + value, eol});
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::string TIniFile::Text() const {
  std::string text;
  for (const auto& line : FLines) {
    text += line.Text;
    text += line.Eol;
  }
  return text;
}

// Turns the two save errors caught here into EIniFileException; other exceptions pass through. The
// lines in memory are not changed, so a failed save can be repeated.
void TIniFile::UpdateFile() const {
  try {
    zelk::SaveFileSafely(FFileName, Text());
  } catch (const zelk::ESymbolicLinkTarget& e) {
    // The settings are not written through a link: said as such.
    throw EIniFileException(FFileName, e.what());
  } catch (const zelk::EStreamError&) {
    throw EIniFileException(FFileName);
  }
}

}  // namespace kelvane
