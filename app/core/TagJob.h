#pragma once
// The per-image steps of the tagging command, shared by the window and the
// command-line program so that both always behave alike: load an image's
// IPTC data, apply the field set, write the image in place or into a copy.
// No Qt here.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exif/DateTime.h"
#include "exif/IPTC.h"

namespace kelvane {

// The field set as UTF-8 texts. A field left unset (nullopt) keeps what the
// image holds; the window sets every field. An empty text, an empty list or
// the date 0 removes the item from the image.
struct TFieldSet {
  std::optional<std::vector<std::pair<std::string, std::string>>> Bylines;  // name, title
  std::optional<std::string> CopyrightNotice;
  std::optional<std::string> City;
  std::optional<std::string> CountryName;
  std::optional<std::string> ProvinceOrState;
  std::optional<std::string> SubLocation;
  std::optional<zelk::TDateTime> DateCreated;
  std::optional<std::string> Source;
  std::optional<std::string> Credit;
  std::optional<std::vector<std::string>> Keywords;
  std::optional<std::vector<std::string>> Contacts;
  std::optional<std::string> Headline;
  std::optional<std::string> CaptionOrAbstract;

  // Whether any value that would be written is not pure ASCII.
  bool HasNonAscii() const;
};

// The year placeholder of the copyright text needs each image's Exif capture
// date, which this version cannot read yet. A run whose copyright text holds
// it stops before anything is written, instead of writing "%Y" into images.
inline constexpr const char* kYearPlaceholder = "%Y";
inline constexpr const char* kYearPlaceholderUnavailable =
    "Der Platzhalter %Y (Jahr aus dem Exif-Datum) wird in dieser Version noch nicht unterstützt. "
    "Es wurden keine Dateien geändert.";
bool UsesYearPlaceholder(const TFieldSet& fields);

// Whether the data declare UTF-8 in dataset 1:90.
bool DeclaresUtf8(const zelk::TIPTCData& data);

// Writes the field set into the data in the order of the tagging command.
// When a value is not pure ASCII, 1:90 is set to declare UTF-8; an image that
// did not declare UTF-8 before first has its other record 2 texts that are
// not valid UTF-8 converted from Windows-1252, so nothing readable becomes
// unreadable. nonAscii is fields.HasNonAscii(), computed once per run.
void ApplyFieldSet(zelk::TIPTCData& data, const TFieldSet& fields, bool nonAscii);

// The field set as the template command shows it: every field set, texts
// decoded (declared UTF-8, else valid UTF-8, else Windows-1252).
TFieldSet ReadFieldSet(const zelk::TIPTCData& data);

// One image after the other with one data object for the whole run.
class TImageTagger {
public:
  explicit TImageTagger(TFieldSet fields);

  // Step 1: the image's IPTC data. Raises the read errors (file cannot be
  // opened, no JPEG, malformed data); a run ends on them.
  void Load(const std::string& path);
  // Steps 2 to 6: the field set over what the image held.
  void Apply();
  // Step 7, in place or into a copy: raises the write errors, which the
  // caller reports per image.
  void Save(const std::string& path);
  void SaveCopy(const std::string& source, const std::string& target);

  const zelk::TIPTCData& Data() const { return FData; }
  const TFieldSet& Fields() const { return FFields; }

private:
  TFieldSet FFields;
  bool FNonAscii;
  zelk::TIPTCData FData;
};

}  // namespace kelvane
