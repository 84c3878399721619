// The named Exif properties of TCustomExifData: each getter reads its tags,
// each setter writes them and mirrors the value into the XMP packet; and
// Rewrite, which mirrors every property again.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "exif/base/Utf8.h"
#include "exif/tiff/Exif.h"

namespace zelk {

namespace {

// Strips every trailing byte up to 32, so padding NULs and control characters go along with
// spaces: "Ann", a NUL and a space become "Ann". The cast to unsigned char matters where char is
// signed: UTF-8 bytes from 0x80 up would otherwise compare as negative and be cut off.
std::string TrimRight(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
  return text;
}

// Same rule for UTF-16 text. char16_t is unsigned, so no cast is needed here.
std::u16string TrimRight(std::u16string text) {
  while (!text.empty() && text.back() <= 32) text.pop_back();
  return text;
}

// The result serves as the XMP property name in SetGPSRefText. MirrorText ignores an empty name,
// so an id without a name would be written to its tag but not mirrored.
std::string GPSName(TExifTagID id) {
  // The XMP Exif schema names this reference too, though GPSTagName has no
  // entry for it.
  if (id == ttGPSDestDistanceRef) return "GPSDestDistanceRef";
  return GPSTagName(id);
}

// Reads only the first character of a reference tag and folds a-z to upper case, so "k" and "Km/h"
// both give "K". A missing or empty tag gives "", which matches no letter in the getters below and
// so ends as their missing or invalid value.
std::string RefLetter(const TExifSection& section, TExifTagID id) {
  const std::string text = section.GetTextOr(id);
  if (text.empty()) return "";
  const char c = text[0];
  return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
}

}  // namespace

// ------------------------------------------------------------ mirror routes

bool TCustomExifData::MayRemoveMirror(TXMPKnownSchema schema) const {
  // Decides whether an empty value may delete its XMP property. A setter called by the user may
  // always do so. During Rewrite only the tiff and exif schemas may lose properties, since those
  // mirror tags directly; a dc:title or xmp:Rating without a matching tag may hold data of its own
  // and has to survive.
  return !FRewriting || schema == ksTIFF || schema == ksExif;
}

// The common way into the XMP packet for text values. Trailing blanks are cut before the test for
// emptiness, so a tag padded with spaces counts as empty. Bag and Seq values are split into items;
// the other kinds are stored as one value. It does not look at the tags, so callers write those
// themselves, before or after.
void TCustomExifData::MirrorText(TXMPKnownSchema schema, const std::string& name, TXMPValueKind kind,
                                 const std::string& text) {
  // An empty name stands for a value without an XMP counterpart.
  if (name.empty()) return;
  const std::string value = TrimRight(text);
  if (value.empty() && !MayRemoveMirror(schema)) return;
  if (kind == vkBag || kind == vkSeq) {
    // One item for each part between "," and ";", without the blanks around
    // it ("Anna; Ben" gives "Anna" and "Ben"); empty parts give no item.
    std::vector<std::string> items;
    std::size_t from = 0;
    // The bound is inclusive so that the part after the last separator is handled too. For "a;b"
    // the parts start at 0 and 2, then from becomes 4 and the loop ends. For "a;" the last part
    // starts at 2, the size of the text, and is empty.
    while (from <= value.size()) {
      // Without a further separator find_first_of gives npos, the largest size_t, which min turns
      // into the end of the text.
      const std::size_t to = std::min(value.find_first_of(",;", from), value.size());
      std::size_t first = from, last = to;
      while (first < last && static_cast<unsigned char>(value[first]) <= 32) ++first;
      while (last > first && static_cast<unsigned char>(value[last - 1]) <= 32) --last;
      if (last > first) items.emplace_back(value, first, last - first);
      from = to + 1;
    }
    // A text made of separators alone, such as ";,", passes the earlier test for emptiness but
    // gives no items. It has to fall under the same rule, or Rewrite would replace an existing
    // list with an empty one.
    if (items.empty() && !MayRemoveMirror(schema)) return;
    XMPPacket().UpdateArrayProperty(schema, name, kind, items);
    return;
  }
  XMPPacket().UpdateProperty(schema, name, kind, value);
}

// Stores the number as decimal text. The text is never empty, so 0 is mirrored as "0"; a caller
// for whom some number means missing has to remove the property itself.
void TCustomExifData::MirrorInt(TXMPKnownSchema schema, const std::string& name, int value) {
  MirrorText(schema, name, vkSimple, std::to_string(value));
}

// ------------------------------------------------------------- tag writers

void TCustomExifData::SetMainText(TExifTagID id, const std::string& value) {
  // Passes ksUnknown, so only the tag is written. The setters for texts of IFD0 mirror for
  // themselves, because their XMP schema, kind or conversion differs from one to the next.
  SetExifText(skMain, id, value, ksUnknown, {});
}

// Writes a text tag in any section and mirrors it unless schema is ksUnknown. While FRewriting is
// set the tag is left alone and only the mirror is refreshed, a split that the setters called by
// Rewrite have to keep.
void TCustomExifData::SetExifText(TExifSectionId kind, TExifTagID id, const std::string& value,
                                  TXMPKnownSchema schema, const std::string& name) {
  if (!FRewriting) {
    TExifSection& section = Sections(kind);
    std::string current;
    // The value the tag holds is never refused, whatever it contains.
    if (!(section.TryGetText(id, current) && current == value)) section.SetText(id, value);
  }
  if (schema != ksUnknown) MirrorText(schema, name, vkSimple, ExifTextToXMP(value));
}

// An empty name writes the tag without a mirror, as FocalLength and ExposureIndex do. For those
// two a call during Rewrite therefore has no effect at all.
void TCustomExifData::SetExifFraction(TExifSectionId kind, TExifTagID id, TTiffRational value,
                                      const std::string& name) {
  if (!FRewriting) Sections(kind).SetFraction(id, 0, value);
  if (!name.empty()) MirrorText(ksExif, name, vkSimple, value.AsText());
}

// Signed counterpart of SetExifFraction, fixed to the Exif section. It has no case for a value
// without a mirror, so each caller has to pass a property name.
void TCustomExifData::SetExifSignedFraction(TExifTagID id, TTiffSignedRational value, const std::string& name) {
  if (!FRewriting) Sections(skExif).SetSignedFraction(id, 0, value);
  MirrorText(ksExif, name, vkSimple, value.AsText());
}

// The caller picks the value that stands for a missing tag, and setting it removes both tag and
// mirror. Most properties use 0xFFFF, so that 0 can be stored; ColorSpace uses 0, because 0xFFFF
// is a real value there (uncalibrated). Getter and setter have to use the same marker, or Rewrite
// would mirror the marker as if it were data.
void TCustomExifData::SetExifWord(TExifTagID id, std::uint16_t value, std::uint16_t missing,
                                  const std::string& name) {
  if (value == missing) {
    if (!FRewriting) Sections(skExif).RemoveTag(id);
    RemoveXMPProperty(ksExif, name);
    return;
  }
  if (!FRewriting) Sections(skExif).PutElement(id, tvShort, 0, &value);
  MirrorInt(ksExif, name, value);
}

// Here 0 is the marker for a missing tag, so a stored 0 cannot be set through this route. The tag
// is written as UNDEFINED, the type Exif gives to FileSource and SceneType.
void TCustomExifData::SetExifByte(TExifTagID id, std::uint8_t value, const std::string& name) {
  if (value == 0) {
    if (!FRewriting) Sections(skExif).RemoveTag(id);
    RemoveXMPProperty(ksExif, name);
    return;
  }
  if (!FRewriting) Sections(skExif).PutElement(id, tvUndefined, 0, &value);
  MirrorInt(ksExif, name, value);
}

// A value of 0 means no date. The date and its fraction of a second live in two tags, which
// SetDateTime receives together, while XMP takes both as a single property.
void TCustomExifData::SetExifDateTime(TExifSectionId kind, TExifTagID id, TExifTagID subSecID, TDateTime value,
                                      TXMPKnownSchema schema, const std::string& name) {
  if (!FRewriting) Sections(kind).SetDateTime(id, subSecID, value);
  if (value == 0 && !MayRemoveMirror(schema)) return;
  XMPPacket().UpdateDateTimeProperty(schema, name, value);
}

// Reference letters go to the GPS section as text and to the exif schema under the name of the
// tag. An empty value counts as no reference, and since the schema is ksExif its mirror may be
// removed even during Rewrite.
void TCustomExifData::SetGPSRefText(TExifTagID id, const std::string& value) {
  SetExifText(skGPS, id, value, ksExif, GPSName(id));
}

// Writes the tag only. The setters that use it mirror the value themselves, which is why nothing
// remains to be done here during Rewrite. A value the tag already holds is not written again.
void TCustomExifData::SetWindowsTextTag(TExifTagID id, const std::u16string& value) {
  if (FRewriting) return;
  TExifSection& section = Sections(skMain);
  std::u16string current;
  if (section.TryGetWindowsText(id, current) && current == value) return;
  section.SetWindowsText(id, value);
}

// ---------------------------------------------------------- text of IFD0

std::string TCustomExifData::GetCameraMake() const { return RawSection(skMain).GetTextOr(ttMake); }
// The tag gets the text as given, while the mirror gets it converted by ExifTextToXMP. The mirror
// is refreshed even when the tag held the value already, so setting a property to itself repairs
// an XMP packet that had drifted from it.
void TCustomExifData::SetCameraMake(const std::string& value) {
  SetMainText(ttMake, value);
  MirrorText(ksTIFF, "Make", vkSimple, ExifTextToXMP(value));
}

std::string TCustomExifData::GetCameraModel() const { return RawSection(skMain).GetTextOr(ttModel); }
void TCustomExifData::SetCameraModel(const std::string& value) {
  SetMainText(ttModel, value);
  MirrorText(ksTIFF, "Model", vkSimple, ExifTextToXMP(value));
}

std::string TCustomExifData::GetCopyright() const { return RawSection(skMain).GetTextOr(ttCopyright); }
void TCustomExifData::SetCopyright(const std::string& value) {
  SetMainText(ttCopyright, value);
  MirrorText(ksDublinCore, "rights", vkAlt, CopyrightToXMP(value));
}

std::string TCustomExifData::GetImageDescription() const { return RawSection(skMain).GetTextOr(ttImageDescription); }
// ImageDescription and the Windows subject share dc:description. Clearing the description must not
// wipe the text that the subject put there, hence the early return, which an update policy of
// upRemove switches off.
void TCustomExifData::SetImageDescription(const std::string& value) {
  SetMainText(ttImageDescription, value);
  const std::string text = TrimRight(ExifTextToXMP(value));
  // dc:description then belongs to the Windows subject.
  if (text.empty() && GetUpdatePolicy() != upRemove && RawSection(skMain).HasTag(ttXPSubject, kAllTiffTypes, 1))
    return;
  MirrorText(ksDublinCore, "description", vkAlt, text);
}

std::string TCustomExifData::GetSoftware() const { return RawSection(skMain).GetTextOr(ttSoftware); }
// One tag feeds two properties, xmp:CreatorTool and tiff:Software. During Rewrite an empty tag
// removes only the second, since MayRemoveMirror protects the xmp schema.
void TCustomExifData::SetSoftware(const std::string& value) {
  SetMainText(ttSoftware, value);
  const std::string text = ExifTextToXMP(value);
  MirrorText(ksXMPBasic, "CreatorTool", vkSimple, text);
  MirrorText(ksTIFF, "Software", vkSimple, text);
}

// ------------------------------------------------------ Windows text tags

std::u16string TCustomExifData::GetTitle() const { return RawSection(skMain).GetWindowsTextOr(ttXPTitle); }
void TCustomExifData::SetTitle(const std::u16string& value) {
  SetWindowsTextTag(ttXPTitle, value);
  MirrorText(ksDublinCore, "title", vkAlt, WindowsTextToXMP(value));
}

std::u16string TCustomExifData::GetKeywords() const { return RawSection(skMain).GetWindowsTextOr(ttXPKeywords); }
// The keywords are one tag text with separators but two XMP lists, and both have to be updated
// together. "sea; sun" gives the items "sea" and "sun" in each.
void TCustomExifData::SetKeywords(const std::u16string& value) {
  SetWindowsTextTag(ttXPKeywords, value);
  const std::string text = WindowsTextToXMP(value);
  MirrorText(ksDublinCore, "subject", vkBag, text);
  MirrorText(ksMicrosoftPhoto, "LastKeywordXMP", vkBag, text);
}

std::u16string TCustomExifData::GetSubject() const { return RawSection(skMain).GetWindowsTextOr(ttXPSubject); }
// Writes dc:description without regard to ImageDescription, so of two non-empty texts the one set
// last stands in XMP.
void TCustomExifData::SetSubject(const std::u16string& value) {
  SetWindowsTextTag(ttXPSubject, value);
  MirrorText(ksDublinCore, "description", vkAlt, WindowsTextToXMP(value));
}

// XPAuthor wins when both tags hold text; Artist is read only when XPAuthor is missing or empty.
std::u16string TCustomExifData::GetAuthor() const {
  std::u16string author = RawSection(skMain).GetWindowsTextOr(ttXPAuthor);
  if (author.empty()) author = ExifTextToUtf16(RawSection(skMain).GetTextOr(ttArtist));
  return author;
}

// Whether setting Author to value would change no tag: each of XPAuthor and
// Artist is missing or reads value already (Artist as the property widens
// it). Two tags that disagree are both written, whatever the property reads.
bool TCustomExifData::AuthorHolds(const std::u16string& value) const {
  const TExifSection& main = RawSection(skMain);
  const TExifTag* xp = main.FindTag(ttXPAuthor);
  const TExifTag* artist = main.FindTag(ttArtist);
  std::u16string windows;
  std::string text;
  if (xp != nullptr && !(main.TryGetWindowsText(ttXPAuthor, windows) && windows == value)) return false;
  if (artist != nullptr && !(main.TryGetText(ttArtist, text) && ExifTextToUtf16(text) == value)) return false;
  // With neither tag present only an empty value counts as held. Setting "Ann" on a block without
  // an author then goes on to write, while setting "" changes nothing.
  return xp != nullptr || artist != nullptr || value.empty();
}

// The mirror is written first and unconditionally, the tags only when AuthorHolds finds a
// difference. What happens to the tags depends on the text: an empty one removes both, one outside
// ASCII goes to XPAuthor alone, and an ASCII one updates whichever of the two exist, or creates
// XPAuthor when there is neither.
void TCustomExifData::SetAuthor(const std::u16string& value) {
  const std::string text = WindowsTextToXMP(value);
  MirrorText(ksDublinCore, "creator", vkSeq, text);
  MirrorText(ksTIFF, "Artist", vkSimple, text);
  if (FRewriting || AuthorHolds(value)) return;
  // Groups the changes to the two tags into one update of the owner. It comes after the early
  // return, so a call that changes no tag opens no update.
  TOwnerUpdate bracket(this);
  TExifSection& main = Sections(skMain);
  if (value.empty()) {
    main.RemoveTags({ttArtist, ttXPAuthor});
    return;
  }
  // Artist is an ASCII tag and cannot hold this text. It is removed instead of left behind, since
  // it would go on naming the previous author beside the new XPAuthor.
  if (!IsASCIIText(value)) {
    main.RemoveTag(ttArtist);
    main.SetWindowsText(ttXPAuthor, value);
    return;
  }
  if (TExifTag* artist = main.FindTag(ttArtist)) {
    // Copying UTF-16 units into single bytes loses nothing only because IsASCIIText has passed.
    // The NUL added next is the terminator that TIFF counts as part of an ASCII value, so "Ann" is
    // stored with a count of 4.
    std::string bytes(value.begin(), value.end());
    bytes += '\0';
    artist->Reshape(tvAscii, static_cast<std::int32_t>(bytes.size()), bytes.data());
    // XPAuthor is updated where it exists but not added: a block that had only Artist keeps only
    // Artist.
    if (main.FindTag(ttXPAuthor) != nullptr) main.SetWindowsText(ttXPAuthor, value);
    return;
  }
  main.SetWindowsText(ttXPAuthor, value);
}

namespace {

// The text of a UserComment tag, without trailing blanks; none for a
// character code other than Unicode and ASCII (JIS, undefined), or a tag too
// short for one.
std::optional<std::u16string> UserCommentText(const TExifTag& tag, TByteOrder order) {
  // Needs at least 10 bytes: the 8 of the character code and 2 for one UTF-16 unit. The test also
  // guarantees that the header view and the subspan below stay inside the data.
  if (!(tag.DataType() == tvByte || tag.DataType() == tvUndefined) || tag.DataSize() <= 9) return std::nullopt;
  const std::span<const std::byte> data = tag.Data();
  // The codes are compared over all 8 bytes, padding NULs included. That is why the literals are
  // given with an explicit length; without it a string_view would stop at the first NUL.
  const std::string_view header(reinterpret_cast<const char*>(data.data()), 8);
  const std::span<const std::byte> body = data.subspan(8);
  std::u16string comments;
  // Exif 2.3, 4.6.5 UserComment: an 8-byte character code, then the text.
  if (header == std::string_view("UNICODE\0", 8)) {
    const bool bigEndian = order == boBigEndian;
    // The halving drops an odd byte at the end, so the loop never reads past body.
    comments.resize(body.size() / 2);
    for (std::size_t i = 0; i < comments.size(); ++i) {
      const auto a = std::to_integer<unsigned>(body[2 * i]), b = std::to_integer<unsigned>(body[2 * i + 1]);
      // The units follow the byte order of the Exif block, not that of the machine. The bytes 00
      // 41 give 0x0041, "A", in a big-endian block; a little-endian block stores the same letter
      // as 41 00.
      comments[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
  } else if (header == std::string_view("ASCII\0\0\0", 8)) {
    comments = ExifTextToUtf16(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  } else {
    return std::nullopt;
  }
  return TrimRight(std::move(comments));
}

}  // namespace

// XPComment comes first, and UserComment is used only when that is missing or empty. A UserComment
// whose character code is not understood reads as no comment.
std::u16string TCustomExifData::GetComments() const {
  std::u16string comments = RawSection(skMain).GetWindowsTextOr(ttXPComment);
  if (!comments.empty()) return comments;
  const TExifTag* tag = RawSection(skExif).FindTag(ttUserComment);
  if (tag == nullptr) return u"";
  return UserCommentText(*tag, ByteOrder()).value_or(u"");
}

// Whether setting Comments to value would change no tag: each of XPComment
// and UserComment is missing or reads value already. Two tags that disagree
// are both written, whatever the property reads.
bool TCustomExifData::CommentsHold(const std::u16string& value) const {
  const TExifTag* xp = RawSection(skMain).FindTag(ttXPComment);
  const TExifTag* user = RawSection(skExif).FindTag(ttUserComment);
  std::u16string text;
  if (xp != nullptr && !(RawSection(skMain).TryGetWindowsText(ttXPComment, text) && text == value)) return false;
  // The comparison is with an optional: a UserComment that cannot be read gives nullopt, which
  // differs from every value, even an empty one. Such a tag therefore never counts as holding the
  // value, and SetComments goes on to replace or remove it.
  if (user != nullptr && UserCommentText(*user, ByteOrder()) != value) return false;
  return xp != nullptr || user != nullptr || value.empty();
}

// XPComment is written for every text that is not empty, while UserComment is updated only where
// it exists already. Both have to change together, because other readers may look at UserComment
// alone and would go on showing the old text.
void TCustomExifData::SetComments(const std::u16string& value) {
  MirrorText(ksExif, "UserComment", vkAlt, WindowsTextToXMP(value));
  if (FRewriting || CommentsHold(value)) return;
  TOwnerUpdate bracket(this);
  if (value.empty()) {
    Sections(skMain).RemoveTag(ttXPComment);
    Sections(skExif).RemoveTag(ttUserComment);
    return;
  }
  Sections(skMain).SetWindowsText(ttXPComment, value);
  TExifSection& exif = Sections(skExif);
  TExifTag* tag = exif.FindTag(ttUserComment);
  if (tag == nullptr) return;
  // Two bytes for each UTF-16 unit and 8 for the character code, without a terminator: "Hello"
  // needs 18. The sum is done in 64 bits so that a huge text cannot overflow before the comparison
  // with INT32_MAX.
  const std::int64_t size = 2 * static_cast<std::int64_t>(value.size()) + 8;
  // If the text would need more room than the tag had in its source and the section cannot grow,
  // or its size does not fit the 32-bit count, UserComment is emptied. The full text is then in
  // XPComment only, and no outdated comment stays behind.
  if ((size > tag->SourceSize() && !exif.IsExtendable()) || size > INT32_MAX) {
    tag->SetElementCount(0);
    return;
  }
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  std::memcpy(bytes.data(), "UNICODE\0", 8);
  const bool bigEndian = ByteOrder() == boBigEndian;
  // Writes each unit byte by byte in the order of the block, the exact reverse of the decoding in
  // UserCommentText. The two have to change together.
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto high = static_cast<std::byte>(value[i] >> 8), low = static_cast<std::byte>(value[i] & 0xFF);
    bytes[8 + 2 * i] = bigEndian ? high : low;
    bytes[9 + 2 * i] = bigEndian ? low : high;
  }
  tag->Reshape(tvUndefined, static_cast<std::int32_t>(size), bytes.data());
}

// -------------------------------------------------------------- date-times

TDateTime TCustomExifData::GetDateTime() const { return RawSection(skMain).GetDateTimeOr(ttDateTime, ttSubsecTime, 0); }
// DateTime belongs to IFD0 and is mirrored into the tiff schema; the two capture dates below sit
// in the Exif section and go to the exif schema.
void TCustomExifData::SetDateTime(TDateTime value) {
  SetExifDateTime(skMain, ttDateTime, ttSubsecTime, value, ksTIFF, "DateTime");
}

TDateTime TCustomExifData::GetDateTimeOriginal() const {
  return RawSection(skExif).GetDateTimeOr(ttDateTimeOriginal, ttSubsecTimeOriginal, 0);
}
void TCustomExifData::SetDateTimeOriginal(TDateTime value) {
  SetExifDateTime(skExif, ttDateTimeOriginal, ttSubsecTimeOriginal, value, ksExif, "DateTimeOriginal");
}

TDateTime TCustomExifData::GetDateTimeDigitized() const {
  return RawSection(skExif).GetDateTimeOr(ttDateTimeDigitized, ttSubsecTimeDigitized, 0);
}
void TCustomExifData::SetDateTimeDigitized(TDateTime value) {
  SetExifDateTime(skExif, ttDateTimeDigitized, ttSubsecTimeDigitized, value, ksExif, "DateTimeDigitized");
}

// --------------------------------------------------- text of the Exif IFD

#define KELVANE_EXIF_TEXT(Name, Tag, Mirror)                                                                  \
  std::string TCustomExifData::Get##Name() const { return RawSection(skExif).GetTextOr(Tag); }             \
  void TCustomExifData::Set##Name(const std::string& value) {                                               \
    SetExifText(skExif, Tag, value, Mirror ? ksExif : ksUnknown, #Name);                                    \
  }
// The last argument says whether the text has a mirror, named after the property. The three
// SubsecTime texts have none of their own: XMP keeps the fraction inside the date itself, which
// SetExifDateTime writes.
KELVANE_EXIF_TEXT(SpectralSensitivity, ttSpectralSensitivity, true)
KELVANE_EXIF_TEXT(RelatedSoundFile, ttRelatedSoundFile, true)
KELVANE_EXIF_TEXT(ImageUniqueID, ttImageUniqueID, true)
KELVANE_EXIF_TEXT(SubsecTime, ttSubsecTime, false)
KELVANE_EXIF_TEXT(SubsecTimeOriginal, ttSubsecTimeOriginal, false)
KELVANE_EXIF_TEXT(SubsecTimeDigitized, ttSubsecTimeDigitized, false)
#undef KELVANE_EXIF_TEXT

// --------------------------------------------------------------- fractions

#define KELVANE_EXIF_FRACTION(Name, Tag, Mirror)                                                              \
  TTiffRational TCustomExifData::Get##Name() const { return RawSection(skExif).GetFraction(Tag, 0); }     \
  void TCustomExifData::Set##Name(TTiffRational value) { SetExifFraction(skExif, Tag, value, Mirror); }
KELVANE_EXIF_FRACTION(ExposureTime, ttExposureTime, "ExposureTime")
KELVANE_EXIF_FRACTION(FNumber, ttFNumber, "FNumber")
KELVANE_EXIF_FRACTION(CompressedBitsPerPixel, ttCompressedBitsPerPixel, "CompressedBitsPerPixel")
KELVANE_EXIF_FRACTION(ApertureValue, ttApertureValue, "ApertureValue")
KELVANE_EXIF_FRACTION(MaxApertureValue, ttMaxApertureValue, "MaxApertureValue")
KELVANE_EXIF_FRACTION(SubjectDistance, ttSubjectDistance, "SubjectDistance")
KELVANE_EXIF_FRACTION(DigitalZoomRatio, ttDigitalZoomRatio, "DigitalZoomRatio")
KELVANE_EXIF_FRACTION(FocalLength, ttFocalLength, "")
KELVANE_EXIF_FRACTION(ExposureIndex, ttExposureIndex, "")
#undef KELVANE_EXIF_FRACTION

#define KELVANE_EXIF_SIGNED_FRACTION(Name, Tag)                                                                       \
  TTiffSignedRational TCustomExifData::Get##Name() const { return RawSection(skExif).GetSignedFraction(Tag, 0); } \
  void TCustomExifData::Set##Name(TTiffSignedRational value) { SetExifSignedFraction(Tag, value, #Name); }
KELVANE_EXIF_SIGNED_FRACTION(ShutterSpeedValue, ttShutterSpeedValue)
KELVANE_EXIF_SIGNED_FRACTION(BrightnessValue, ttBrightnessValue)
KELVANE_EXIF_SIGNED_FRACTION(ExposureBiasValue, ttExposureBiasValue)
#undef KELVANE_EXIF_SIGNED_FRACTION

// ----------------------------------------------------------- 16-bit values

#define KELVANE_EXIF_WORD(Name, Tag, Missing)                                       \
  std::uint16_t TCustomExifData::Get##Name() const {                                \
    std::uint16_t value;                                                            \
    return RawSection(skExif).TryGetWord(Tag, 0, value) ? value : Missing;          \
  }                                                                                 \
  void TCustomExifData::Set##Name(std::uint16_t value) { SetExifWord(Tag, value, Missing, #Name); }
KELVANE_EXIF_WORD(ExposureProgram, ttExposureProgram, 0xFFFF)
KELVANE_EXIF_WORD(MeteringMode, ttMeteringMode, 0xFFFF)
KELVANE_EXIF_WORD(LightSource, ttLightSource, 0xFFFF)
KELVANE_EXIF_WORD(SensingMethod, ttSensingMethod, 0xFFFF)
KELVANE_EXIF_WORD(CustomRendered, ttCustomRendered, 0xFFFF)
KELVANE_EXIF_WORD(ExposureMode, ttExposureMode, 0xFFFF)
KELVANE_EXIF_WORD(SceneCaptureType, ttSceneCaptureType, 0xFFFF)
KELVANE_EXIF_WORD(GainControl, ttGainControl, 0xFFFF)
KELVANE_EXIF_WORD(Contrast, ttContrast, 0xFFFF)
KELVANE_EXIF_WORD(Saturation, ttSaturation, 0xFFFF)
KELVANE_EXIF_WORD(Sharpness, ttSharpness, 0xFFFF)
KELVANE_EXIF_WORD(SubjectDistanceRange, ttSubjectDistanceRange, 0xFFFF)
KELVANE_EXIF_WORD(ColorSpace, ttColorSpace, 0)
#undef KELVANE_EXIF_WORD

// ------------------------------------------------------------- byte values

TExifFileSource TCustomExifData::GetFileSource() const {
  // Starts at 0, which is also what SetExifByte takes as missing, so a block without the tag
  // passes through Rewrite as missing. The byte is cast without a range check, so code that
  // switches on the result should expect other values too.
  std::uint8_t value = 0;
  RawSection(skExif).TryGetByte(ttFileSource, 0, value);
  return static_cast<TExifFileSource>(value);
}
void TCustomExifData::SetFileSource(TExifFileSource value) {
  SetExifByte(ttFileSource, static_cast<std::uint8_t>(value), "FileSource");
}

TExifSceneType TCustomExifData::GetSceneType() const {
  std::uint8_t value = 0;
  RawSection(skExif).TryGetByte(ttSceneType, 0, value);
  return static_cast<TExifSceneType>(value);
}
void TCustomExifData::SetSceneType(TExifSceneType value) {
  SetExifByte(ttSceneType, static_cast<std::uint8_t>(value), "SceneType");
}

// ------------------------------------------------------ other Exif values

TOptionalWord TCustomExifData::GetFocalLengthIn35mmFilm() const {
  std::uint16_t value;
  return RawSection(skExif).TryGetWord(ttFocalLengthIn35mmFilm, 0, value) ? TOptionalWord::Of(value) : TOptionalWord{};
}
// Missing is a flag of its own here, not a reserved number, so each 16-bit value, 0 included, can
// be stored.
void TCustomExifData::SetFocalLengthIn35mmFilm(TOptionalWord value) {
  if (value.Missing) {
    if (!FRewriting) Sections(skExif).RemoveTag(ttFocalLengthIn35mmFilm);
    RemoveXMPProperty(ksExif, "FocalLengthIn35mmFilm");
    return;
  }
  if (!FRewriting) Sections(skExif).SetWord(ttFocalLengthIn35mmFilm, 0, value.Value);
  MirrorInt(ksExif, "FocalLengthIn35mmFilm", value.Value);
}

TOptionalLongInt TCustomExifData::GetPixelXDimension() const {
  return RawSection(skExif).GetOptionalLongInt(ttPixelXDimension, 0);
}
void TCustomExifData::SetPixelXDimension(TOptionalLongInt value) {
  SetPixelDimension(ttPixelXDimension, value, "PixelXDimension");
}
TOptionalLongInt TCustomExifData::GetPixelYDimension() const {
  return RawSection(skExif).GetOptionalLongInt(ttPixelYDimension, 0);
}
void TCustomExifData::SetPixelYDimension(TOptionalLongInt value) {
  SetPixelDimension(ttPixelYDimension, value, "PixelYDimension");
}

// Shared by both dimensions, which Exif allows as SHORT or LONG. A single SHORT that can hold the
// new value keeps its type: 4000 is written over it in place. 70000, or any value when the tag is
// missing or has another form, is stored as one LONG.
void TCustomExifData::SetPixelDimension(TExifTagID id, TOptionalLongInt value, const std::string& name) {
  if (value.Missing) {
    if (!FRewriting) Sections(skExif).RemoveTag(id);
    XMPPacket().RemoveProperty(ksExif, name);
    return;
  }
  // Tag and mirror both use this unsigned form, so that the text in XMP agrees with the LONG in
  // the tag.
  const auto bits = static_cast<std::uint32_t>(value.Value);
  if (!FRewriting) {
    TExifSection& exif = Sections(skExif);
    TExifTag* tag = exif.FindTag(id);
    if (bits <= 0xFFFF && tag != nullptr && tag->DataType() == tvShort && tag->ElementCount() == 1) {
      const auto word = static_cast<std::uint16_t>(bits);
      tag->OverwriteData(&word);
    } else {
      exif.PutTag(id, tvLong, 1, &bits);
    }
  }
  MirrorText(ksExif, name, vkSimple, std::to_string(bits));
}

TExifPoint TCustomExifData::GetSubjectLocation() const {
  const TExifTag* tag = RawSection(skExif).FindTag(ttSubjectLocation);
  // Needs two 16-bit elements, x and y. A tag with one element or of another type is not read in
  // part but gives a default point.
  if (tag == nullptr || !(tag->DataType() == tvShort || tag->DataType() == tvSShort) || tag->ElementCount() <= 1)
    return {};
  std::uint16_t x = 0, y = 0;
  RawSection(skExif).TryGetWord(ttSubjectLocation, 0, x);
  RawSection(skExif).TryGetWord(ttSubjectLocation, 1, y);
  // The words are read unsigned and turned into signed coordinates, so 65535 comes back as -1.
  // SetSubjectLocation does the reverse.
  return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

void TCustomExifData::SetSubjectLocation(TExifPoint value) {
  if (value.IsInvalid()) {
    if (!FRewriting) Sections(skExif).RemoveTag(ttSubjectLocation);
    RemoveXMPProperty(ksExif, "SubjectLocation");
    return;
  }
  // The mirror is built from these words and not from the point, so XMP shows the same unsigned
  // numbers as the tag: -1 becomes 65535 in both.
  const std::uint16_t words[2] = {static_cast<std::uint16_t>(value.X), static_cast<std::uint16_t>(value.Y)};
  if (!FRewriting) Sections(skExif).PutTag(ttSubjectLocation, tvShort, 2, words);
  const std::string items[2] = {std::to_string(words[0]), std::to_string(words[1])};
  XMPPacket().UpdateSeqProperty(ksExif, "SubjectLocation", items);
}

TOptionalLongInt TCustomExifData::GetOffsetSchema() const {
  return RawSection(skExif).GetOptionalLongInt(ttOffsetSchema, 0);
}

// ----------------------------------------------------- orientation, rating

TTiffOrientation TCustomExifData::GetOrientation() const {
  // The 0 set here stands for a tag that is missing. The word is cast as it is, so a damaged tag
  // can give a number that is no valid orientation.
  std::uint16_t value = 0;
  RawSection(skMain).TryGetWord(ttOrientation, 0, value);
  return static_cast<TTiffOrientation>(value);
}
void TCustomExifData::SetOrientation(TTiffOrientation value) {
  const auto word = static_cast<std::uint16_t>(value);
  if (!FRewriting) {
    if (value == toUndefined) Sections(skMain).RemoveTag(ttOrientation);
    else Sections(skMain).SetWord(ttOrientation, 0, word);
  }
  // An undefined orientation gives an empty text, which MirrorText passes on even during Rewrite,
  // because the schema is ksTIFF.
  MirrorText(ksTIFF, "Orientation", vkSimple, value == toUndefined ? "" : std::to_string(word));
}

TTiffOrientation TCustomExifData::GetThumbnailOrientation() const {
  std::uint16_t value = 0;
  RawSection(skThumbnail).TryGetWord(ttOrientation, 0, value);
  return static_cast<TTiffOrientation>(value);
}
void TCustomExifData::SetThumbnailOrientation(TTiffOrientation value) {
  // The orientation of the thumbnail has no mirror, so Rewrite has nothing to do here.
  if (FRewriting) return;
  if (value == toUndefined) Sections(skThumbnail).RemoveTag(ttOrientation);
  else Sections(skThumbnail).SetWord(ttOrientation, 0, static_cast<std::uint16_t>(value));
}

TWindowsStarRating TCustomExifData::GetUserRating() const {
  std::uint16_t value = 0;
  RawSection(skMain).TryGetWord(ttRating, 0, value);
  // Ratings above five read as five stars, so a tag holding 7 gives urFiveStars.
  return value > 5 ? urFiveStars : static_cast<TWindowsStarRating>(value);
}
void TCustomExifData::SetUserRating(TWindowsStarRating value) {
  // Both tables are indexed by the number of stars and have to stay in step. Four stars are
  // written as "75" to the Microsoft Photo rating and as "4" to xmp:Rating; index 0 gives an empty
  // text for both.
  static constexpr const char* kPercent[] = {"", "1", "25", "50", "75", "99"};
  static constexpr const char* kStars[] = {"", "1", "2", "3", "4", "5"};
  const auto index = static_cast<std::size_t>(value) <= 5 ? static_cast<std::size_t>(value) : 5;
  // Compares with what the getter reports, not with the raw tag. A tag of 7 already reads as five
  // stars, so setting five stars leaves it as it is.
  if (!FRewriting && value != GetUserRating()) {
    if (value == urUndefined) Sections(skMain).RemoveTag(ttRating);
    else Sections(skMain).SetWord(ttRating, 0, static_cast<std::uint16_t>(index));
  }
  MirrorText(ksMicrosoftPhoto, "Rating", vkSimple, kPercent[index]);
  MirrorText(ksXMPBasic, "Rating", vkSimple, kStars[index]);
}

// --------------------------------------------------------------------- GPS

TGPSAltitudeRef TCustomExifData::GetGPSAltitudeRef() const {
  std::uint8_t value;
  if (!RawSection(skGPS).TryGetByte(ttGPSAltitudeRef, 0, value)) return alTagMissing;
  // Bytes other than 0 and 1 give alOther, which is kept apart from a missing tag so that the
  // setter can tell the two cases from each other.
  return value == 0 ? alAboveSeaLevel : value == 1 ? alBelowSeaLevel : alOther;
}
void TCustomExifData::SetGPSAltitudeRef(TGPSAltitudeRef value) {
  // alOther cannot be turned back into the byte it was read from. Setting it therefore leaves the
  // tag untouched and only removes the mirror, whereas alTagMissing removes both.
  if (value == alTagMissing || value == alOther) {
    if (value == alTagMissing && !FRewriting) Sections(skGPS).RemoveTag(ttGPSAltitudeRef);
    RemoveXMPProperty(ksExif, "GPSAltitudeRef");
    return;
  }
  const std::uint8_t byte = value == alBelowSeaLevel ? 1 : 0;
  if (!FRewriting) Sections(skGPS).SetByte(ttGPSAltitudeRef, 0, byte);
  MirrorInt(ksExif, "GPSAltitudeRef", byte);
}

TGPSStatus TCustomExifData::GetGPSStatus() const {
  const std::string letter = RefLetter(RawSection(skGPS), ttGPSStatus);
  return letter == "A" ? stMeasurementActive : letter == "V" ? stMeasurementVoid : stMissingOrInvalid;
}
// The table is indexed by the enum value, so its order has to follow that of TGPSStatus, with the
// missing state at 0. The remainder keeps the index inside the table for a value cast from
// elsewhere. The setters for the other references work the same way.
void TCustomExifData::SetGPSStatus(TGPSStatus value) {
  static constexpr const char* kTexts[] = {"", "A", "V"};
  SetGPSRefText(ttGPSStatus, kTexts[static_cast<std::size_t>(value) % 3]);
}

// The mode is stored as the digit "2" or "3" in a text tag, not as a number, so it takes the same
// route as the reference letters.
TGPSMeasureMode TCustomExifData::GetGPSMeasureMode() const {
  const std::string letter = RefLetter(RawSection(skGPS), ttGPSMeasureMode);
  return letter == "2" ? mm2D : letter == "3" ? mm3D : mmUnknown;
}
void TCustomExifData::SetGPSMeasureMode(TGPSMeasureMode value) {
  static constexpr const char* kTexts[] = {"", "2", "3"};
  SetGPSRefText(ttGPSMeasureMode, kTexts[static_cast<std::size_t>(value) % 3]);
}

TGPSSpeedRef TCustomExifData::GetGPSSpeedRef() const {
  const std::string letter = RefLetter(RawSection(skGPS), ttGPSSpeedRef);
  return letter == "K" ? srKilometresPerHour : letter == "M" ? srMilesPerHour : letter == "N" ? srKnots : srMissingOrInvalid;
}
void TCustomExifData::SetGPSSpeedRef(TGPSSpeedRef value) {
  static constexpr const char* kTexts[] = {"", "K", "M", "N"};
  SetGPSRefText(ttGPSSpeedRef, kTexts[static_cast<std::size_t>(value) % 4]);
}

namespace {
// Shared by the track, image direction and destination bearing references, which use the same two
// letters. Any other letter reads as missing or invalid; Rewrite then removes its mirror but
// leaves the tag as found.
TGPSDirectionRef DirectionRef(const TExifSection& gps, TExifTagID id) {
  const std::string letter = RefLetter(gps, id);
  return letter == "T" ? drTrueNorth : letter == "M" ? drMagneticNorth : drMissingOrInvalid;
}
// Counterpart of DirectionRef for the three setters, in the order of TGPSDirectionRef.
constexpr const char* kDirectionTexts[] = {"", "T", "M"};
}  // namespace

TGPSDirectionRef TCustomExifData::GetGPSTrackRef() const { return DirectionRef(RawSection(skGPS), ttGPSTrackRef); }
void TCustomExifData::SetGPSTrackRef(TGPSDirectionRef value) {
  SetGPSRefText(ttGPSTrackRef, kDirectionTexts[static_cast<std::size_t>(value) % 3]);
}
TGPSDirectionRef TCustomExifData::GetGPSImgDirectionRef() const {
  return DirectionRef(RawSection(skGPS), ttGPSImgDirectionRef);
}
void TCustomExifData::SetGPSImgDirectionRef(TGPSDirectionRef value) {
  SetGPSRefText(ttGPSImgDirectionRef, kDirectionTexts[static_cast<std::size_t>(value) % 3]);
}
TGPSDirectionRef TCustomExifData::GetGPSDestBearingRef() const {
  return DirectionRef(RawSection(skGPS), ttGPSDestBearingRef);
}
void TCustomExifData::SetGPSDestBearingRef(TGPSDirectionRef value) {
  SetGPSRefText(ttGPSDestBearingRef, kDirectionTexts[static_cast<std::size_t>(value) % 3]);
}

TGPSDistanceRef TCustomExifData::GetGPSDestDistanceRef() const {
  const std::string letter = RefLetter(RawSection(skGPS), ttGPSDestDistanceRef);
  return letter == "K" ? dsKilometres : letter == "M" ? dsMiles : letter == "N" ? dsKnots : dsMissingOrInvalid;
}
void TCustomExifData::SetGPSDestDistanceRef(TGPSDistanceRef value) {
  static constexpr const char* kTexts[] = {"", "K", "M", "N"};
  SetGPSRefText(ttGPSDestDistanceRef, kTexts[static_cast<std::size_t>(value) % 4]);
}

std::string TCustomExifData::GetGPSSatellites() const { return RawSection(skGPS).GetTextOr(ttGPSSatellites); }
void TCustomExifData::SetGPSSatellites(const std::string& value) {
  SetExifText(skGPS, ttGPSSatellites, value, ksExif, "GPSSatellites");
}
std::string TCustomExifData::GetGPSMapDatum() const { return RawSection(skGPS).GetTextOr(ttGPSMapDatum); }
void TCustomExifData::SetGPSMapDatum(const std::string& value) {
  SetExifText(skGPS, ttGPSMapDatum, value, ksExif, "GPSMapDatum");
}
std::string TCustomExifData::GetGPSDateStamp() const { return RawSection(skGPS).GetTextOr(ttGPSDateStamp); }
void TCustomExifData::SetGPSDateStamp(const std::string& value) {
  // Has no mirror of its own, because the XMP GPSTimeStamp holds date and time together.
  // SetGPSDateTimeUTC is the route that writes it.
  SetExifText(skGPS, ttGPSDateStamp, value, ksUnknown, "");
}

#define KELVANE_GPS_FRACTION(Name, Tag)                                                                    \
  TTiffRational TCustomExifData::Get##Name() const { return RawSection(skGPS).GetFraction(Tag, 0); }     \
  void TCustomExifData::Set##Name(TTiffRational value) { SetExifFraction(skGPS, Tag, value, #Name); }
// Each of these is mirrored under its own name, so the first argument is also the XMP property
// name and cannot be changed freely.
KELVANE_GPS_FRACTION(GPSAltitude, ttGPSAltitude)
KELVANE_GPS_FRACTION(GPSDOP, ttGPSDOP)
KELVANE_GPS_FRACTION(GPSSpeed, ttGPSSpeed)
KELVANE_GPS_FRACTION(GPSTrack, ttGPSTrack)
KELVANE_GPS_FRACTION(GPSImgDirection, ttGPSImgDirection)
KELVANE_GPS_FRACTION(GPSDestBearing, ttGPSDestBearing)
KELVANE_GPS_FRACTION(GPSDestDistance, ttGPSDestDistance)
#undef KELVANE_GPS_FRACTION

std::uint16_t TCustomExifData::GetGPSDifferential() const {
  // 0xFFFF marks a missing tag, since 0 is a real value here (no differential correction). The
  // setter takes the same marker to remove the tag.
  std::uint16_t value;
  return RawSection(skGPS).TryGetWord(ttGPSDifferential, 0, value) ? value : 0xFFFF;
}
void TCustomExifData::SetGPSDifferential(std::uint16_t value) {
  if (value == 0xFFFF) {
    if (!FRewriting) Sections(skGPS).RemoveTag(ttGPSDifferential);
    RemoveXMPProperty(ksExif, "GPSDifferential");
    return;
  }
  if (!FRewriting) Sections(skGPS).PutElement(ttGPSDifferential, tvShort, 0, &value);
  MirrorInt(ksExif, "GPSDifferential", static_cast<std::int8_t>(value & 0xFF));
}

TTiffRational TCustomExifData::GetGPSTimeStampElement(int index) const {
  return RawSection(skGPS).GetFraction(ttGPSTimeStamp, index);
}
void TCustomExifData::SetGPSTimeStampElement(int index, TTiffRational value) {
  // The tag holds three fractions: hours at 0, minutes at 1 and seconds at 2.
  if (index < 0 || index > 2) throw ERangeError();
  Sections(skGPS).SetFraction(ttGPSTimeStamp, index, value);
  // The mirror holds the complete moment and is out of date once one element changes, so it is
  // dropped instead of being rebuilt from a time that may be half set. While an update is open it
  // is left alone.
  if (FUpdateCount == 0) RemoveXMPProperty(ksExif, "GPSTimeStamp");
}

// Joins the GPS date text and the three time fractions into one moment. Without a usable time the
// date alone is returned, and 0 when there is none either. Without a usable date the day is
// borrowed from the picture's own dates.
TDateTime TCustomExifData::GetGPSDateTimeUTC() const {
  const TExifSection& gps = RawSection(skGPS);
  TDateTime date = 0;
  const std::string stamp = gps.GetTextOr(ttGPSDateStamp);
  // Reads a run of digits, refusing signs and blanks. It indexes stamp without a bounds check, so
  // the test for a size of 10 has to come first in the condition below.
  const auto number = [&](std::size_t from, std::size_t length, int& value) {
    value = 0;
    for (std::size_t k = from; k < from + length; ++k) {
      if (stamp[k] < '0' || stamp[k] > '9') return false;
      value = value * 10 + (stamp[k] - '0');
    }
    return true;
  };
  int year, month, day;
  // For "2024:05:17" the year starts at 0, the month at 5 and the day at 8. The characters between
  // them are not examined, so "2024-05-17" reads the same. A stamp of another length or with other
  // characters in the numbers leaves date at 0.
  if (stamp.size() == 10 && number(0, 4, year) && number(5, 2, month) && number(8, 2, day) &&
      !TryEncodeDate(year, month, day, date))
    date = 0;
  const TTiffRational h = gps.GetFraction(ttGPSTimeStamp, 0), m = gps.GetFraction(ttGPSTimeStamp, 1),
                      s = gps.GetFraction(ttGPSTimeStamp, 2);
  TDateTime time = 0;
  if (h.IsMissing() || m.IsMissing() || s.IsMissing()) return date;
  // Drops fractions of a unit, so seconds of 5999/100 count as 59. The limit of 1000 keeps a huge
  // quotient from turning negative in an int, yet is still far out of range, so TryEncodeTime
  // refuses it. The division relies on the test for missing fractions just before.
  const auto whole = [](TTiffRational r) { return static_cast<int>(std::min<std::uint32_t>(r.Numerator / r.Denominator, 1000)); };
  if (!TryEncodeTime(whole(h), whole(m), whole(s), 0, time)) return date;
  if (date == 0) {
    // The day the picture was taken, as the XMP Exif mapping takes it;
    // DateTime is when the file was last changed, often days later, and
    // stands in only without a capture date.
    TDateTime capture = GetDateTimeOriginal();
    if (capture == 0) capture = GetDateTime();
    date = DateOf(capture);
    // A time without any day is no point in time.
    if (date == 0) return 0;
  }
  // In a TDateTime before day 0 the time of day counts away from zero: day -2 at 06:00 is -2.25,
  // not -1.75. The time is therefore subtracted from a negative date.
  return date < 0 ? date - time : date + time;
}

// Writes date text and time fractions together from one value, with 0 removing both tags and the
// mirror. Only whole seconds reach the tags.
void TCustomExifData::SetGPSDateTimeUTC(TDateTime value) {
  TOwnerUpdate bracket(this);
  if (value == 0) {
    if (!FRewriting) Sections(skGPS).RemoveTags({ttGPSDateStamp, ttGPSTimeStamp});
    RemoveXMPProperty(ksExif, "GPSTimeStamp");
    return;
  }
  if (!FRewriting) {
    int year, month, day;
    DecodeDate(value, year, month, day);
    // The absolute value makes the time of day right for dates before day 0 too, matching the way
    // GetGPSDateTimeUTC puts them together.
    const double fraction = std::fabs(value - std::trunc(value));
    // The small addition makes up for rounding in the double: 12:34:56 may arrive as 45295.9999997
    // seconds and would otherwise lose a whole second. The upper limit keeps a time just before
    // midnight from becoming 24:00:00.
    const auto seconds = static_cast<std::uint32_t>(std::min(86399.0, std::floor(fraction * 86400 + 1e-6)));
    TExifSection& gps = Sections(skGPS);
    gps.SetText(ttGPSDateStamp, Format("%.4d:%.2d:%.2d", year, month, day));
    // Splits the seconds of the day: 45296 gives 45296 / 3600 = 12, 45296 / 60 % 60 = 34 and 45296
    // % 60 = 56, each over a denominator of 1.
    gps.SetFraction(ttGPSTimeStamp, 0, {seconds / 3600, 1});
    gps.SetFraction(ttGPSTimeStamp, 1, {seconds / 60 % 60, 1});
    gps.SetFraction(ttGPSTimeStamp, 2, {seconds % 60, 1});
  }
  XMPPacket().UpdateDateTimeProperty(ksExif, "GPSTimeStamp", value, true);
}

std::string TCustomExifData::GetInteropTypeName() const { return RawSection(skInterop).GetTextOr(ttInteropIndex); }
void TCustomExifData::SetInteropTypeName(const std::string& value) {
  SetExifText(skInterop, ttInteropIndex, value, ksUnknown, "");
}

// ------------------------------------------------------------------ Rewrite

void TCustomExifData::Rewrite() {
  // Passes each property through its own setter with FRewriting set, so that XMP is brought in
  // line with the tags and the tags stay as they are. A setter added here has to respect the flag
  // and leave its tag alone while it is set. The bracket is declared before the flag, so the flag
  // is already cleared again when the update ends.
  TOwnerUpdate bracket(this);
  struct TRewriting {
    bool& Flag;
    explicit TRewriting(bool& flag) : Flag(flag) { Flag = true; }
    // Runs on an exception too, so a failing setter cannot leave the object in a state where later
    // setters skip their tags. It sets false instead of the earlier value, so the guard does not
    // nest.
    ~TRewriting() { Flag = false; }
  } rewriting(FRewriting);

  SetCameraMake(GetCameraMake());
  SetCameraModel(GetCameraModel());
  SetCopyright(GetCopyright());
  SetDateTime(GetDateTime());
  // Has to come before SetSubject, as both write dc:description. The subject wins when it has
  // text; an empty one leaves the description written here, because MayRemoveMirror protects the
  // dc schema during Rewrite.
  SetImageDescription(GetImageDescription());
  SetOrientation(GetOrientation());
  // Properties that are objects are assigned to themselves in place of a getter and setter pair,
  // so their Assign has to cope with being its own source.
  FResolution->Assign(FResolution.get());
  SetSoftware(GetSoftware());
  SetAuthor(GetAuthor());
  SetComments(GetComments());
  SetKeywords(GetKeywords());
  SetSubject(GetSubject());
  SetTitle(GetTitle());
  SetUserRating(GetUserRating());

  SetApertureValue(GetApertureValue());
  SetBrightnessValue(GetBrightnessValue());
  SetColorSpace(GetColorSpace());
  SetContrast(GetContrast());
  SetCompressedBitsPerPixel(GetCompressedBitsPerPixel());
  SetDateTimeOriginal(GetDateTimeOriginal());
  SetDateTimeDigitized(GetDateTimeDigitized());
  SetDigitalZoomRatio(GetDigitalZoomRatio());
  FExifVersion->Assign(FExifVersion.get());
  SetPixelXDimension(GetPixelXDimension());
  SetPixelYDimension(GetPixelYDimension());
  SetExposureBiasValue(GetExposureBiasValue());
  SetExposureIndex(GetExposureIndex());
  SetExposureMode(GetExposureMode());
  SetExposureProgram(GetExposureProgram());
  SetExposureTime(GetExposureTime());
  SetFileSource(GetFileSource());
  FFlash->Assign(FFlash.get());
  FFlashPixVersion->Assign(FFlashPixVersion.get());
  SetFNumber(GetFNumber());
  SetFocalLength(GetFocalLength());
  SetFocalLengthIn35mmFilm(GetFocalLengthIn35mmFilm());
  FFocalPlaneResolution->Assign(FFocalPlaneResolution.get());
  SetGainControl(GetGainControl());
  SetImageUniqueID(GetImageUniqueID());
  FISOSpeedRatings->Assign(FISOSpeedRatings.get());
  SetLightSource(GetLightSource());
  SetMaxApertureValue(GetMaxApertureValue());
  SetMeteringMode(GetMeteringMode());
  SetRelatedSoundFile(GetRelatedSoundFile());
  SetCustomRendered(GetCustomRendered());
  SetSaturation(GetSaturation());
  SetSceneCaptureType(GetSceneCaptureType());
  SetSceneType(GetSceneType());
  SetSensingMethod(GetSensingMethod());
  SetSharpness(GetSharpness());
  SetShutterSpeedValue(GetShutterSpeedValue());
  SetSpectralSensitivity(GetSpectralSensitivity());
  SetSubjectDistance(GetSubjectDistance());
  SetSubjectDistanceRange(GetSubjectDistanceRange());
  SetSubjectLocation(GetSubjectLocation());

  FGPSVersion->Assign(FGPSVersion.get());
  FGPSLatitude->Assign(FGPSLatitude.get());
  FGPSLongitude->Assign(FGPSLongitude.get());
  SetGPSAltitudeRef(GetGPSAltitudeRef());
  SetGPSAltitude(GetGPSAltitude());
  SetGPSSatellites(GetGPSSatellites());
  SetGPSStatus(GetGPSStatus());
  SetGPSMeasureMode(GetGPSMeasureMode());
  SetGPSDOP(GetGPSDOP());
  SetGPSSpeedRef(GetGPSSpeedRef());
  SetGPSSpeed(GetGPSSpeed());
  SetGPSTrackRef(GetGPSTrackRef());
  SetGPSTrack(GetGPSTrack());
  SetGPSImgDirectionRef(GetGPSImgDirectionRef());
  SetGPSImgDirection(GetGPSImgDirection());
  SetGPSMapDatum(GetGPSMapDatum());
  FGPSDestLatitude->Assign(FGPSDestLatitude.get());
  FGPSDestLongitude->Assign(FGPSDestLongitude.get());
  SetGPSDestBearingRef(GetGPSDestBearingRef());
  SetGPSDestBearing(GetGPSDestBearing());
  SetGPSDestDistanceRef(GetGPSDestDistanceRef());
  SetGPSDestDistance(GetGPSDestDistance());
  SetGPSDifferential(GetGPSDifferential());
  // A GPS time without a date stamp is mirrored with the day that the getter borrows from the
  // capture date. The borrowed day reaches XMP only, since the tags are not written here.
  SetGPSDateTimeUTC(GetGPSDateTimeUTC());

  SetThumbnailOrientation(GetThumbnailOrientation());
  FThumbnailResolution->Assign(FThumbnailResolution.get());
}

}  // namespace zelk
