#include "core/FieldSet.h"

#include <algorithm>

#include "core/IptcCharset.h"
#include "exif/base/DateTime.h"

namespace kelvane {

namespace {

std::vector<std::string> Decoded(std::vector<std::string> texts, const TIptcCharset& charset) {
  for (auto& text : texts) text = charset.Decode(text);
  return texts;
}

// IIM 4.2 wants the record version first in the application record; a
// record that other programs wrote without it gets it.
void AddRecordVersion(zelk::TIPTCData& data) {
  zelk::TIPTCSection& application = data.Sections(2);
  if (application.Count() == 0 || application.Find(zelk::iptc2::RecordVersion) != nullptr) return;
  const std::uint8_t version[2] = {0, zelk::kIPTCApplicationRecordVersion};
  application.Insert(0, zelk::iptc2::RecordVersion).UpdateData(2, version);
}

}  // namespace

TFieldSet TFieldSet::Cleared() {
  TFieldSet f;
  f.Bylines.emplace();
  f.CopyrightNotice = f.City = f.CountryName = f.ProvinceOrState = f.SubLocation = "";
  f.Source = f.Credit = f.Headline = f.CaptionOrAbstract = "";
  f.Keywords.emplace();
  f.Contacts.emplace();
  f.DateCreated = 0;
  return f;
}

bool TFieldSet::HasNonAscii() const {
  // Only what goes into IIM: the XMP-only texts are UTF-8 by XMP's rule.
  bool any = false;
  ForEachText(*this, [&any](const std::string& text) { any = any || !IsAscii(text); });
  if (!any) return false;
  TFieldSet iim = *this;
  for (auto* text : {&iim.CreatorEmail, &iim.CreatorPhone, &iim.CreatorUrl, &iim.CreatorAddress, &iim.CreatorCity,
                     &iim.CreatorPostalCode, &iim.CreatorCountry, &iim.UsageTerms})
    text->reset();
  any = false;
  ForEachText(iim, [&any](const std::string& text) { any = any || !IsAscii(text); });
  return any;
}

std::string FillPlaceholders(std::string_view text, const TPlaceholderValues& values) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[i + 1]) {
      case 'Y': out += values.Year; break;
      case 'D': out += values.Date; break;
      case 'F': out += values.FileName; break;
      case '%': out += '%'; break;
      default: out += '%'; continue;  // not a placeholder: the next character is read as it is
    }
    ++i;
  }
  return out;
}

bool HasPlaceholder(std::string_view text, char letter) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    const char next = text[i + 1];
    if (next == letter) return true;
    if (next == 'Y' || next == 'D' || next == 'F' || next == '%') ++i;
  }
  return false;
}

bool UsesPlaceholders(const TFieldSet& fields) {
  bool any = false;
  ForEachText(fields, [&any](const std::string& text) {
    any = any || HasPlaceholder(text, 'Y') || HasPlaceholder(text, 'D') || HasPlaceholder(text, 'F') ||
          HasPlaceholder(text, '%');
  });
  return any;
}

std::vector<std::string> AddedList(const std::vector<std::string>& held, const std::vector<std::string>& added) {
  std::vector<std::string> out = held;
  // Sorted copies for the look-up: lists of hundreds of keywords stay linear-logarithmic.
  std::vector<std::string_view> seen(out.begin(), out.end());
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> fresh;
  for (const std::string& value : added) {
    if (std::binary_search(seen.begin(), seen.end(), std::string_view(value))) continue;
    if (std::find(fresh.begin(), fresh.end(), value) != fresh.end()) continue;
    fresh.push_back(value);
  }
  out.insert(out.end(), fresh.begin(), fresh.end());
  return out;
}

namespace {

bool Digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool IsTimeText(const std::string& t) {
  if (t.size() != 8 && t.size() != 14) return false;
  if (t[2] != ':' || t[5] != ':' || !Digits(t.substr(0, 2)) || !Digits(t.substr(3, 2)) || !Digits(t.substr(6, 2)))
    return false;
  if (std::stoi(t.substr(0, 2)) > 23 || std::stoi(t.substr(3, 2)) > 59 || std::stoi(t.substr(6, 2)) > 59) return false;
  if (t.size() == 8) return true;
  return (t[8] == '+' || t[8] == '-') && t[11] == ':' && Digits(t.substr(9, 2)) && Digits(t.substr(12, 2)) &&
         std::stoi(t.substr(9, 2)) <= 14 && std::stoi(t.substr(12, 2)) <= 59;
}

std::string IimTimeOf(const std::string& t) {
  if (!IsTimeText(t)) return {};
  // IIM 4.2, dataset 2:60: HHMMSS followed by the offset from UTC, always.
  std::string iim = t.substr(0, 2) + t.substr(3, 2) + t.substr(6, 2);
  if (t.size() == 8) return iim + "+0000";
  iim += t[8];
  iim += t.substr(9, 2);
  iim += t.substr(12, 2);
  return iim;
}

std::string TimeOfIim(const std::string& iim) {
  if (iim.size() < 6 || !Digits(iim.substr(0, 6))) return {};
  std::string t = iim.substr(0, 2) + ":" + iim.substr(2, 2) + ":" + iim.substr(4, 2);
  if (iim.size() == 11 && (iim[6] == '+' || iim[6] == '-') && Digits(iim.substr(7, 4))) {
    t += iim[6];
    t += iim.substr(7, 2);
    t += ':';
    t += iim.substr(9, 2);
  }
  return t;
}

std::string TOverlongField::Text() const {
  return zelk::Format("%s (%s, 2:%d): %zu Bytes, IPTC erlaubt %u", Label, Dataset->Name, Dataset->ID, Bytes,
                      Dataset->MaxBytes);
}

std::vector<TOverlongField> OverlongFields(const TFieldSet& fields) {
  std::vector<TOverlongField> out;
  const auto check = [&out](const char* label, zelk::TIPTCTagID id, std::size_t bytes) {
    const zelk::TIPTCDatasetInfo* info = zelk::FindIPTCDataset(2, id);
    if (info != nullptr && bytes > info->MaxBytes) out.push_back({label, info, bytes});
  };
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
  const TText more[] = {
      {"Objektname", zelk::iptc2::ObjectName, fields.ObjectName},
      {"Anweisungen", zelk::iptc2::SpecialInstructions, fields.Instructions},
      {"Auftragsnummer", zelk::iptc2::OriginalTransmissionRef, fields.JobId},
      {"Ländercode", zelk::iptc2::CountryCode, fields.CountryCode},
      {"Verfasser der Beschreibung", zelk::iptc2::WriterOrEditor, fields.CaptionWriter},
  };
  for (const TText& t : texts)
    if (t.Value) check(t.Label, t.ID, t.Value->size());
  for (const TText& t : more)
    if (t.Value) check(t.Label, t.ID, t.Value->size());
  if (fields.Keywords) check("Schlagwort", zelk::iptc2::Keywords, longest(*fields.Keywords));
  if (fields.Contacts) check("Kontakt", zelk::iptc2::Contact, longest(*fields.Contacts));
  if (fields.Headline) check("Titel der Bilder", zelk::iptc2::Headline, fields.Headline->size());
  if (fields.CaptionOrAbstract) check("Beschreibung", zelk::iptc2::CaptionOrAbstract, fields.CaptionOrAbstract->size());
  return out;
}

bool UsesYearPlaceholder(const TFieldSet& fields) {
  bool any = false;
  ForEachText(fields, [&any](const std::string& text) {
    any = any || HasPlaceholder(text, 'Y') || HasPlaceholder(text, 'D');
  });
  return any;
}

void ApplyFieldSet(zelk::TIPTCData& data, const TFieldSet& fields, bool nonAscii) {
  if (nonAscii) {
    // The image's texts are converted first, so that nothing readable under
    // its old declaration becomes unreadable under the new one.
    const TIptcCharset charset = TIptcCharset::Of(data);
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
  // In add mode the picture's own items stay first; its texts are UTF-8
  // already where the set brought non-ASCII ones (converted above).
  if (fields.Keywords)
    data.SetKeywords(fields.AddKeywords ? AddedList(data.GetKeywords(), *fields.Keywords) : *fields.Keywords);
  if (fields.Contacts)
    data.SetContacts(fields.AddContacts ? AddedList(data.GetContacts(), *fields.Contacts) : *fields.Contacts);
  if (fields.Headline) data.SetHeadline(*fields.Headline);
  if (fields.CaptionOrAbstract) data.SetCaptionOrAbstract(*fields.CaptionOrAbstract);
  if (fields.ObjectName) data.SetObjectName(*fields.ObjectName);
  if (fields.Instructions) data.SetSpecialInstructions(*fields.Instructions);
  if (fields.JobId) data.SetOriginalTransmissionRef(*fields.JobId);
  if (fields.CountryCode) data.SetCountryCode(*fields.CountryCode);
  if (fields.CaptionWriter)
    data.SetWritersOrEditors(fields.CaptionWriter->empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{*fields.CaptionWriter});
  if (fields.TimeCreated) data.Sections(2).SetStringValue(zelk::iptc2::TimeCreated, IimTimeOf(*fields.TimeCreated));
  AddRecordVersion(data);
}

TFieldSet ReadFieldSet(const zelk::TIPTCData& data) {
  const TIptcCharset charset = TIptcCharset::Of(data);
  const auto text = [&charset](const std::string& raw) { return charset.Decode(raw); };
  TFieldSet fields;
  // By-lines and their titles are paired by position, the shorter list padded.
  const auto names = Decoded(data.GetBylines(), charset);
  const auto titles = Decoded(data.GetBylineTitles(), charset);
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
  fields.ObjectName = text(data.GetObjectName());
  fields.Instructions = text(data.GetSpecialInstructions());
  fields.JobId = text(data.GetOriginalTransmissionRef());
  fields.CountryCode = text(data.GetCountryCode());
  const std::vector<std::string> writers = data.GetWritersOrEditors();
  fields.CaptionWriter = writers.empty() ? std::string() : text(writers.front());
  fields.TimeCreated = TimeOfIim(data.Sections(2).GetStringValue(zelk::iptc2::TimeCreated));
  return fields;
}

std::vector<TFieldValues> FieldValues(const TFieldSet& f) {
  const auto one = [](const std::optional<std::string>& text) {
    return text && !text->empty() ? std::vector<std::string>{*text} : std::vector<std::string>{};
  };
  const auto list = [](const std::optional<std::vector<std::string>>& texts) {
    return texts ? *texts : std::vector<std::string>{};
  };
  std::vector<std::string> bylines;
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
      {"Objektname", "2:5", one(f.ObjectName)},
      {"Anweisungen", "2:40", one(f.Instructions)},
      {"Auftragsnummer", "2:103", one(f.JobId)},
      {"Ländercode", "2:100", one(f.CountryCode)},
      {"Verfasser der Beschreibung", "2:122", one(f.CaptionWriter)},
      {"Aufnahmezeit", "2:60", one(f.TimeCreated)},
      {"E-Mail des Urhebers", "Iptc4xmpCore:CiEmailWork", one(f.CreatorEmail)},
      {"Telefon des Urhebers", "Iptc4xmpCore:CiTelWork", one(f.CreatorPhone)},
      {"Website des Urhebers", "Iptc4xmpCore:CiUrlWork", one(f.CreatorUrl)},
      {"Adresse des Urhebers", "Iptc4xmpCore:CiAdrExtadr", one(f.CreatorAddress)},
      {"Ort des Urhebers", "Iptc4xmpCore:CiAdrCity", one(f.CreatorCity)},
      {"Postleitzahl des Urhebers", "Iptc4xmpCore:CiAdrPcode", one(f.CreatorPostalCode)},
      {"Land des Urhebers", "Iptc4xmpCore:CiAdrCtry", one(f.CreatorCountry)},
      {"Nutzungsbedingungen", "xmpRights:UsageTerms", one(f.UsageTerms)},
  };
}

}  // namespace kelvane
