#pragma once
// The field set of the tagging command and how it goes into an image's IPTC
// data and comes out of it (the template), shared by the window and the
// command line. No Qt here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exif/base/DateTime.h"
#include "exif/iptc/IPTC.h"

namespace kelvane {

// What a tagging run writes besides the IIM datasets.
enum class TXmpWriting : std::uint8_t {
  xwNone,      // IIM alone (--no-xmp): XMP, Exif and the IPTC digest stay as they are
  xwExisting,  // also the image's XMP packet, where it has one, and the Exif tags it holds
  xwAlways,    // as xwExisting, and a packet made for an image without one
};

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
  // The date created comes from each image's Exif capture date ("Exif-Datum
  // verwenden"); DateCreated is what an image without one gets.
  bool DateFromExif = false;
  // Where the values go besides IIM (the setting "XMP-Daten immer
  // schreiben", --xmp-create, --no-xmp).
  TXmpWriting Xmp = TXmpWriting::xwExisting;

  // Every field set to its empty value: applied, it clears every item of
  // the field set (the window's field set with all fields empty).
  static TFieldSet Cleared();
  // Whether any value that would be written is not pure ASCII.
  bool HasNonAscii() const;
};

// A field whose value (the longest, for a list) holds more bytes than IIM
// allows for its dataset. Readers that keep to the limits (news agency
// systems, validators) cut such values; the tagging writes them whole and
// warns once per field and run.
struct TOverlongField {
  const char* Label;  // the field's German name, e.g. "Aufnahmeort"
  const zelk::TIPTCDatasetInfo* Dataset;  // in the application record
  std::size_t Bytes;
  // "Aufnahmeort (City, 2:90): 45 Bytes, IPTC erlaubt 32"
  std::string Text() const;
};
std::vector<TOverlongField> OverlongFields(const TFieldSet& fields);

// The year placeholder of the copyright text: each image gets the year of its
// own Exif capture date there (see core/ExifDate.h). Matched with its case.
inline constexpr const char* kYearPlaceholder = "%Y";
bool UsesYearPlaceholder(const TFieldSet& fields);

// Writes the field set into the data in the order of the tagging command.
// When a value is not pure ASCII, 1:90 is set to declare UTF-8; an image that
// declared another character set or none first has its texts in records 1
// and 2 converted to UTF-8 (TIptcCharset::Decode), so nothing readable
// becomes unreadable, and one whose declared set cannot be read is refused
// with EIptcCharsetError before anything changes. An application record
// without record version gets one (2:00 = 4) first. nonAscii is
// fields.HasNonAscii(), computed once per run.
void ApplyFieldSet(zelk::TIPTCData& data, const TFieldSet& fields, bool nonAscii);

// One field of the set as the windows name and show it.
struct TFieldValues {
  const char* Field;    // German name, as the window labels it: "Aufnahmeort"
  const char* Dataset;  // "2:90"
  std::vector<std::string> Values;  // as texts, in order; empty when the field is
};
// The fields of the set in the order the windows list them: by-lines as
// "name (title)", the date created as ISO 8601 date; a field left unset
// counts as empty.
std::vector<TFieldValues> FieldValues(const TFieldSet& fields);

// The field set as the template command shows it: every field set, texts
// decoded by the image's character set (EIptcCharsetError when it cannot be
// read).
TFieldSet ReadFieldSet(const zelk::TIPTCData& data);

}  // namespace kelvane
