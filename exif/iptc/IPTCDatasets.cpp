// The datasets of IIM 4.2 (envelope, application, pre- and post-object data
// records) and the application-record additions that picture desks' tools
// write, with the largest value size the model allows.

#include <algorithm>

#include "exif/iptc/IPTC.h"

namespace zelk {

namespace {

// These fill the last field of each row, so the flag reads as a word instead of a bare true or
// false. The lookup does not depend on it, because InOrder compares the record and the number
// only.
constexpr bool kRepeatable = true;
constexpr bool kSingle = false;

// Sorted by record, then number.
constexpr TIPTCDatasetInfo kDatasets[] = {
    // Envelope record (IIM 4.2, chapter 5).
    {1, iptc1::ModelVersion, "Model Version", vkNumber, 2, kSingle},
    {1, iptc1::Destination, "Destination", vkText, 1024, kRepeatable},
    {1, iptc1::FileFormat, "File Format", vkNumber, 2, kSingle},
    {1, iptc1::FileFormatVersion, "File Format Version", vkNumber, 2, kSingle},
    {1, iptc1::ServiceIdentifier, "Service Identifier", vkText, 10, kSingle},
    {1, iptc1::EnvelopeNumber, "Envelope Number", vkText, 8, kSingle},
    {1, iptc1::ProductID, "Product I.D.", vkText, 32, kRepeatable},
    {1, iptc1::EnvelopePriority, "Envelope Priority", vkText, 1, kSingle},
    {1, iptc1::DateSent, "Date Sent", vkText, 8, kSingle},
    {1, iptc1::TimeSent, "Time Sent", vkText, 11, kSingle},
    {1, iptc1::CodedCharacterSet, "Coded Character Set", vkText, 32, kSingle},
    {1, iptc1::UNO, "UNO", vkText, 80, kSingle},
    {1, iptc1::ARMIdentifier, "ARM Identifier", vkNumber, 2, kSingle},
    {1, iptc1::ARMVersion, "ARM Version", vkNumber, 2, kSingle},
    // Application record (IIM 4.2, chapter 6).
    {2, iptc2::RecordVersion, "Record Version", vkNumber, 2, kSingle},
    {2, iptc2::ObjectTypeRef, "Object Type Reference", vkText, 67, kSingle},
    {2, iptc2::ObjectAttributeRef, "Object Attribute Reference", vkText, 68, kRepeatable},
    {2, iptc2::ObjectName, "Object Name", vkText, 64, kSingle},
    {2, iptc2::EditStatus, "Edit Status", vkText, 64, kSingle},
    {2, iptc2::EditorialUpdate, "Editorial Update", vkText, 2, kSingle},
    {2, iptc2::Urgency, "Urgency", vkText, 1, kSingle},
    {2, iptc2::SubjectRef, "Subject Reference", vkText, 236, kRepeatable},
    {2, iptc2::Category, "Category", vkText, 3, kSingle},
    {2, iptc2::SupplementalCategory, "Supplemental Category", vkText, 32, kRepeatable},
    {2, iptc2::FixtureIdentifier, "Fixture Identifier", vkText, 32, kSingle},
    {2, iptc2::Keywords, "Keywords", vkText, 64, kRepeatable},
    {2, iptc2::ContentLocationCode, "Content Location Code", vkText, 3, kRepeatable},
    {2, iptc2::ContentLocationName, "Content Location Name", vkText, 64, kRepeatable},
    {2, iptc2::ReleaseDate, "Release Date", vkText, 8, kSingle},
    {2, iptc2::ReleaseTime, "Release Time", vkText, 11, kSingle},
    {2, iptc2::ExpirationDate, "Expiration Date", vkText, 8, kSingle},
    {2, iptc2::ExpirationTime, "Expiration Time", vkText, 11, kSingle},
    {2, iptc2::SpecialInstructions, "Special Instructions", vkText, 256, kSingle},
    {2, iptc2::ActionAdvised, "Action Advised", vkText, 2, kSingle},
    {2, iptc2::ReferenceService, "Reference Service", vkText, 10, kRepeatable},
    {2, iptc2::ReferenceDate, "Reference Date", vkText, 8, kRepeatable},
    {2, iptc2::ReferenceNumber, "Reference Number", vkText, 8, kRepeatable},
    {2, iptc2::DateCreated, "Date Created", vkText, 8, kSingle},
    {2, iptc2::TimeCreated, "Time Created", vkText, 11, kSingle},
    {2, iptc2::DigitalCreationDate, "Digital Creation Date", vkText, 8, kSingle},
    {2, iptc2::DigitalCreationTime, "Digital Creation Time", vkText, 11, kSingle},
    {2, iptc2::OriginatingProgram, "Originating Program", vkText, 32, kSingle},
    {2, iptc2::ProgramVersion, "Program Version", vkText, 10, kSingle},
    {2, iptc2::ObjectCycle, "Object Cycle", vkText, 1, kSingle},
    {2, iptc2::Byline, "By-line", vkText, 32, kRepeatable},
    {2, iptc2::BylineTitle, "By-line Title", vkText, 32, kRepeatable},
    {2, iptc2::City, "City", vkText, 32, kSingle},
    {2, iptc2::SubLocation, "Sub-location", vkText, 32, kSingle},
    {2, iptc2::ProvinceOrState, "Province/State", vkText, 32, kSingle},
    {2, iptc2::CountryCode, "Country/Primary Location Code", vkText, 3, kSingle},
    {2, iptc2::CountryName, "Country/Primary Location Name", vkText, 64, kSingle},
    {2, iptc2::OriginalTransmissionRef, "Original Transmission Reference", vkText, 32, kSingle},
    {2, iptc2::Headline, "Headline", vkText, 256, kSingle},
    {2, iptc2::Credit, "Credit", vkText, 32, kSingle},
    {2, iptc2::Source, "Source", vkText, 32, kSingle},
    {2, iptc2::CopyrightNotice, "Copyright Notice", vkText, 128, kSingle},
    {2, iptc2::Contact, "Contact", vkText, 128, kRepeatable},
    {2, iptc2::CaptionOrAbstract, "Caption/Abstract", vkText, 2000, kSingle},
    {2, 121, "Local Caption", vkText, 256, kSingle},
    {2, iptc2::WriterOrEditor, "Writer/Editor", vkText, 32, kRepeatable},
    {2, iptc2::RasterizedCaption, "Rasterized Caption", vkBinary, 7360, kSingle},
    {2, iptc2::ImageType, "Image Type", vkText, 2, kSingle},
    {2, iptc2::ImageOrientation, "Image Orientation", vkText, 1, kSingle},
    {2, iptc2::LanguageIdentifier, "Language Identifier", vkText, 3, kSingle},
    {2, iptc2::AudioType, "Audio Type", vkText, 2, kSingle},
    {2, 151, "Audio Sampling Rate", vkText, 6, kSingle},
    {2, 152, "Audio Sampling Resolution", vkText, 2, kSingle},
    {2, 153, "Audio Duration", vkText, 6, kSingle},
    {2, 154, "Audio Outcue", vkText, 64, kSingle},
    // Document identifiers and the notes of Photoshop and Photo Mechanic.
    {2, 184, "Job ID", vkText, 64, kSingle},
    {2, 185, "Master Document ID", vkText, 256, kSingle},
    {2, 186, "Short Document ID", vkText, 64, kSingle},
    {2, 187, "Unique Document ID", vkText, 128, kSingle},
    {2, 188, "Owner ID", vkText, 128, kSingle},
    {2, iptc2::PreviewFormat, "ObjectData Preview File Format", vkNumber, 2, kSingle},
    {2, iptc2::PreviewVersion, "ObjectData Preview File Format Version", vkNumber, 2, kSingle},
    {2, iptc2::PreviewData, "ObjectData Preview Data", vkBinary, 256000, kSingle},
    {2, 221, "Prefs", vkText, 64, kSingle},
    {2, 225, "Classify State", vkText, 64, kSingle},
    {2, 228, "Similarity Index", vkText, 32, kSingle},
    {2, 230, "Document Notes", vkText, 1024, kSingle},
    {2, 231, "Document History", vkText, 256, kRepeatable},
    {2, 232, "Exif Camera Info", vkText, 4096, kSingle},
    {2, 255, "Catalog Sets", vkText, 256, kRepeatable},
    // Pre-object data, object data and post-object data (IIM 4.2, chapters 7 to 9).
    {7, 10, "Size Mode", vkNumber, 1, kSingle},
    {7, 20, "Max Subfile Size", vkNumber, 4, kSingle},
    {7, 90, "ObjectData Size Announced", vkNumber, 4, kSingle},
    {7, 95, "Maximum ObjectData Size", vkNumber, 4, kSingle},
    {8, 10, "Subfile", vkBinary, 0xFFFFFFFF, kRepeatable},
    {9, 10, "Confirmed ObjectData Size", vkNumber, 4, kSingle},
};

// The record decides first and the number only breaks ties, so {2, 255} comes before {7, 10}
// although 255 is the larger number. Equal pairs give false both ways, which is the strict order
// that is_sorted and lower_bound require. It is constexpr so that the static_assert can call it,
// and the same function serves the search, so the check and the lookup cannot disagree about the
// order.
constexpr bool InOrder(const TIPTCDatasetInfo& a, const TIPTCDatasetInfo& b) {
  return a.Record < b.Record || (a.Record == b.Record && a.ID < b.ID);
}
// A row added in the wrong place stops the build here; otherwise the binary search could miss rows
// that are in the table. Rows with equal keys would pass, since neither sorts before the other,
// and the lookup would then return the first of them.
static_assert(std::ranges::is_sorted(kDatasets, InOrder), "the lookup below needs the table sorted");

}  // namespace

// The span looks straight at the constant table, with no copy. It stays valid as long as the
// program runs, and callers may rely on the rows coming sorted by record, then number.
std::span<const TIPTCDatasetInfo> IPTCDatasets() { return kDatasets; }

// Binary search by record and number. The result points into the constant table, so it is not to
// be freed and may be kept; nullptr means that the pair is not listed. Asking for (2, 121) gives
// the "Local Caption" row. Asking for (7, 11) stops at {7, 20}, the next row in order, whose
// number differs, so the answer is nullptr.
const TIPTCDatasetInfo* FindIPTCDataset(int recordNum, TIPTCTagID id) {
  // This has to come before the cast to 8 bits below, which would wrap larger values: record 258
  // would become 2 and find the rows of the application record. Zero and negative records end here
  // too.
  if (recordNum < 1 || recordNum > 255) return nullptr;
  // Only the record and the number of the key matter. The other fields are fillers that InOrder
  // never reads, but they must follow the field order of TIPTCDatasetInfo.
  const TIPTCDatasetInfo key{static_cast<std::uint8_t>(recordNum), id, nullptr, vkText, 0, false};
  const auto* it = std::lower_bound(std::begin(kDatasets), std::end(kDatasets), key, InOrder);
  // lower_bound gives the first row that is not before the key, which need not be a match, so both
  // fields are compared again. The test against the end must come first: a search for (9, 11) runs
  // past the last row, and there is nothing to read there.
  return it != std::end(kDatasets) && it->Record == recordNum && it->ID == id ? it : nullptr;
}

// True only for a listed dataset whose kind is vkText. An unlisted pair gives false just as a
// number or binary dataset does, so (7, 10) and (7, 11) look the same here; a caller that must
// tell them apart needs FindIPTCDataset.
bool IsIPTCText(int recordNum, TIPTCTagID id) {
  const TIPTCDatasetInfo* info = FindIPTCDataset(recordNum, id);
  return info != nullptr && info->Kind == vkText;
}

}  // namespace zelk
