/*
 * Checks field sets and moves them in and out of an image's IIM record. Each field is an optional,
 * and an unset one leaves its dataset as it is, while a set but empty one is still written. Texts
 * in a field set are UTF-8: ReadFieldSet decodes them from the image's declared charset, and
 * ApplyFieldSet changes that declaration when told that the new texts need it. HasNonAscii gives
 * the answer for that flag, and OverlongFields compares lengths with the dataset limits without
 * changing anything. FieldValues turns a field set into labelled texts for display.
 */
#include "core/FieldSet.h"

#include <algorithm>

#include "core/IptcCharset.h"
#include "exif/base/DateTime.h"

namespace kelvane {

namespace {

// An unset field counts as ASCII, since it writes no text that could need another charset.
bool AnyNonAscii(const std::optional<std::string>& text) { return text && !IsAscii(*text); }

bool AnyNonAscii(const std::optional<std::vector<std::string>>& list) {
  if (!list) return false;
  for (const auto& text : *list)
    if (!IsAscii(text)) return true;
  return false;
}

// Works on its own copy of the list, so the caller's raw bytes stay as they were. The count and
// order are kept, which the pairing of by-lines with titles relies on.
std::vector<std::string> Decoded(std::vector<std::string> texts, const TIptcCharset& charset) {
  for (auto& text : texts) text = charset.Decode(text);
  return texts;
}

// IIM 4.2 wants the record version first in the application record; a
// record that other programs wrote without it gets it.
void AddRecordVersion(zelk::TIPTCData& data) {
  zelk::TIPTCSection& application = data.Sections(2);
  // An empty record stays empty: a version is added only where there are datasets for it to
  // describe, and one already present is never replaced.
  if (application.Count() == 0 || application.Find(zelk::iptc2::RecordVersion) != nullptr) return;
  // The version is a two-byte number with the high byte first, hence the leading 0.
  const std::uint8_t version[2] = {0, zelk::kIPTCApplicationRecordVersion};
  application.Insert(0, zelk::iptc2::RecordVersion).UpdateData(2, version);
}

}  // namespace

// Sets every field to its empty value, which differs from a default field set, where everything is
// unset. Applying this one therefore writes to all the fields instead of to none.
TFieldSet TFieldSet::Cleared() {
  TFieldSet f;
  f.Bylines.emplace();
  f.CopyrightNotice = f.City = f.CountryName = f.ProvinceOrState = f.SubLocation = "";
  f.Source = f.Credit = f.Headline = f.CaptionOrAbstract = "";
  f.Keywords.emplace();
  f.Contacts.emplace();
  // 0 stands for no date, and FieldValues leaves it out likewise.
  f.DateCreated = 0;
  return f;
}

// Looks at names and titles of the by-lines and at all other texts. The date is left out because
// it is held as a number.
bool TFieldSet::HasNonAscii() const {
  if (Bylines) {
    for (const auto& [name, title] : *Bylines)
      if (!IsAscii(name) || !IsAscii(title)) return true;
  }
  return AnyNonAscii(CopyrightNotice) || AnyNonAscii(City) || AnyNonAscii(CountryName) ||
         AnyNonAscii(ProvinceOrState) || AnyNonAscii(SubLocation) || AnyNonAscii(Source) || AnyNonAscii(Credit) ||
         AnyNonAscii(Keywords) || AnyNonAscii(Contacts) || AnyNonAscii(Headline) || AnyNonAscii(CaptionOrAbstract);
}

// Needs a non-null Dataset, which OverlongFields ensures by reporting only datasets it found in
// the table.
std::string TOverlongField::Text() const {
  return zelk::Format("%s (%s, 2:%d): %zu Bytes, IPTC erlaubt %u", Label, Dataset->Name, Dataset->ID, Bytes,
                      Dataset->MaxBytes);
}

// Lengths are UTF-8 bytes, not characters, so an umlaut counts as two. A value exactly at the
// limit passes: with a limit of 32, 32 bytes are accepted and 33 are reported.
std::vector<TOverlongField> OverlongFields(const TFieldSet& fields) {
  std::vector<TOverlongField> out;
  const auto check = [&out](const char* label, zelk::TIPTCTagID id, std::size_t bytes) {
    const zelk::TIPTCDatasetInfo* info = zelk::FindIPTCDataset(2, id);
    if (info != nullptr && bytes > info->MaxBytes) out.push_back({label, info, bytes});
  };
  // A repeated dataset is limited per value, so a list gives at most one report, with the size of
  // its longest value. An empty list gives 0 and is never reported.
  const auto longest = [](const std::vector<std::string>& values) {
    std::size_t n = 0;
    for (const std::string& value : values) n = std::max(n, value.size());
    return n;
  };
  if (fields.Bylines) {
    std::vector<std::string> names, titles;
    for (const auto& [name, title] : *fields.Bylines) {
      names.push_back(name);
      titles.push_back(title);
    }
    check("Autor", zelk::iptc2::Byline, longest(names));
    check("Titel des Autors", zelk::iptc2::BylineTitle, longest(titles));
  }
  struct TText {
    const char* Label;
    zelk::TIPTCTagID ID;
    // Refers into the caller's field set to avoid copying the texts, so the table must not outlive
    // this call.
    const std::optional<std::string>& Value;
  };
  const TText texts[] = {
      {"Copyright", zelk::iptc2::CopyrightNotice, fields.CopyrightNotice},
      {"Aufnahmeort", zelk::iptc2::City, fields.City},
      {"Land", zelk::iptc2::CountryName, fields.CountryName},
      {"Provinz oder Bundesland", zelk::iptc2::ProvinceOrState, fields.ProvinceOrState},
      {"Ortsteil", zelk::iptc2::SubLocation, fields.SubLocation},
      {"Verbreiter des Bildes", zelk::iptc2::Source, fields.Source},
      {"Vermerk bei Publikation", zelk::iptc2::Credit, fields.Credit},
  };
  for (const TText& t : texts)
    if (t.Value) check(t.Label, t.ID, t.Value->size());
  if (fields.Keywords) check("Schlagwort", zelk::iptc2::Keywords, longest(*fields.Keywords));
  if (fields.Contacts) check("Kontakt", zelk::iptc2::Contact, longest(*fields.Contacts));
  if (fields.Headline) check("Titel der Bilder", zelk::iptc2::Headline, fields.Headline->size());
  if (fields.CaptionOrAbstract) check("Beschreibung", zelk::iptc2::CaptionOrAbstract, fields.CaptionOrAbstract->size());
  return out;
}

// False for an unset notice as well as for one without the placeholder.
bool UsesYearPlaceholder(const TFieldSet& fields) {
  return fields.CopyrightNotice && fields.CopyrightNotice->find(kYearPlaceholder) != std::string::npos;
}

// nonAscii must be true when a text in the set goes beyond ASCII, because otherwise the
// declaration stays as it is and readers would decode the new bytes by it. Only the fields that
// are set are written.
void ApplyFieldSet(zelk::TIPTCData& data, const TFieldSet& fields, bool nonAscii) {
  if (nonAscii) {
    // The image's texts are converted first, so that nothing readable under
    // its old declaration becomes unreadable under the new one.
    const TIptcCharset charset = TIptcCharset::Of(data);
    // This has to happen before the setters below: they store UTF-8, and a conversion afterwards
    // would decode those bytes a second time by the old charset. A record already declared as
    // UTF-8 needs neither step.
    if (!charset.IsUtf8()) {
      ConvertTextsToUtf8(data, charset);
      data.Sections(1).SetStringValue(zelk::iptc1::CodedCharacterSet, std::string(kIptcUtf8Declaration));
    }
  }
  if (fields.Bylines) data.SetBylineValues(*fields.Bylines);
  if (fields.CopyrightNotice) data.SetCopyrightNotice(*fields.CopyrightNotice);
  if (fields.City) data.SetCity(*fields.City);
  if (fields.CountryName) data.SetCountryName(*fields.CountryName);
  if (fields.ProvinceOrState) data.SetProvinceOrState(*fields.ProvinceOrState);
  if (fields.SubLocation) data.SetSubLocation(*fields.SubLocation);
  if (fields.DateCreated) data.SetDateCreated(zelk::DateOf(*fields.DateCreated));
  if (fields.Source) data.SetSource(*fields.Source);
  if (fields.Credit) data.SetCredit(*fields.Credit);
  if (fields.Keywords) data.SetKeywords(*fields.Keywords);
  if (fields.Contacts) data.SetContacts(*fields.Contacts);
  if (fields.Headline) data.SetHeadline(*fields.Headline);
  if (fields.CaptionOrAbstract) data.SetCaptionOrAbstract(*fields.CaptionOrAbstract);
  // Comes last, so that a record which was empty until the setters filled it gets its version too.
  AddRecordVersion(data);
}

// Sets every field, even those the image lacks, so applying the result to another image touches
// all of them, not just the ones that held a value.
TFieldSet ReadFieldSet(const zelk::TIPTCData& data) {
  const TIptcCharset charset = TIptcCharset::Of(data);
  const auto text = [&charset](const std::string& raw) { return charset.Decode(raw); };
  TFieldSet fields;
  // By-lines and their titles are paired by position, the shorter list padded.
  const auto names = Decoded(data.GetBylines(), charset);
  const auto titles = Decoded(data.GetBylineTitles(), charset);
  // Sized by the longer list, with empty strings where the other runs out: names A, B and the
  // single title X give (A, X) and (B, "").
  std::vector<std::pair<std::string, std::string>> bylines(std::max(names.size(), titles.size()));
  for (std::size_t i = 0; i < bylines.size(); ++i) {
    if (i < names.size()) bylines[i].first = names[i];
    if (i < titles.size()) bylines[i].second = titles[i];
  }
  fields.Bylines = std::move(bylines);
  fields.CopyrightNotice = text(data.GetCopyrightNotice());
  fields.City = text(data.GetCity());
  fields.CountryName = text(data.GetCountryName());
  fields.ProvinceOrState = text(data.GetProvinceOrState());
  fields.SubLocation = text(data.GetSubLocation());
  fields.DateCreated = data.GetDateCreated();
  fields.Source = text(data.GetSource());
  fields.Credit = text(data.GetCredit());
  fields.Keywords = Decoded(data.GetKeywords(), charset);
  fields.Contacts = Decoded(data.GetContacts(), charset);
  fields.Headline = text(data.GetHeadline());
  fields.CaptionOrAbstract = text(data.GetCaptionOrAbstract());
  return fields;
}

// Unset and empty single texts both come out as an empty value list, but the row itself stays, so
// the result has the same rows in the same order for any field set.
std::vector<TFieldValues> FieldValues(const TFieldSet& f) {
  const auto one = [](const std::optional<std::string>& text) {
    return text && !text->empty() ? std::vector<std::string>{*text} : std::vector<std::string>{};
  };
  const auto list = [](const std::optional<std::vector<std::string>>& texts) {
    return texts ? *texts : std::vector<std::string>{};
  };
  std::vector<std::string> bylines;
  // A by-line and its title become one text, "Name (Title)", or the bare name when the title is
  // empty.
  if (f.Bylines)
    for (const auto& [name, title] : *f.Bylines) bylines.push_back(title.empty() ? name : name + " (" + title + ")");
  std::vector<std::string> date;
  if (f.DateCreated && *f.DateCreated != 0) date.push_back(zelk::DateToISO(*f.DateCreated));
  return {
      {"Autor", "2:80", bylines},
      {"Copyright", "2:116", one(f.CopyrightNotice)},
      {"Aufnahmeort", "2:90", one(f.City)},
      {"Land", "2:101", one(f.CountryName)},
      {"Provinz oder Bundesland", "2:95", one(f.ProvinceOrState)},
      {"Ortsteil", "2:92", one(f.SubLocation)},
      {"Aufnahmedatum", "2:55", date},
      {"Verbreiter des Bildes", "2:115", one(f.Source)},
      {"Vermerk bei Publikation", "2:110", one(f.Credit)},
      {"Schlagwörter", "2:25", list(f.Keywords)},
      {"Kontakte", "2:118", list(f.Contacts)},
      {"Titel der Bilder", "2:105", one(f.Headline)},
      {"Beschreibung", "2:120", one(f.CaptionOrAbstract)},
  };
}

}  // namespace kelvane
