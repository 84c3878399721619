#pragma once
// The fields of the set by name, each with its tick "anwenden", and the
// field set as a file: an XMP packet with the values in their IPTC Core
// properties (the mapping of core/FieldMapping), so that a set saved by
// Kelvane reads in every XMP reader and a metadata template saved by Bridge,
// Photo Mechanic or exiftool loads here; the ticks, the add modes and what
// IPTC Core has no property for in a small namespace of Kelvane's own.
// No Qt here.

#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "core/FieldSet.h"

namespace kelvane {

// The namespace of Kelvane's own properties in a field-set file.
inline constexpr std::string_view kKelvaneNamespace = "http://ns.tarnwick.de/kelvane/1.0/";
inline constexpr std::string_view kKelvanePrefix = "kelvane";

// One field of the form with its tick.
struct TFieldKey {
  const char* Key;     // as show --json and the file name it: "City"
  const char* Option;  // the command line's name, as --clear takes it: "city"
  const char* Label;   // German: "Aufnahmeort"
};
// Every field of the form, in the order the windows list them (by-line
// titles go with the by-lines; the time created is a field of its own).
std::span<const TFieldKey> FieldKeys();
const TFieldKey* FindFieldKey(std::string_view keyOrOption);

// Whether the set writes the field (its tick): the field is not unset.
bool FieldApplied(const TFieldSet& fields, std::string_view key);
// Unticked: the field is unset. Ticked: a field that was unset becomes its
// empty value (applied, it removes the item); one set keeps its value.
void SetFieldApplied(TFieldSet& fields, std::string_view key, bool applied);
// The field set to its empty value: applied, it removes the item.
void ClearField(TFieldSet& fields, std::string_view key);

// What a field-set file holds: the values of the fields and which of them
// are ticked.
struct TFieldSetFile {
  // Every field the file has a value for (an unticked one's too).
  TFieldSet Values;
  // The keys of the ticked fields, as Kelvane saves them; nullopt for a file
  // of another program, whose fields with a value count as ticked.
  std::optional<std::vector<std::string>> Applied;
  // The set a run applies: ticked fields set (empty where the file has no
  // value), the others unset.
  TFieldSet AppliedFields() const;
  bool IsApplied(std::string_view key) const;
};

// The field set as the text of an XMP file (UTF-8, lines ending in CR LF,
// as the sidecar files): every field with a value in its IPTC Core
// property, and in Kelvane's namespace the ticked fields (Applied), the add
// modes, the contacts, each by-line's title and the options of the date.
// values holds the values (unticked fields' included), applied the keys of
// the ticked fields.
std::string FieldSetXmp(const TFieldSet& values, const std::vector<std::string>& applied);
// The set as a run takes it: its fields that are set are the ticked ones.
std::string FieldSetXmp(const TFieldSet& fields);
// The keys of the fields that are set.
std::vector<std::string> AppliedKeys(const TFieldSet& fields);

// What an XMP file holds as a field set. A file of another program gives a
// value to every field it has a property for. Raises zelk::EInvalidXMPPacket
// for a text that is no XMP packet.
TFieldSetFile ReadFieldSetXmp(const std::string& text);
// From a file; raises the read errors (with the file's name).
TFieldSetFile LoadFieldSetFile(const std::string& fileName);
// Writes the file safely (a temporary file, then renamed); raises the write
// errors.
void SaveFieldSetFile(const std::string& fileName, const TFieldSet& values, const std::vector<std::string>& applied);

}  // namespace kelvane
