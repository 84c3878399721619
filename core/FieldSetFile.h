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

// The field set as the text of an XMP file (UTF-8, lines ending in CR LF,
// as the sidecar files): every ticked field with a value in its IPTC Core
// property, and in Kelvane's namespace the ticked fields (Applied), the add
// modes, the contacts, each by-line's title and the options of the date.
std::string FieldSetXmp(const TFieldSet& fields);

// The field set an XMP file holds. With Kelvane's namespace, exactly the
// set saved: ticked fields set (empty where the file has no value), the
// others unset. A file of another program gives every field it holds a
// property for, ticked, and leaves the others unset. Raises
// zelk::EInvalidXMPPacket for a text that is no XMP packet.
TFieldSet ReadFieldSetXmp(const std::string& text);
// From a file; raises the read errors (with the file's name) and
// EInvalidXMPPacket.
TFieldSet LoadFieldSetFile(const std::string& fileName);
// Writes the file safely (a temporary file, then renamed); raises the write
// errors.
void SaveFieldSetFile(const std::string& fileName, const TFieldSet& fields);

}  // namespace kelvane
