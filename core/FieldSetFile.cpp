/*
 * Saves the tagging fields with their ticks as an XMP text and reads them back, and looks fields
 * up by name. A key string leads through VisitField to the member it stands for, so ticking,
 * clearing and testing a field share one dispatch. Writing puts the mapped values into the packet
 * first and Kelvane's own properties after them; reading goes the same way, so that the own
 * properties can refine what the mapping gave. A field is ticked when its optional holds a value,
 * but a file keeps ticks apart from values, and AppliedFields joins the two again.
 */
#include "core/FieldSetFile.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include "core/FieldMapping.h"
#include "core/Sidecar.h"
#include "exif/writer/SafeFile.h"
#include "exif/xmp/XMPUtils.h"
#include "fs/TextFiles.h"

namespace kelvane {

namespace {

using TValues = std::vector<std::string>;

// The order here is the order of FieldKeys and AppliedKeys. Each Key must also be known to
// TextField or VisitField, or ticking and clearing the field does nothing. Keys are stored in
// saved files as the ticks, so renaming one loses that tick in files already written.
const TFieldKey kFieldKeys[] = {
    {"Bylines", "byline", "Autor"},
    {"CopyrightNotice", "copyright", "Copyright"},
    {"City", "city", "Aufnahmeort"},
    {"CountryName", "country", "Land"},
    {"ProvinceOrState", "state", "Provinz oder Bundesland"},
    {"SubLocation", "sublocation", "Ortsteil"},
    {"DateCreated", "date", "Aufnahmedatum"},
    {"Source", "source", "Verbreiter des Bildes"},
    {"Credit", "credit", "Vermerk bei Publikation"},
    {"Keywords", "keyword", "Schlagwörter"},
    {"Contacts", "contact", "Kontakte"},
    {"Headline", "headline", "Titel der Bilder"},
    {"CaptionOrAbstract", "caption", "Beschreibung"},
    {"ObjectName", "object-name", "Objektname"},
    {"Instructions", "instructions", "Anweisungen"},
    {"JobId", "job-id", "Auftragsnummer"},
    {"CountryCode", "country-code", "Ländercode"},
    {"CaptionWriter", "caption-writer", "Verfasser der Beschreibung"},
    {"TimeCreated", "time", "Aufnahmezeit"},
    {"CreatorEmail", "creator-email", "E-Mail des Urhebers"},
    {"CreatorPhone", "creator-phone", "Telefon des Urhebers"},
    {"CreatorUrl", "creator-url", "Website des Urhebers"},
    {"CreatorAddress", "creator-address", "Adresse des Urhebers"},
    {"CreatorCity", "creator-city", "Ort des Urhebers"},
    {"CreatorPostalCode", "creator-postal-code", "Postleitzahl des Urhebers"},
    {"CreatorCountry", "creator-country", "Land des Urhebers"},
    {"UsageTerms", "usage-terms", "Nutzungsbedingungen"},
};

// The text fields of the set by key.
std::optional<std::string>* TextField(TFieldSet& f, std::string_view key) {
  struct TText {
    std::string_view Key;
    std::optional<std::string> TFieldSet::*Member;
  };
  static constexpr TText texts[] = {
      {"CopyrightNotice", &TFieldSet::CopyrightNotice}, {"City", &TFieldSet::City},
      {"CountryName", &TFieldSet::CountryName},         {"ProvinceOrState", &TFieldSet::ProvinceOrState},
      {"SubLocation", &TFieldSet::SubLocation},         {"Source", &TFieldSet::Source},
      {"Credit", &TFieldSet::Credit},                   {"Headline", &TFieldSet::Headline},
      {"CaptionOrAbstract", &TFieldSet::CaptionOrAbstract}, {"ObjectName", &TFieldSet::ObjectName},
      {"Instructions", &TFieldSet::Instructions},       {"JobId", &TFieldSet::JobId},
      {"CountryCode", &TFieldSet::CountryCode},         {"CaptionWriter", &TFieldSet::CaptionWriter},
      {"TimeCreated", &TFieldSet::TimeCreated},         {"CreatorEmail", &TFieldSet::CreatorEmail},
      {"CreatorPhone", &TFieldSet::CreatorPhone},       {"CreatorUrl", &TFieldSet::CreatorUrl},
      {"CreatorAddress", &TFieldSet::CreatorAddress},   {"CreatorCity", &TFieldSet::CreatorCity},
      {"CreatorPostalCode", &TFieldSet::CreatorPostalCode}, {"CreatorCountry", &TFieldSet::CreatorCountry},
      {"UsageTerms", &TFieldSet::UsageTerms},
  };
  // The comparison is exact, case included: "City" finds its member, "city" does not.
  for (const TText& t : texts)
    if (t.Key == key) return &(f.*t.Member);
  // Null tells VisitField to go on with the keys that hold no plain text.
  return nullptr;
}

// Calls one of the visitors with the field's member: text, list, by-lines or date.
bool VisitField(TFieldSet& f, std::string_view key, const std::function<void(std::optional<std::string>&)>& text,
                const std::function<void(std::optional<TValues>&)>& list,
                const std::function<void(std::optional<std::vector<std::pair<std::string, std::string>>>&)>& bylines,
                const std::function<void(std::optional<zelk::TDateTime>&)>& date) {
  // The comma runs the visitor and then returns true. Exactly one visitor runs for a known key.
  if (std::optional<std::string>* t = TextField(f, key)) return text(*t), true;
  if (key == "Keywords") return list(f.Keywords), true;
  if (key == "Contacts") return list(f.Contacts), true;
  if (key == "Bylines") return bylines(f.Bylines), true;
  if (key == "DateCreated") return date(f.DateCreated), true;
  // For an unknown key no visitor has run, so the callers leave the set as it was.
  return false;
}

// ------------------------------------------------ Kelvane's own properties

void WriteOwnText(zelk::TXMPSchema& schema, const std::string& name, const std::string& value) {
  schema.AddProperty(name).WriteValue(value);
}

// The caller chooses the kind: a bag for the ticks, whose order means nothing, a sequence where
// the position of an item counts.
void WriteOwnArray(zelk::TXMPSchema& schema, const std::string& name, zelk::TXMPValueKind kind, const TValues& values) {
  zelk::TXMPProperty& property = schema.AddProperty(name);
  property.SetKind(kind);
  property.SetSubPropertyCount(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) property.GetSubProperty(static_cast<int>(i)).WriteValue(values[i]);
}

// A simple XMP property may stand as an element or as an attribute of its description. The element
// is tried first, then the attribute, which is looked up in the packet and so needs no schema.
std::optional<std::string> ReadOwnText(zelk::TXMPPacket& packet, zelk::TXMPSchema* schema, const std::string& name) {
  zelk::TXMPProperty* property;
  if (schema && schema->FindProperty(name, property)) return property->ReadValue();
  std::string value;
  if (packet.FindAttributeProperty(kKelvaneNamespace, name, value)) return value;
  return std::nullopt;
}

// The items as written, empty ones included (a title left empty keeps its place).
std::optional<TValues> ReadOwnArray(zelk::TXMPSchema* schema, const std::string& name) {
  // Nullopt means the property is missing, which differs from an empty list: for Applied, missing
  // makes every field with a value count as ticked, empty means that none is.
  zelk::TXMPProperty* property;
  if (!schema || !schema->FindProperty(name, property)) return std::nullopt;
  TValues values;
  const zelk::TXMPValueKind kind = property->GetKind();
  // A property that is no bag or sequence is taken as a single item, and an empty one as an empty
  // list.
  if (kind != zelk::vkBag && kind != zelk::vkSeq) {
    const std::string value = property->ReadValue();
    if (!value.empty()) values.push_back(value);
    return values;
  }
  for (int i = 0; i < property->GetSubPropertyCount(); ++i) values.push_back(property->GetSubProperty(i).ReadValue());
  return values;
}

}  // namespace

std::span<const TFieldKey> FieldKeys() { return kFieldKeys; }

// Takes either name, so "City" and "city" give the same entry; the German label does not match.
// The pointer goes into the static table and stays valid; it is null for an unknown name.
const TFieldKey* FindFieldKey(std::string_view name) {
  for (const TFieldKey& key : kFieldKeys)
    if (name == key.Key || name == key.Option) return &key;
  return nullptr;
}

// Stays false for a key that VisitField does not know.
bool FieldApplied(const TFieldSet& fields, std::string_view key) {
  bool applied = false;
  TFieldSet& f = const_cast<TFieldSet&>(fields);  // only read by the visitors
  VisitField(
      f, key, [&](auto& v) { applied = v.has_value(); }, [&](auto& v) { applied = v.has_value(); },
      [&](auto& v) { applied = v.has_value(); }, [&](auto& v) { applied = v.has_value(); });
  return applied;
}

void SetFieldApplied(TFieldSet& fields, std::string_view key, bool applied) {
  // One generic lambda serves texts, lists and by-lines, as emplace without arguments gives each
  // its empty value.
  const auto tick = [applied](auto& v) {
    if (!applied) v.reset();
    else if (!v) v.emplace();
  };
  // A ticked date without a date is the date field's "no date": 0.
  VisitField(fields, key, tick, tick, tick, [applied](auto& v) {
    if (!applied) v.reset();
    else if (!v) v = 0;
  });
}

// The field ends up set even if it was unset before, so clearing also ticks it.
void ClearField(TFieldSet& fields, std::string_view key) {
  VisitField(
      fields, key, [](auto& v) { v = std::string(); }, [](auto& v) { v = TValues{}; },
      [](auto& v) { v.emplace(); }, [](auto& v) { v = 0; });
}

std::vector<std::string> AppliedKeys(const TFieldSet& fields) {
  std::vector<std::string> applied;
  for (const TFieldKey& key : kFieldKeys)
    if (FieldApplied(fields, key.Key)) applied.push_back(key.Key);
  return applied;
}

std::string FieldSetXmp(const TFieldSet& fields) { return FieldSetXmp(fields, AppliedKeys(fields)); }

// applied is written as given and not checked against the values. A ticked field with no values
// leaves no property, only its key in Applied; on loading, AppliedFields turns that key back into
// an empty value, which removes the item from the image.
std::string FieldSetXmp(const TFieldSet& fields, const std::vector<std::string>& applied) {
  zelk::TXMPPacket packet;
  packet.SetUpdatePolicy(zelk::upAlwaysWrite);
  packet.EnsureDocument();
  for (const TFieldMapping& row : FieldMappings()) {
    if (row.Shape == TXmpShape::xsNone) continue;
    const std::optional<TValues> values = row.Get(fields);
    if (values && !values->empty()) WriteXmpValues(row, packet, *values);
  }
  zelk::TXMPSchema& own = packet.FindOrAddSchema(kKelvaneNamespace, kKelvanePrefix);
  WriteOwnArray(own, "Applied", zelk::vkBag, applied);
  // The reader tests for "add" alone, so a missing or different word means replace.
  WriteOwnText(own, "KeywordMode", fields.AddKeywords ? "add" : "replace");
  WriteOwnText(own, "ContactMode", fields.AddContacts ? "add" : "replace");
  WriteOwnText(own, "DateFromExif", fields.DateFromExif ? "True" : "False");
  // What IPTC Core has no property for, or holds in another form: the
  // contacts, the title of every by-line in its place (photoshop:
  // AuthorsPosition joins them), the time created without a date.
  if (fields.Contacts && !fields.Contacts->empty()) WriteOwnArray(own, "Contacts", zelk::vkSeq, *fields.Contacts);
  if (fields.Bylines && !fields.Bylines->empty()) {
    TValues titles;
    // Empty titles are written too, as the position ties a title to its name: the by-lines (A,
    // none) and (B, Editor) give the items "" and "Editor".
    for (const auto& [name, title] : *fields.Bylines) titles.push_back(title);
    WriteOwnArray(own, "BylineTitles", zelk::vkSeq, titles);
  }
  if (fields.TimeCreated && !fields.TimeCreated->empty()) WriteOwnText(own, "TimeCreated", *fields.TimeCreated);
  return FormatPacketText(packet.XMLText());
}

bool TFieldSetFile::IsApplied(std::string_view key) const {
  if (!Applied) return FieldApplied(Values, key);
  return std::find(Applied->begin(), Applied->end(), key) != Applied->end();
}

// Works on a copy, so the values of unticked fields stay in Values. The add modes and DateFromExif
// have no key and pass through unchanged.
TFieldSet TFieldSetFile::AppliedFields() const {
  TFieldSet fields = Values;
  for (const TFieldKey& key : kFieldKeys) SetFieldApplied(fields, key.Key, IsApplied(key.Key));
  return fields;
}

TFieldSetFile ReadFieldSetXmp(const std::string& text) {
  zelk::TXMPPacket packet;
  zelk::TUserMemoryStream stream(text.data(), static_cast<std::int64_t>(text.size()));
  packet.LoadFromStream(stream);
  TFieldSet fields;
  std::vector<std::size_t> counts;
  for (const TFieldMapping& row : FieldMappings()) {
    // Partner is the index of another row, whose number of values is handed to XmpValues. That row
    // must come earlier in the mapping, since counts holds only the rows already read.
    const std::size_t partner = row.Partner >= 0 ? counts[static_cast<std::size_t>(row.Partner)] : 0;
    std::optional<TValues> values = row.Shape == TXmpShape::xsNone ? std::nullopt : XmpValues(row, packet, partner);
    // Every row adds a count, 0 for one without a property or values, before any skip below.
    // Otherwise the indexes in counts would no longer match the rows.
    counts.push_back(values ? values->size() : 0);
    if (!values || !row.Set) continue;
    row.Set(fields, std::move(*values));
    // A date without time leaves the time as the pictures have it.
    if (row.Dataset == zelk::iptc2::DateCreated && fields.TimeCreated && fields.TimeCreated->empty())
      fields.TimeCreated.reset();
  }
  zelk::TXMPSchema* own = nullptr;
  // With a null schema the lists below read as missing, while the single texts can still be found
  // as attributes.
  if (!packet.FindSchema(kKelvaneNamespace, own)) own = nullptr;
  const std::optional<TValues> applied = ReadOwnArray(own, "Applied");
  if (const std::optional<TValues> titles = ReadOwnArray(own, "BylineTitles"); titles && fields.Bylines) {
    // The titles of Kelvane's own list replace those from the mapping. With the name A and the
    // titles "" and "Editor", the list grows to (A, "") and ("", Editor); a by-line beyond the
    // last title gets an empty one.
    if (fields.Bylines->size() < titles->size()) fields.Bylines->resize(titles->size());
    for (std::size_t i = 0; i < fields.Bylines->size(); ++i)
      (*fields.Bylines)[i].second = i < titles->size() ? (*titles)[i] : std::string();
  }
  if (std::optional<TValues> contacts = ReadOwnArray(own, "Contacts")) fields.Contacts = std::move(*contacts);
  // A text that is no time is ignored, and the time from the mapping, if there is one, remains.
  if (std::optional<std::string> time = ReadOwnText(packet, own, "TimeCreated"); time && IsTimeText(*time))
    fields.TimeCreated = *time;
  fields.AddKeywords = ReadOwnText(packet, own, "KeywordMode").value_or("") == "add";
  fields.AddContacts = ReadOwnText(packet, own, "ContactMode").value_or("") == "add";
  fields.DateFromExif = ReadOwnText(packet, own, "DateFromExif").value_or("") == "True";
  return {std::move(fields), applied};
}

TFieldSetFile LoadFieldSetFile(const std::string& fileName) {
  // A field set is a few kilobytes; a file far larger is no field set, and is
  // not read into memory.
  constexpr std::uintmax_t kMaxSize = 16u << 20;
  // With the error code file_size does not throw, so a missing file, one over 16777216 bytes and a
  // failed read all end in the same message.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(fileName, ec);
  std::string text;
  if (ec || size > kMaxSize || !ReadWholeFile(fileName, text))
    throw zelk::Exception(zelk::Format("Die Feldsatz-Datei %s kann nicht gelesen werden", fileName.c_str()));
  // Only the error for a text that is no packet is reworded with the file's name; other exceptions
  // pass through as they are.
  try {
    return ReadFieldSetXmp(text);
  } catch (const zelk::EInvalidXMPPacket&) {
    throw zelk::Exception(zelk::Format("Die Datei %s enthält keinen Feldsatz (kein XMP-Paket)", fileName.c_str()));
  }
}

void SaveFieldSetFile(const std::string& fileName, const TFieldSet& values, const std::vector<std::string>& applied) {
  // The whole text is built before the file is touched, so an error while building it leaves an
  // existing file as it was.
  zelk::SaveFileSafely(fileName, FieldSetXmp(values, applied));
}

}  // namespace kelvane
