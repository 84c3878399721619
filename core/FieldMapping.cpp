/*
 * Converts metadata fields between a TFieldSet and their IIM, XMP and Exif forms, driven by one
 * table whose rows say where a field lives and how to get and set it. On the way in, Reconcile
 * reads each row with IimValues and XmpValues and chooses a side by the sync state, and FieldSetOf
 * puts the chosen values into a field set. On the way out, WriteXmpValues and ExifText turn a
 * row's values into XMP and Exif text. Values travel as lists of strings; where a list is
 * optional, nullopt means the field is absent and an empty list means it is there without content.
 */
#include "core/FieldMapping.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "exif/base/DateTime.h"

namespace kelvane {

namespace {

using zelk::TXMPProperty;
using zelk::TXMPSchema;
using TValues = std::vector<std::string>;

// ------------------------------------------------- the field set's side

std::optional<TValues> TextOf(const std::optional<std::string>& text) {
  // Keeps three states apart: an unset field stays nullopt, an empty text becomes an empty list,
  // and any other text becomes a list of one. Without the middle case a cleared field would look
  // like one holding an empty value.
  if (!text) return std::nullopt;
  return text->empty() ? TValues{} : TValues{*text};
}
// Values after the first are dropped, and an empty list gives an empty text, so a setter built on
// this sets its field in either case.
std::string FirstOf(const TValues& values) { return values.empty() ? std::string() : values.front(); }

// Entries that have only a title add no name. The result can therefore be shorter than the list of
// pairs, and its positions need not be those of the pairs.
std::optional<TValues> BylineNames(const TFieldSet& f) {
  if (!f.Bylines) return std::nullopt;
  TValues names;
  for (const auto& [name, title] : *f.Bylines)
    if (!name.empty()) names.push_back(name);
  return names;
}
// The mirror of BylineNames: entries without a title are skipped, so two by-lines with one title
// between them give a list of one.
std::optional<TValues> BylineTitles(const TFieldSet& f) {
  if (!f.Bylines) return std::nullopt;
  TValues titles;
  for (const auto& [name, title] : *f.Bylines)
    if (!title.empty()) titles.push_back(title);
  return titles;
}
// By-lines and their titles are paired by position, the shorter list padded,
// as the template command pairs the datasets.
void SetBylinePart(TFieldSet& f, const TValues& values, bool titles) {
  // Called once with the names and once with the titles, in either order. The list only grows
  // here, so the second call keeps what the first one stored: two names followed by one title
  // leave the second title empty.
  if (!f.Bylines) f.Bylines.emplace();
  auto& pairs = *f.Bylines;
  if (pairs.size() < values.size()) pairs.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) (titles ? pairs[i].second : pairs[i].first) = values[i];
}

// "YYYY-MM-DD" at the start of an ISO 8601 date; 0 for anything else (a
// year or month alone names no day the form could show).
zelk::TDateTime DateOfIso(const std::string& text) {
  // The length is checked first because the dashes are read by index. Text after the tenth
  // character is ignored, so a full date with a time passes as well.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return 0;
  // These are the eight digit positions of "YYYY-MM-DD". With all of them known to be digits, the
  // std::stoi calls below cannot throw.
  for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
  zelk::TDateTime date = 0;
  if (!zelk::TryEncodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2)),
                           date))
    return 0;
  return date;
}

// Expands to two lambdas, the getter and the setter that end a table row. The getter hands out the
// text as a list of at most one value; the setter keeps the first value of the list it is given.
#define KELVANE_TEXT_FIELD(member)                                                            \
  [](const TFieldSet& f) { return TextOf(f.member); },                                        \
      [](TFieldSet& f, TValues v) { f.member = FirstOf(v); }
// The same pair for members that are optional lists already: the getter passes the unset state
// through, and the setter stores the whole list.
#define KELVANE_LIST_FIELD(member)                                                            \
  [](const TFieldSet& f) { return f.member; }, [](TFieldSet& f, TValues v) { f.member = std::move(v); }
// A whole row for one field of the CreatorContactInfo structure. Its dataset is 0, which the
// functions below take as "IIM cannot hold this", and its property names the field inside the
// structure, not the structure.
#define KELVANE_CONTACT_FIELD(key, label, property, member)                                                     \
  {key, label, 0, "", kXmpIptcCore, property, "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:" property,         \
   xsStructField, 0, "CreatorContactInfo", ecNone, nullptr, -1, KELVANE_TEXT_FIELD(member)}

// The date created with the time created where the set has one: the XMP
// form of IIM's two datasets ("2024-05-17T14:30:00+02:00"). Unset when the
// set leaves both.
std::optional<TValues> DateTimeOf(const TFieldSet& f) {
  if (!f.DateCreated && !f.TimeCreated) return std::nullopt;
  // A time without a date gives an empty list and not the bare time, since the XMP text has to
  // start with a date.
  if (!f.DateCreated || *f.DateCreated == 0) return TValues{};
  std::string text = zelk::DateToISO(*f.DateCreated);
  // A time that IsTimeText does not accept is left out, and the date is still written alone.
  if (f.TimeCreated && IsTimeText(*f.TimeCreated)) {
    text += 'T';
    text += *f.TimeCreated;
  }
  return TValues{text};
}
void SetDateTime(TFieldSet& f, TValues v) {
  // A missing date and one that names no full day both end as 0. The field is set in every case,
  // never left unset.
  f.DateCreated = v.empty() ? 0 : DateOfIso(v.front());
  // The time is whatever follows the first "T". The steps below bring it into the form IsTimeText
  // is asked about, and their order matters because they work at fixed positions.
  const std::size_t t = v.empty() ? std::string::npos : v.front().find('T');
  std::string time = t == std::string::npos ? std::string() : v.front().substr(t + 1);
  // XMP dates may name the zone "Z" or leave out the seconds (ISO 16684-1, the Date type).
  if (!time.empty() && time.back() == 'Z') time.replace(time.size() - 1, 1, "+00:00");
  // Adds seconds where the sixth character is not a colon. "14:30Z" has become "14:30+00:00" by
  // now and turns into "14:30:00+00:00"; a bare "14:30" turns into "14:30:00".
  if (time.size() >= 5 && (time.size() == 5 || time[5] != ':')) time.insert(5, ":00");
  // Cuts fractions of a second but keeps the offset: in "14:30:05.25+02:00" the sign is at index
  // 11, so three characters go from index 8 and "14:30:05+02:00" is left. Without an offset
  // everything from the point on goes.
  if (time.size() > 8 && time[8] == '.') {
    const std::size_t zone = time.find_first_of("+-", 8);
    time.erase(8, zone == std::string::npos ? std::string::npos : zone - 8);
  }
  // A time that still does not fit is stored as an empty text, so a bad time does not cost the
  // date read above.
  f.TimeCreated = IsTimeText(time) ? time : std::string();
}

using enum TXmpShape;
using enum TExifCounterpart;

// The mapping of IPTC Core (IIM 4.2 to XMP) as MWG 2.0 and exiftool's
// iptc2xmp.args give it. Contacts (2:118) have no counterpart in either.
const std::array<TFieldMapping, 27> kMappings = {{
    {"Bylines", "Autor", zelk::iptc2::Byline, "2:80", kXmpDublinCore, "creator", "dc:creator", xsSeq, 0, nullptr,
     ecArtist, "Artist", -1, BylineNames, [](TFieldSet& f, TValues v) { SetBylinePart(f, v, false); }},
    {"BylineTitles", "Titel des Autors", zelk::iptc2::BylineTitle, "2:85", kXmpPhotoshop, "AuthorsPosition",
     "photoshop:AuthorsPosition", xsJoined, 0, nullptr, ecNone, nullptr, 0, BylineTitles,
     [](TFieldSet& f, TValues v) { SetBylinePart(f, v, true); }},
    {"CopyrightNotice", "Copyright", zelk::iptc2::CopyrightNotice, "2:116", kXmpDublinCore, "rights", "dc:rights",
     xsLangAlt, 0, nullptr, ecCopyright, "Copyright", -1, KELVANE_TEXT_FIELD(CopyrightNotice)},
    {"City", "Aufnahmeort", zelk::iptc2::City, "2:90", kXmpPhotoshop, "City", "photoshop:City", xsText, 0, nullptr,
     ecNone, nullptr, -1, KELVANE_TEXT_FIELD(City)},
    {"CountryName", "Land", zelk::iptc2::CountryName, "2:101", kXmpPhotoshop, "Country", "photoshop:Country", xsText,
     0, nullptr, ecNone, nullptr, -1, KELVANE_TEXT_FIELD(CountryName)},
    {"ProvinceOrState", "Provinz oder Bundesland", zelk::iptc2::ProvinceOrState, "2:95", kXmpPhotoshop, "State",
     "photoshop:State", xsText, 0, nullptr, ecNone, nullptr, -1, KELVANE_TEXT_FIELD(ProvinceOrState)},
    {"SubLocation", "Ortsteil", zelk::iptc2::SubLocation, "2:92", kXmpIptcCore, "Location", "Iptc4xmpCore:Location",
     xsText, 0, nullptr, ecNone, nullptr, -1, KELVANE_TEXT_FIELD(SubLocation)},
    {"DateCreated", "Aufnahmedatum", zelk::iptc2::DateCreated, "2:55", kXmpPhotoshop, "DateCreated",
     "photoshop:DateCreated", xsDate, zelk::iptc2::TimeCreated, nullptr, ecNone, nullptr, -1, DateTimeOf,
     SetDateTime},
    {"Source", "Verbreiter des Bildes", zelk::iptc2::Source, "2:115", kXmpPhotoshop, "Source", "photoshop:Source",
     xsText, 0, nullptr, ecNone, nullptr, -1, KELVANE_TEXT_FIELD(Source)},
    {"Credit", "Vermerk bei Publikation", zelk::iptc2::Credit, "2:110", kXmpPhotoshop, "Credit", "photoshop:Credit",
     xsText, 0, nullptr, ecNone, nullptr, -1, KELVANE_TEXT_FIELD(Credit)},
    {"Keywords", "Schlagwörter", zelk::iptc2::Keywords, "2:25", kXmpDublinCore, "subject", "dc:subject", xsBag, 0,
     nullptr, ecNone, nullptr, -1, KELVANE_LIST_FIELD(Keywords)},
    {"Contacts", "Kontakte", zelk::iptc2::Contact, "2:118", {}, nullptr, "", xsNone, 0, nullptr, ecNone, nullptr, -1,
     KELVANE_LIST_FIELD(Contacts)},
    {"Headline", "Titel der Bilder", zelk::iptc2::Headline, "2:105", kXmpPhotoshop, "Headline", "photoshop:Headline",
     xsText, 0, nullptr, ecNone, nullptr, -1, KELVANE_TEXT_FIELD(Headline)},
    {"CaptionOrAbstract", "Beschreibung", zelk::iptc2::CaptionOrAbstract, "2:120", kXmpDublinCore, "description",
     "dc:description", xsLangAlt, 0, nullptr, ecImageDescription, "ImageDescription", -1,
     KELVANE_TEXT_FIELD(CaptionOrAbstract)},
    {"ObjectName", "Objektname", zelk::iptc2::ObjectName, "2:5", kXmpDublinCore, "title", "dc:title", xsLangAlt, 0,
     nullptr, ecNone, nullptr, -1, KELVANE_TEXT_FIELD(ObjectName)},
    {"Instructions", "Anweisungen", zelk::iptc2::SpecialInstructions, "2:40", kXmpPhotoshop, "Instructions",
     "photoshop:Instructions", xsText, 0, nullptr, ecNone, nullptr, -1, KELVANE_TEXT_FIELD(Instructions)},
    {"JobId", "Auftragsnummer", zelk::iptc2::OriginalTransmissionRef, "2:103", kXmpPhotoshop, "TransmissionReference",
     "photoshop:TransmissionReference", xsText, 0, nullptr, ecNone, nullptr, -1, KELVANE_TEXT_FIELD(JobId)},
    {"CountryCode", "Ländercode", zelk::iptc2::CountryCode, "2:100", kXmpIptcCore, "CountryCode",
     "Iptc4xmpCore:CountryCode", xsText, 0, nullptr, ecNone, nullptr, -1, KELVANE_TEXT_FIELD(CountryCode)},
    {"CaptionWriter", "Verfasser der Beschreibung", zelk::iptc2::WriterOrEditor, "2:122", kXmpPhotoshop,
     "CaptionWriter", "photoshop:CaptionWriter", xsText, 0, nullptr, ecNone, nullptr, -1,
     KELVANE_TEXT_FIELD(CaptionWriter)},
    // IPTC Core 1.2, the creator's contact info: a structure of XMP alone.
    KELVANE_CONTACT_FIELD("CreatorEmail", "E-Mail des Urhebers", "CiEmailWork", CreatorEmail),
    KELVANE_CONTACT_FIELD("CreatorPhone", "Telefon des Urhebers", "CiTelWork", CreatorPhone),
    KELVANE_CONTACT_FIELD("CreatorUrl", "Website des Urhebers", "CiUrlWork", CreatorUrl),
    KELVANE_CONTACT_FIELD("CreatorAddress", "Adresse des Urhebers", "CiAdrExtadr", CreatorAddress),
    KELVANE_CONTACT_FIELD("CreatorCity", "Ort des Urhebers", "CiAdrCity", CreatorCity),
    KELVANE_CONTACT_FIELD("CreatorPostalCode", "Postleitzahl des Urhebers", "CiAdrPcode", CreatorPostalCode),
    KELVANE_CONTACT_FIELD("CreatorCountry", "Land des Urhebers", "CiAdrCtry", CreatorCountry),
    {"UsageTerms", "Nutzungsbedingungen", 0, "", kXmpRights, "UsageTerms", "xmpRights:UsageTerms", xsLangAlt, 0,
     nullptr, ecNone, nullptr, -1, KELVANE_TEXT_FIELD(UsageTerms)},
}};

#undef KELVANE_TEXT_FIELD
#undef KELVANE_LIST_FIELD
#undef KELVANE_CONTACT_FIELD

// An empty text counts as no digits, so a missing dataset is not taken for a number.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// IIM 2:55 (CCYYMMDD, 00 for an unknown month or day) with 2:60 (HHMMSS and
// the offset from UTC, +HHMM) as the ISO 8601 text XMP dates are written in.
std::string IsoDateTime(std::string_view date, std::string_view time) {
  // Anything but eight digits gives an empty text, which IimValues reports as no value.
  if (date.size() != 8 || !AllDigits(date)) return {};
  // Appended piece by piece: "T" + a temporary string inserts at the front
  // of the temporary, which GCC 12 at -O3 warns about (-Wrestrict) wrongly.
  std::string text(date.substr(0, 4));
  // The text ends at the first unknown part: "20240000" gives "2024" and "20240500" gives
  // "2024-05". A time is thus only ever added to a complete date.
  if (date.substr(4, 2) == "00") return text;
  text.append("-").append(date.substr(4, 2));
  if (date.substr(6, 2) == "00") return text;
  text.append("-").append(date.substr(6, 2));
  // "143000+0200" adds "T14:30:00+02:00". If the six digits are followed by something other than a
  // sign and four digits, the time is written without an offset.
  if (time.size() >= 6 && AllDigits(time.substr(0, 6))) {
    text.append("T").append(time.substr(0, 2)).append(":").append(time.substr(2, 2)).append(":").append(time.substr(4, 2));
    if (time.size() == 11 && (time[6] == '+' || time[6] == '-') && AllDigits(time.substr(7, 4)))
      text.append(1, time[6]).append(time.substr(7, 2)).append(":").append(time.substr(9, 2));
  }
  return text;
}

// ----------------------------------------------------------- XMP reading

bool IsDefaultLanguage(const std::string& lang) {
  // The size test has to come first: this form of std::equal takes its length from lang alone and
  // would read past the end of "x-default" for a longer text. Case is ignored, so "X-Default"
  // matches too.
  return lang.size() == 9 && std::equal(lang.begin(), lang.end(), "x-default", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// A property's text without changing the document: simple values as they
// are, the x-default item of an alternative (else its first), the items of
// an array joined by ", ".
std::string TextOfProperty(TXMPProperty& property) {
  switch (property.GetKind()) {
    case zelk::vkSimple: return property.ReadValue();
    // A structure has no single text and reads as empty; XmpValues goes to the named field of a
    // structure instead.
    case zelk::vkStructure: return {};
    case zelk::vkAlt: {
      const int count = property.GetSubPropertyCount();
      for (int i = 0; i < count; ++i)
        if (IsDefaultLanguage(property.GetSubProperty(i).GetName())) return property.GetSubProperty(i).ReadValue();
      return count > 0 ? property.GetSubProperty(0).ReadValue() : std::string();
    }
    default: break;
  }
  // Bags and sequences arrive here. Items are read by recursion, so a nested alternative gives its
  // default text. Empty items keep their separator: "a", "" and "b" give "a, , b".
  std::string joined;
  for (int i = 0; i < property.GetSubPropertyCount(); ++i) {
    if (i > 0) joined += ", ";
    joined += TextOfProperty(property.GetSubProperty(i));
  }
  return joined;
}

// Only bags and sequences give several values, with empty items dropped. Every other kind goes
// through TextOfProperty and gives one value or none, so an alternative with three languages
// counts as one.
TValues ItemsOfProperty(TXMPProperty& property) {
  const zelk::TXMPValueKind kind = property.GetKind();
  if (kind == zelk::vkBag || kind == zelk::vkSeq) {
    TValues items;
    for (int i = 0; i < property.GetSubPropertyCount(); ++i) {
      std::string item = TextOfProperty(property.GetSubProperty(i));
      if (!item.empty()) items.push_back(std::move(item));
    }
    return items;
  }
  std::string text = TextOfProperty(property);
  return text.empty() ? TValues{} : TValues{std::move(text)};
}

// Finds only properties written as elements. Those written as attributes need
// packet.FindAttributeProperty, which is why the callers ask for both.
TXMPProperty* FindElementProperty(zelk::TXMPPacket& packet, std::string_view uri, const std::string& name) {
  TXMPSchema* schema;
  TXMPProperty* property;
  if (!packet.FindSchema(uri, schema) || !schema->FindProperty(name, property)) return nullptr;
  return property;
}

// Undoes Joined where that is unambiguous: only if the parts number exactly count. "Reporter,
// Editor" gives two titles for two names, but stays one title for one name or three, where the
// comma may belong to the title itself.
TValues SplitJoined(const std::string& text, std::size_t count) {
  if (text.empty()) return {};
  if (count > 1) {
    TValues parts;
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = text.find(", ", from);
      parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + 2;
    }
    if (parts.size() == count) return parts;
  }
  return {text};
}

// ----------------------------------------------------------- XMP writing

void WriteSimple(TXMPProperty& property, const std::string& text) {
  property.SetKind(zelk::vkSimple);
  property.WriteValue(text);
}

// The x-default item gets the text, and so does every language item that
// held the old x-default text (as Adobe's XMP toolkit sets a localized
// text); items in other languages with their own texts stay.
void WriteLangAlt(TXMPProperty& property, const std::string& text) {
  if (property.GetKind() != zelk::vkAlt) property.SetKind(zelk::vkAlt);
  // Has to be read before the loop, which overwrites the x-default item. With "Hafen" as x-default
  // and "de" and "Harbour" as "en", writing "Kai" changes the first two and leaves "en" alone.
  const std::string old = TextOfProperty(property);
  bool hasDefault = false;
  for (int i = 0; i < property.GetSubPropertyCount(); ++i) {
    TXMPProperty& item = property.GetSubProperty(i);
    const bool isDefault = IsDefaultLanguage(item.GetName());
    hasDefault |= isDefault;
    if (isDefault || (!old.empty() && item.ReadValue() == old)) WriteSimple(item, text);
  }
  // Without an x-default item, old was the first item's text, so that item has been updated too.
  // The new default is added beside it.
  if (!hasDefault) WriteSimple(property.AddSubProperty("x-default"), text);
}

// The property pointer is passed by reference because a structure or alternative is removed and
// added afresh, and the caller's pointer has to follow to the new one.
void WriteArray(TXMPSchema& schema, TXMPProperty*& property, const std::string& name, zelk::TXMPValueKind kind,
                const TValues& values) {
  const zelk::TXMPValueKind current = property->GetKind();
  if (current == zelk::vkStructure || current == zelk::vkAlt) {
    schema.RemoveProperty(name);
    property = &schema.AddProperty(name);
  }
  property->SetKind(kind);
  // The count is set before the items are written, so that each index below exists and surplus
  // items of a longer old list do not remain.
  property->SetSubPropertyCount(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) WriteSimple(property->GetSubProperty(static_cast<int>(i)), values[i]);
}

std::string Joined(const TValues& values) {
  std::string text;
  for (const std::string& value : values) text += (text.empty() ? "" : ", ") + value;
  return text;
}

}  // namespace

// The order of the rows is part of the contract: Partner is an index into this table, and
// BylineTitles names row 0, Bylines. A row put in front of Bylines would need that index changed.
std::span<const TFieldMapping> FieldMappings() { return kMappings; }

// Only Dublin Core rows have aliases; others get an empty span. The arrays are static because the
// returned span merely points at them.
std::span<const TXmpAlias> XmpAliases(const TFieldMapping& row) {
  static constexpr std::string_view xmp = "http://ns.adobe.com/xap/1.0/", pdf = "http://ns.adobe.com/pdf/1.3/",
                                    tiff = "http://ns.adobe.com/tiff/1.0/";
  static const TXmpAlias creator[] = {{xmp, "Author"}, {xmp, "Authors"}, {pdf, "Author"},
                                      {kXmpPhotoshop.URI, "Author"}, {tiff, "Artist"}};
  static const TXmpAlias description[] = {{xmp, "Description"}, {pdf, "Subject"}, {kXmpPhotoshop.URI, "Caption"},
                                          {tiff, "ImageDescription"}};
  static const TXmpAlias rights[] = {{kXmpRights.URI, "Copyright"}, {kXmpPhotoshop.URI, "Copyright"},
                                     {tiff, "Copyright"}};
  static const TXmpAlias subject[] = {{xmp, "Keywords"}, {kXmpPhotoshop.URI, "Keywords"}};
  // The null test keeps a row without a property from reaching the string_view below, which must
  // not be built from a null pointer.
  if (row.Namespace.URI != kXmpDublinCore.URI || row.Property == nullptr) return {};
  const std::string_view name = row.Property;
  if (name == "creator") return creator;
  if (name == "description") return description;
  if (name == "rights") return rights;
  if (name == "subject") return subject;
  return {};
}

// Meant for datasets other than 0, as several XMP-only rows share that value. The time created has
// no row of its own but belongs to the DateCreated row, so asking for it throws.
const TFieldMapping& FieldMappingOf(zelk::TIPTCTagID dataset) {
  for (const TFieldMapping& row : kMappings)
    if (row.Dataset == dataset) return row;
  throw std::out_of_range("no field maps that dataset");
}

std::vector<std::string> IimValues(const TFieldMapping& row, const zelk::TIPTCData& data, const TIptcCharset& charset) {
  if (row.Dataset == 0) return {};
  const zelk::TIPTCSection& application = data.Sections(2);
  // The date row joins two datasets into one text. They need no charset decoding, because
  // IsoDateTime lets through only digits and the sign of the offset.
  if (row.Shape == xsDate) {
    const std::string text =
        IsoDateTime(application.GetStringValue(row.Dataset), application.GetStringValue(row.TimeDataset));
    return text.empty() ? TValues{} : TValues{text};
  }
  TValues values;
  for (const std::string& raw : application.GetRepeatableValue(row.Dataset)) {
    std::string text = charset.Decode(raw);
    if (!text.empty()) values.push_back(std::move(text));
  }
  // Datasets that are not repeatable count once, as the getters read them.
  if (values.size() > 1 && (row.Shape == xsText || row.Shape == xsLangAlt || row.Shape == xsStructField))
    values.resize(1);
  return values;
}

std::optional<std::vector<std::string>> XmpValues(const TFieldMapping& row, zelk::TXMPPacket& packet,
                                                  std::size_t partnerCount) {
  // This return also protects the next line: a row of shape xsNone has a null property, from which
  // no std::string may be built.
  if (row.Shape == xsNone || !packet.HasDocument()) return std::nullopt;
  const std::string name = row.Shape == xsStructField ? row.Struct : row.Property;
  std::string text;
  TValues items;
  // The element form is tried first and the attribute form only when there is none. Contact fields
  // are looked for only inside their structure element.
  if (TXMPProperty* property = FindElementProperty(packet, row.Namespace.URI, name)) {
    if (row.Shape == xsStructField) {
      TXMPProperty* field;
      if (property->GetKind() != zelk::vkStructure || !property->FindSubProperty(row.Property, field))
        return std::nullopt;
      items = ItemsOfProperty(*field);
    } else {
      items = ItemsOfProperty(*property);
    }
  } else if (row.Shape != xsStructField && packet.FindAttributeProperty(row.Namespace.URI, name, text)) {
    if (!text.empty()) items.push_back(text);
  } else {
    return std::nullopt;
  }
  switch (row.Shape) {
    case xsBag:
    case xsSeq: return items;
    case xsJoined:
      // partnerCount is the number of by-lines, needed to decide whether one joined text stands
      // for several titles. A property held as an array has separate items already and is not
      // split.
      if (items.size() == 1) return SplitJoined(items.front(), partnerCount);
      return items;
    default: break;
  }
  // A scalar held as an array (written so by some programs) reads as its
  // items joined, as exiftool reads it.
  return items.empty() ? TValues{} : TValues{Joined(items)};
}

// Returns whether the packet was changed, so unchanged values must leave by one of the early
// returns. An empty list removes the property.
bool WriteXmpValues(const TFieldMapping& row, zelk::TXMPPacket& packet, const std::vector<std::string>& values) {
  if (row.Shape == xsNone) return false;
  // The number of new values serves as the partner count, so a joined text is split the way the
  // new list would be and the comparison below is like with like.
  const std::optional<TValues> current = XmpValues(row, packet, row.Shape == xsJoined ? values.size() : 0);
  const bool isList = row.Shape == xsBag || row.Shape == xsSeq;
  if (current && *current == values) {
    // The same values; a list must be the same kind of array too.
    TXMPProperty* property = FindElementProperty(packet, row.Namespace.URI, row.Property);
    const zelk::TXMPValueKind wanted = row.Shape == xsBag ? zelk::vkBag : zelk::vkSeq;
    // A list of equal values still goes on to be rewritten if it sits in the wrong kind of array,
    // for example creators in a bag where the row wants a sequence.
    if (!isList || !property || property->GetKind() == wanted) return false;
  }
  if (!current && values.empty()) return false;

  if (row.Shape == xsStructField) {
    TXMPSchema& schema = packet.FindOrAddSchema(row.Namespace.URI, row.Namespace.Prefix);
    TXMPProperty* structure;
    if (!schema.FindProperty(row.Struct, structure)) {
      if (values.empty()) return false;
      structure = &schema.AddProperty(row.Struct);
    }
    // Whatever else stood under the structure's name is turned into a structure first, as fields
    // can only be looked up or added in one.
    if (structure->GetKind() != zelk::vkStructure) structure->SetKind(zelk::vkStructure);
    if (values.empty()) {
      structure->RemoveSubProperty(row.Property);
      // A structure left without fields goes with its last one.
      if (structure->GetSubPropertyCount() == 0) schema.RemoveProperty(row.Struct);
    } else {
      TXMPProperty* field;
      if (!structure->FindSubProperty(row.Property, field)) field = &structure->AddSubProperty(row.Property);
      WriteSimple(*field, values.front());
    }
    return true;
  }

  const std::string name = row.Property;
  if (values.empty()) return packet.RemoveProperty(row.Namespace.URI, name);
  // values is not empty from here on, so front() is valid. Only titles are joined into one text;
  // the other single-valued shapes take the first value.
  const std::string scalar = row.Shape == xsJoined ? Joined(values) : values.front();
  std::string attribute;
  if (!isList && packet.FindAttributeProperty(row.Namespace.URI, name, attribute) &&
      !FindElementProperty(packet, row.Namespace.URI, name)) {
    // Written as an attribute: it stays one.
    packet.SetAttributeProperty(row.Namespace.URI, name, scalar);
    return true;
  }
  TXMPSchema& schema = packet.FindOrAddSchema(row.Namespace.URI, row.Namespace.Prefix);
  TXMPProperty* property;
  if (!schema.FindProperty(name, property)) property = &schema.AddProperty(name);
  // Text, date and joined titles share the default branch. There a structure is replaced by a new
  // property before the text is written, as WriteArray does for lists.
  switch (row.Shape) {
    case xsLangAlt: WriteLangAlt(*property, scalar); break;
    case xsBag: WriteArray(schema, property, name, zelk::vkBag, values); break;
    case xsSeq: WriteArray(schema, property, name, zelk::vkSeq, values); break;
    default:
      if (property->GetKind() == zelk::vkStructure) {
        schema.RemoveProperty(name);
        property = &schema.AddProperty(name);
      }
      WriteSimple(*property, scalar);
      break;
  }
  return true;
}

// Only the artist text holds several values; the other Exif counterparts take the first value, or
// an empty text when there is none.
std::string ExifText(const TFieldMapping& row, const std::vector<std::string>& values) {
  if (row.Exif != ecArtist) return values.empty() ? std::string() : values.front();
  // MWG 2.0, "Creator": several creators in the one Exif text, separated by
  // "; ", a name holding ";" or starting with a quote put in quotes (its
  // quotes doubled).
  std::string text;
  for (const std::string& name : values) {
    if (!text.empty()) text += "; ";
    // Names without a semicolon and without a leading quote go in unchanged, even with quotes
    // further in. The names A and B;C give A; "B;C", so the semicolon inside the quotes is not
    // taken for a separator.
    if (name.find(';') == std::string::npos && (name.empty() || name.front() != '"')) {
      text += name;
      continue;
    }
    text += '"';
    for (const char c : name) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    text += '"';
  }
  return text;
}

// The switch has no default, so a compiler can warn when an enumerator is added without a key. The
// empty text after it is for values outside the enumeration.
const char* SyncKey(TIptcSync sync) {
  switch (sync) {
    case TIptcSync::syNoIptc: return "noIptc";
    case TIptcSync::syInStep: return "inStep";
    case TIptcSync::syOutOfStep: return "outOfStep";
    case TIptcSync::syNoDigest: return "noDigest";
  }
  return "";
}

std::vector<TReconciledValue> Reconcile(const zelk::TIPTCData& data, TIptcSync sync, zelk::TXMPPacket* packet) {
  const TIptcCharset charset = TIptcCharset::Of(data);
  std::vector<TReconciledValue> out;
  out.reserve(kMappings.size());
  // Holds how many XMP values each row gave. The titles row reads its partner's count from here,
  // so a partner has to stand earlier in the table than the row that names it.
  std::vector<std::size_t> xmpCounts(kMappings.size(), 0);
  for (std::size_t i = 0; i < kMappings.size(); ++i) {
    const TFieldMapping& row = kMappings[i];
    TValues iim = sync == TIptcSync::syNoIptc ? TValues{} : IimValues(row, data, charset);
    const std::size_t partner = row.Partner >= 0 ? xmpCounts[static_cast<std::size_t>(row.Partner)] : 0;
    // Without a packet every row behaves as if its XMP property were absent, and IIM alone
    // decides.
    std::optional<TValues> xmp = packet ? XmpValues(row, *packet, partner) : std::nullopt;
    if (xmp) xmpCounts[i] = xmp->size();
    const auto fromIim = [&] {
      // The entry points at its row in the static table, so it stays valid after this function
      // returns. An empty list is reported as coming from no source.
      out.push_back({&row, iim, iim.empty() ? TValueSource::vsNone : TValueSource::vsIptc});
    };
    if (!xmp) {
      fromIim();
      continue;
    }
    // A field IIM cannot hold is read from XMP, whatever the digest says.
    if (row.Dataset == 0 || sync == TIptcSync::syNoIptc || sync == TIptcSync::syInStep ||
        (sync == TIptcSync::syNoDigest && iim.empty())) {
      // XMP wins here even when its list is empty. Out of step, IIM wins even when empty, so a
      // field deleted there does not come back from the XMP; without a digest, IIM wins only if it
      // has a value.
      out.push_back({&row, *xmp, xmp->empty() ? TValueSource::vsNone : TValueSource::vsXmp});
      continue;
    }
    // IIM, except where a text cut at its dataset's limit is the start of
    // the XMP text (MWG: the XMP holds the whole value).
    const zelk::TIPTCDatasetInfo* info = row.Dataset ? zelk::FindIPTCDataset(2, row.Dataset) : nullptr;
    bool recovered = false;
    // Items are compared by position, which makes sense only for lists of equal length. With
    // different counts IIM is taken as it is.
    if (info != nullptr && !iim.empty() && iim.size() == xmp->size()) {
      for (std::size_t k = 0; k < iim.size(); ++k) {
        const std::string& cut = iim[k];
        const std::string& whole = (*xmp)[k];
        // With a limit of 32 bytes, a 32-byte text gives way to a 40-byte XMP text starting with
        // the same 32 bytes. A 20-byte text cannot have been cut and stays, even if the XMP text
        // goes on after it.
        if (cut.size() >= info->MaxBytes && whole.size() > cut.size() && whole.compare(0, cut.size(), cut) == 0) {
          iim[k] = whole;
          recovered = true;
        }
      }
    }
    // One recovered item marks the whole row as coming from XMP, although other items of the list
    // may still be those of IIM.
    out.push_back({&row, iim, recovered ? TValueSource::vsXmp : iim.empty() ? TValueSource::vsNone : TValueSource::vsIptc});
  }
  return out;
}

TFieldSet FieldSetOf(const std::vector<TReconciledValue>& values) {
  // Starts from the cleared set, so fields without an entry in values end up cleared. The by-lines
  // are emptied as well, because SetBylinePart only grows the list and would keep entries already
  // in it.
  TFieldSet fields = TFieldSet::Cleared();
  fields.Bylines->clear();
  for (const TReconciledValue& value : values)
    if (value.Row->Set) value.Row->Set(fields, value.Values);
  return fields;
}

}  // namespace kelvane
