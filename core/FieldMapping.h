#pragma once
// The one table between the field set and the places other programs read
// the same values from: each IIM dataset of the field set with its XMP
// property (the IPTC Core and MWG mapping, which exiftool's iptc2xmp.args
// and xmp2iptc.args give as data) and, for three of them, the Exif tag of
// IFD0 that MWG readers take first. The tagging write, its preview, the
// template reading, show --json and the sidecar step all walk it. No Qt here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/FieldSet.h"
#include "core/IptcCharset.h"
#include "exif/iptc/IPTC.h"
#include "exif/xmp/XMPUtils.h"

namespace kelvane {

// An XMP namespace with the prefix it is written with where a packet gives
// it none of its own.
struct TXmpNamespace {
  std::string_view URI;
  std::string_view Prefix;
};
inline constexpr TXmpNamespace kXmpDublinCore{"http://purl.org/dc/elements/1.1/", "dc"};
inline constexpr TXmpNamespace kXmpPhotoshop{"http://ns.adobe.com/photoshop/1.0/", "photoshop"};
inline constexpr TXmpNamespace kXmpIptcCore{"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", "Iptc4xmpCore"};
inline constexpr TXmpNamespace kXmpRights{"http://ns.adobe.com/xap/1.0/rights/", "xmpRights"};

// How the value is held in XMP, and how it is taken apart or put together
// on the way between the IIM datasets and the property.
enum class TXmpShape : std::uint8_t {
  xsNone,         // no counterpart: the value stays in IIM alone
  xsText,         // simple property, the one dataset's text
  xsLangAlt,      // rdf:Alt of languages: the text is the x-default item
  xsBag,          // rdf:Bag: one item per dataset (order not kept by readers)
  xsSeq,          // rdf:Seq: one item per dataset, in order
  xsJoined,       // simple property: the datasets' texts joined by ", ", as
                  // exiftool joins a list into a scalar; read back as one
                  // text per value when it splits into as many as the
                  // row's partner has (by-line titles: one per by-line)
  xsDate,         // ISO 8601 date, with the time of the row's time dataset
                  // (2:60) where the image has one
  xsStructField,  // a field (Property) of the structure Struct: for values
                  // XMP holds in a structure (contact information)
};

// The Exif tag of IFD0 that MWG readers prefer to IIM and XMP. Updated only
// where it exists (never created), one text for the whole field.
enum class TExifCounterpart : std::uint8_t {
  ecNone,
  ecArtist,            // 013B: the by-lines joined by "; " (MWG's list in a string)
  ecCopyright,         // 8298: the notice (the photographer's part)
  ecImageDescription,  // 010E: the caption
};

struct TFieldMapping {
  const char* Key;    // the field's name in show --json: "City"
  const char* Label;  // German, as the window labels it: "Aufnahmeort"
  zelk::TIPTCTagID Dataset;  // in the application record; 0: a field IIM does not hold
  const char* DatasetText;   // "2:90", "" without one
  TXmpNamespace Namespace;
  const char* Property;  // "City", or nullptr without XMP counterpart
  const char* XmpName;   // "photoshop:City", as readers and the preview name it
  TXmpShape Shape;
  zelk::TIPTCTagID TimeDataset = 0;  // xsDate: the dataset with the time of day
  const char* Struct = nullptr;      // xsStructField: the structure property
  TExifCounterpart Exif = TExifCounterpart::ecNone;
  const char* ExifName = nullptr;    // "Artist"
  // A row whose XMP value is read back in relation to another row's count
  // (xsJoined): the index of that row in the table, else -1.
  int Partner = -1;
  // The row's value in the field set, as texts: nullopt when the field is
  // left unset. Set stores texts read from an image into the field set.
  std::optional<std::vector<std::string>> (*Get)(const TFieldSet&);
  void (*Set)(TFieldSet&, std::vector<std::string>);
};

// A property that Adobe's XMP toolkit reads as another one (the aliases of
// the standard schemas in Adobe's XMP data model): pdf:Author
// is dc:creator's first item, tiff:ImageDescription dc:description, ...
struct TXmpAlias {
  std::string_view URI;
  const char* Name;
};
// The aliases of a row's property (none for most).
std::span<const TXmpAlias> XmpAliases(const struct TFieldMapping& row);

// The rows in the order the windows list the fields.
std::span<const TFieldMapping> FieldMappings();
const TFieldMapping& FieldMappingOf(zelk::TIPTCTagID dataset);

// The IIM datasets of a row as UTF-8 texts (decoded by charset; the date as
// ISO 8601, "2024-05-17" or "2024-05-17T14:30:00+02:00"). Raises
// EIptcCharsetError for text that cannot be decoded.
std::vector<std::string> IimValues(const TFieldMapping& row, const zelk::TIPTCData& data, const TIptcCharset& charset);

// The property's values in the packet (element or attribute form), as texts
// in the form IimValues gives; nullopt when the packet does not hold the
// property. Reads without changing the packet. partnerCount: the number of
// values of the row's partner, for xsJoined.
std::optional<std::vector<std::string>> XmpValues(const TFieldMapping& row, zelk::TXMPPacket& packet,
                                                  std::size_t partnerCount = 0);

// Writes the values into the packet, keeping its form: a property written
// as an attribute stays one, one that exists keeps its place and prefix, a
// new one goes into its namespace's description; no values remove it. An
// alternative gets the text in its x-default item and in every language
// item that held the old x-default text; a list replaces the whole array.
// True when the packet changed.
bool WriteXmpValues(const TFieldMapping& row, zelk::TXMPPacket& packet, const std::vector<std::string>& values);

// The Exif text of a row's counterpart for the values, as IimValues gives
// them: by-lines joined by "; " (a name holding ";" or starting with a quote
// is quoted), the notice and the caption as they are.
std::string ExifText(const TFieldMapping& row, const std::vector<std::string>& values);

// Whether a row's IIM datasets and XMP property are in step, as MWG readers
// take them.
enum class TIptcSync : std::uint8_t {
  syNoIptc,     // no IIM: XMP is read
  syInStep,     // the IPTC digest (resource 0425) equals that of the IIM block: XMP is read
  syOutOfStep,  // the digest differs: IIM was changed since, and is read
  syNoDigest,   // IIM without digest: IIM is read
};
const char* SyncKey(TIptcSync sync);  // "noIptc", "inStep", "outOfStep", "noDigest"

// Where a field's reconciled value comes from.
enum class TValueSource : std::uint8_t { vsNone, vsIptc, vsXmp };

struct TReconciledValue {
  const TFieldMapping* Row;
  std::vector<std::string> Values;
  TValueSource Source;
};

// The value of every row as an MWG reader shows it: XMP where the image has
// no IIM or the digest says they are in step (the IIM value where the
// packet lacks the property), IIM otherwise; an IIM text cut at its
// dataset's limit that the XMP text continues gives way to the XMP text.
// Without a digest, a field IIM does not hold is taken from XMP, as MWG
// readers take it (they prefer XMP then): nothing a packet holds is hidden
// for want of a digest.
// packet may be null (no XMP). Raises EIptcCharsetError as IimValues does.
std::vector<TReconciledValue> Reconcile(const zelk::TIPTCData& data, TIptcSync sync, zelk::TXMPPacket* packet);

// The field set of reconciled values, every field set, as the template
// command fills the form.
TFieldSet FieldSetOf(const std::vector<TReconciledValue>& values);

}  // namespace kelvane
