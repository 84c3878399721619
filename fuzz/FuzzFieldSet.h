#pragma once
// For the targets of the tagging and sidecar steps: a field set chosen by
// the input's first bytes, and a packet's properties as comparable lines.
//
// The field set: one byte for where the values go besides IIM (none, the
// packet the picture has, always), three bytes saying which fields are set,
// then 32 bytes, one per field (some unused), choosing its value from a
// small table (empty, which removes the item; ASCII and non-ASCII; markup
// characters; line breaks; a text longer than its IIM dataset allows).
// Lists take up to three items, none of them empty; each by-line a title
// from the table. No placeholders: the texts are written as they are, so
// they must read back as they are.

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "core/FieldMapping.h"
#include "core/FieldSet.h"
#include "exif/base/DateTime.h"
#include "exif/xmp/XMPUtils.h"
#include "exif/xmp/XmlDom.h"

namespace kelvane_fuzz {

// The input, taken from the front.
class TBytes {
public:
  TBytes(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
  std::uint8_t Next() {
    if (FSize == 0) return 0;
    --FSize;
    return *FData++;
  }
  const std::uint8_t* Data() const { return FData; }
  std::size_t Size() const { return FSize; }

private:
  const std::uint8_t* FData;
  std::size_t FSize;
};

inline const std::array<std::string, 10>& FuzzTexts() {
  static const std::array<std::string, 10> texts = {
      "",
      "Köln",
      "Kelvane",
      "Zwei\nZeilen",
      "<b>&amp; \"in Anführung\" 'x'</b>",
      std::string(70, 'L') + "ang",
      "  Leerzeichen  ",
      "Ünïcödé ✓ 日本",
      "x-default",
      "a, b; c",
  };
  return texts;
}

inline constexpr std::size_t kFieldSetBytes = 4 + 32;

inline const std::string& TextOf(std::uint8_t choice) { return FuzzTexts()[choice % FuzzTexts().size()]; }

inline std::vector<std::string> ListOf(std::uint8_t choice) {
  std::vector<std::string> items;
  for (int i = 0; i < choice % 4; ++i)
    items.push_back(FuzzTexts()[1 + (choice / 4 + i * 3) % (FuzzTexts().size() - 1)]);
  return items;
}

// Takes kFieldSetBytes bytes whatever the fields chosen, so that what
// follows them stays in place when a mutation changes the choice.
inline kelvane::TFieldSet FieldSetFrom(TBytes& in) {
  using kelvane::TFieldSet;
  TFieldSet fields;
  const std::uint8_t mode = in.Next();
  fields.Xmp = mode % 3 == 0   ? kelvane::TXmpWriting::xwNone
               : mode % 3 == 1 ? kelvane::TXmpWriting::xwExisting
                               : kelvane::TXmpWriting::xwAlways;
  const std::uint32_t mask = in.Next() | in.Next() << 8 | in.Next() << 16;
  std::array<std::uint8_t, kFieldSetBytes - 4> value{};
  for (std::uint8_t& v : value) v = in.Next();
  int bit = 0;
  const auto chosen = [&] { return (mask >> bit++ & 1) != 0; };
  for (std::optional<std::string>* text :
       {&fields.CopyrightNotice, &fields.City, &fields.CountryName, &fields.ProvinceOrState, &fields.SubLocation,
        &fields.Source, &fields.Credit, &fields.Headline, &fields.CaptionOrAbstract, &fields.ObjectName,
        &fields.Instructions, &fields.JobId, &fields.CountryCode, &fields.CaptionWriter, &fields.CreatorEmail,
        &fields.CreatorCity, &fields.UsageTerms})
    if (chosen()) *text = TextOf(value[static_cast<std::size_t>(bit - 1)]);
  if (chosen()) fields.Keywords = ListOf(value[17]);
  if (chosen()) fields.Contacts = ListOf(value[18]);
  if (chosen()) {
    auto& bylines = fields.Bylines.emplace();
    std::size_t title = 19;
    for (const std::string& name : ListOf(value[title])) bylines.emplace_back(name, TextOf(value[++title]));
  }
  if (chosen()) {
    static const std::array<zelk::TDateTime, 4> dates = {0, zelk::EncodeDate(2024, 5, 17),
                                                         zelk::EncodeDate(1999, 12, 31), zelk::EncodeDate(2000, 2, 29)};
    fields.DateCreated = dates[value[23] % dates.size()];
  }
  if (chosen()) {
    static const std::array<const char*, 3> times = {"", "14:30:00", "23:59:59-05:30"};
    fields.TimeCreated = times[value[24] % times.size()];
  }
  return fields;
}

// The top-level properties the field set writes in a packet (each row with
// a value, its aliases, the structure a field lies in), by namespace URI and
// name.
inline std::set<std::pair<std::string, std::string>> WrittenProperties(const kelvane::TFieldSet& fields) {
  std::set<std::pair<std::string, std::string>> names;
  for (const kelvane::TFieldMapping& row : kelvane::FieldMappings()) {
    if (!row.Property || !row.Get(fields)) continue;
    names.emplace(std::string(row.Namespace.URI), row.Struct ? row.Struct : row.Property);
    for (const kelvane::TXmpAlias& alias : kelvane::XmpAliases(row)) names.emplace(std::string(alias.URI), alias.Name);
  }
  return names;
}

// A packet's properties to the leaves, one line each ("name kind value"),
// by the top-level property they belong to; properties written as
// attributes of a description too. Reading an alternative adds its
// x-default item, so the packet is listed twice and the second listing
// kept.
using TPropertyLines = std::vector<std::pair<std::pair<std::string, std::string>, std::string>>;

inline void ListProperty(zelk::TXMPProperty& property, const std::string& path, std::vector<std::string>& out) {
  const std::string here = path + "/" + property.GetName();
  out.push_back(here + " " + std::to_string(static_cast<int>(property.GetKind())) + " " + property.ReadValue("-"));
  for (zelk::TXMPProperty& sub : property) ListProperty(sub, here, out);
}

inline void ListAttributes(zelk::TXmlNode node, TPropertyLines& out) {
  for (zelk::TXmlNode child = node.FirstElementChild(); child; child = child.NextElementSibling()) {
    if (child.LocalName() == "Description" && child.NamespaceURI() == "http://www.w3.org/1999/02/22-rdf-syntax-ns#") {
      for (const zelk::TXmlAttribute& a : child.PropertyAttributes())
        out.push_back({{a.NamespaceURI, a.LocalName}, "@" + a.LocalName + " " + a.Value});
    } else if (child.LocalName() == "xmpmeta" || child.LocalName() == "RDF" || child.LocalName() == "xapmeta") {
      ListAttributes(child, out);
    }
  }
}

inline TPropertyLines PropertyLines(zelk::TXMPPacket& packet) {
  TPropertyLines out;
  for (int pass = 0; pass < 2; ++pass) {
    out.clear();
    for (int i = 0; i < packet.GetSchemaCount(); ++i) {
      zelk::TXMPSchema& schema = packet.GetSchema(i);
      for (zelk::TXMPProperty& property : schema) {
        std::vector<std::string> lines;
        ListProperty(property, "", lines);
        for (std::string& line : lines) out.push_back({{schema.GetURI(), property.GetName()}, std::move(line)});
      }
    }
    if (const zelk::TXmlDocument* document = packet.GetDocument())
      for (zelk::TXmlNode node = document->FirstChild(); node; node = node.NextSibling()) ListAttributes(node, out);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The lines of properties outside names. Namespace URIs compared without
// regard to case, as the packet model finds schemas.
inline std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}
inline TPropertyLines Outside(const TPropertyLines& lines, const std::set<std::pair<std::string, std::string>>& names) {
  std::set<std::pair<std::string, std::string>> lower;
  for (const auto& [uri, name] : names) lower.emplace(Lower(uri), name);
  TPropertyLines out;
  for (const auto& line : lines)
    if (!lower.contains({Lower(line.first.first), line.first.second})) out.push_back(line);
  return out;
}

}  // namespace kelvane_fuzz
