#pragma once
// The field set of the tagging command and how it goes into an image's IPTC
// data and comes out of it (the template), shared by the window and the
// command line. No Qt here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
// image holds: the window leaves a field unset whose tick "anwenden" is
// off, the command line every field it is not given. An empty text, an
// empty list or the date 0 removes the item from the image. Texts may hold
// the placeholders of ImagePlaceholders (core/ExifDate.h), filled per image.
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
  // The further IPTC Core fields a picture desk fills.
  std::optional<std::string> ObjectName;     // 2:05, dc:title
  std::optional<std::string> Instructions;   // 2:40, photoshop:Instructions
  std::optional<std::string> JobId;          // 2:103, photoshop:TransmissionReference
  std::optional<std::string> CountryCode;    // 2:100, Iptc4xmpCore:CountryCode
  std::optional<std::string> CaptionWriter;  // 2:122, photoshop:CaptionWriter
  // 2:60 with the date created: "HH:MM:SS" or "HH:MM:SS+HH:MM"; IIM stores
  // the time with its offset from UTC, "+00:00" where none is given.
  std::optional<std::string> TimeCreated;
  // The creator's contact details (Iptc4xmpCore:CreatorContactInfo) and the
  // usage terms (xmpRights:UsageTerms): XMP alone, IIM has no dataset.
  std::optional<std::string> CreatorEmail, CreatorPhone, CreatorUrl, CreatorAddress, CreatorCity, CreatorPostalCode,
      CreatorCountry;
  std::optional<std::string> UsageTerms;
  // Keywords and contacts added to those each picture holds ("Schlagwörter
  // ergänzen"): a value the picture lacks is appended, compared exactly,
  // the picture's own order kept. Otherwise the list replaces the picture's.
  bool AddKeywords = false;
  bool AddContacts = false;
  // The date created comes from each image's Exif capture date ("Exif-Datum
  // verwenden"); DateCreated is what an image without one gets.
  bool DateFromExif = false;
  // Where the values go besides IIM (the setting "XMP-Daten immer
  // schreiben", --xmp-create, --no-xmp).
  TXmpWriting Xmp = TXmpWriting::xwExisting;

  // Every field of the form's first two tabs, headline, caption, keywords
  // and contacts set to its empty value: applied, it clears those items
  // (the window's field set with all fields empty and its ticks as at
  // start). The further fields (object name, instructions, ...) stay unset.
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
// Whether a text of the set holds a placeholder that needs the picture's
// capture date ("%Y", "%D").
bool UsesYearPlaceholder(const TFieldSet& fields);
// The placeholders of the texts: "%Y" the year and "%D" the day
// ("TT.MM.JJJJ") the picture was taken, "%F" its file name without
// extension, "%%" a per cent sign. Read from left to right, each "%" with
// the letter after it; a "%" before any other character stays as it is.
struct TPlaceholderValues {
  std::string Year, Date, FileName;
};
std::string FillPlaceholders(std::string_view text, const TPlaceholderValues& values);
// Whether the text holds the placeholder "%" letter, read as FillPlaceholders reads it.
bool HasPlaceholder(std::string_view text, char letter);
// Whether a text of the set holds any placeholder ("%Y", "%D", "%F", "%%").
bool UsesPlaceholders(const TFieldSet& fields);
// Every text of the set (single texts, list items, by-line names and
// titles), for a change made to each in the same way.
// TSet is TFieldSet or const TFieldSet.
template <class TSet, class Fn>
void ForEachText(TSet& fields, Fn&& fn);

// The keywords (or contacts) a picture gets in add mode: those it holds, in
// their order, then each new one it does not hold (compared byte for byte),
// in the order given, once.
std::vector<std::string> AddedList(const std::vector<std::string>& held, const std::vector<std::string>& added);

// The IIM form of a time created ("143000+0200") for the field set's text
// ("14:30:00", "14:30:00+02:00"), "" for a text that is none; and back.
std::string IimTimeOf(const std::string& time);
std::string TimeOfIim(const std::string& iim);
// Whether the text is a time the field set takes: "HH:MM:SS" with an
// optional offset "+HH:MM" or "-HH:MM".
bool IsTimeText(const std::string& time);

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

template <class TSet, class Fn>
void ForEachText(TSet& f, Fn&& fn) {
  for (auto* text :
       {&f.CopyrightNotice, &f.City, &f.CountryName, &f.ProvinceOrState, &f.SubLocation, &f.Source, &f.Credit,
        &f.Headline, &f.CaptionOrAbstract, &f.ObjectName, &f.Instructions, &f.JobId, &f.CountryCode,
        &f.CaptionWriter, &f.CreatorEmail, &f.CreatorPhone, &f.CreatorUrl, &f.CreatorAddress, &f.CreatorCity,
        &f.CreatorPostalCode, &f.CreatorCountry, &f.UsageTerms})
    if (*text) fn(**text);
  for (auto* list : {&f.Keywords, &f.Contacts})
    if (*list)
      for (auto& text : **list) fn(text);
  if (f.Bylines)
    for (auto& [name, title] : *f.Bylines) {
      fn(name);
      fn(title);
    }
}

}  // namespace kelvane
