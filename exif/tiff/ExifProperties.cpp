// The named Exif properties of TCustomExifData, each read and written as its
// entry of kExifProperties says: each getter reads its tags, each setter
// writes them and mirrors the value into the XMP packet; and Rewrite, which
// walks the table and mirrors every mirrored property again.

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

std::string TrimRight(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
  return text;
}

std::u16string TrimRight(std::u16string text) {
  while (!text.empty() && text.back() <= 32) text.pop_back();
  return text;
}

std::string RefLetter(const TExifSection& section, TExifTagID id) {
  const std::string text = section.GetTextOr(id);
  if (text.empty()) return "";
  const char c = text[0];
  return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
}

TXMPValueKind ValueKind(TExifMirrorKind kind) {
  switch (kind) {
    case mkStructure: return vkStructure;
    case mkAlt: return vkAlt;
    case mkBag: return vkBag;
    case mkSeq: return vkSeq;
    case mkNone:
    case mkSimple:
    case mkDate: break;
  }
  return vkSimple;
}

// The dispatch of Rewrite and of the by-entry accessors takes a type that
// one property alone has for that property.
static_assert(detail::CountOfType(ptPoint) == 1 && detail::CountOfType(ptRating) == 1 &&
              detail::CountOfType(ptAltitudeRef) == 1 && detail::CountOfType(ptGPSDateTime) == 1 &&
              detail::CountOfType(ptFlash) == 1 && detail::CountOfType(ptISOSpeed) == 1);

// The text of a UserComment tag, without trailing blanks; none for a
// character code other than Unicode and ASCII (JIS, undefined), or a tag too
// short for one.
std::optional<std::u16string> UserCommentText(const TExifTag& tag, TByteOrder order) {
  if (!(tag.DataType() == tvByte || tag.DataType() == tvUndefined) || tag.DataSize() <= 9) return std::nullopt;
  const std::span<const std::byte> data = tag.Data();
  const std::string_view header(reinterpret_cast<const char*>(data.data()), 8);
  const std::span<const std::byte> body = data.subspan(8);
  std::u16string comments;
  // Exif 2.3, 4.6.5 UserComment: an 8-byte character code, then the text.
  if (header == std::string_view("UNICODE\0", 8)) {
    const bool bigEndian = order == boBigEndian;
    comments.resize(body.size() / 2);
    for (std::size_t i = 0; i < comments.size(); ++i) {
      const auto a = std::to_integer<unsigned>(body[2 * i]), b = std::to_integer<unsigned>(body[2 * i + 1]);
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

// ------------------------------------------------------------ mirror routes

bool TCustomExifData::MayRemoveMirror(TXMPKnownSchema schema) const {
  return !FRewriting || schema == ksTIFF || schema == ksExif;
}

void TCustomExifData::MirrorText(TXMPKnownSchema schema, const std::string& name, TXMPValueKind kind,
                                 const std::string& text) {
  if (name.empty()) return;
  const std::string value = TrimRight(text);
  if (value.empty() && !MayRemoveMirror(schema)) return;
  if (kind == vkBag || kind == vkSeq) {
    // One item for each part between "," and ";", without the blanks around
    // it ("Anna; Ben" gives "Anna" and "Ben"); empty parts give no item.
    std::vector<std::string> items;
    std::size_t from = 0;
    while (from <= value.size()) {
      const std::size_t to = std::min(value.find_first_of(",;", from), value.size());
      std::size_t first = from, last = to;
      while (first < last && static_cast<unsigned char>(value[first]) <= 32) ++first;
      while (last > first && static_cast<unsigned char>(value[last - 1]) <= 32) --last;
      if (last > first) items.emplace_back(value, first, last - first);
      from = to + 1;
    }
    if (items.empty() && !MayRemoveMirror(schema)) return;
    XMPPacket().UpdateArrayProperty(schema, name, kind, items);
    return;
  }
  XMPPacket().UpdateProperty(schema, name, kind, value);
}

void TCustomExifData::MirrorInt(TXMPKnownSchema schema, const std::string& name, int value) {
  MirrorText(schema, name, vkSimple, std::to_string(value));
}

void TCustomExifData::Mirror(const TExifPropertyInfo& info, const std::string& text) {
  if (info.Mirror == mkNone) return;
  MirrorText(info.Schema, std::string(info.XMPName), ValueKind(info.Mirror), text);
  if (info.AlsoMirror != mkNone) MirrorText(info.AlsoSchema, std::string(info.AlsoName), ValueKind(info.AlsoMirror), text);
}

void TCustomExifData::RemoveMirror(const TExifPropertyInfo& info) {
  if (info.Mirror != mkNone) RemoveXMPProperty(info.Schema, std::string(info.XMPName));
}

// ------------------------------------------------------------- tag writers

void TCustomExifData::WriteTagText(const TExifPropertyInfo& info, const std::string& value) {
  if (FRewriting) return;
  TExifSection& section = Sections(info.Section);
  std::string current;
  // The value the tag holds is never refused, whatever it contains.
  if (!(section.TryGetText(info.Tag, current) && current == value)) section.SetText(info.Tag, value);
}

void TCustomExifData::SetWindowsTextTag(TExifTagID id, const std::u16string& value) {
  if (FRewriting) return;
  TExifSection& section = Sections(skMain);
  std::u16string current;
  if (section.TryGetWindowsText(id, current) && current == value) return;
  section.SetWindowsText(id, value);
}

// ------------------------------------------------------------------- texts

std::string TCustomExifData::GetTextProperty(TExifProperty property) const {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  return RawSection(info.Section).GetTextOr(info.Tag);
}

void TCustomExifData::SetTextProperty(TExifProperty property, const std::string& value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  WriteTagText(info, value);
  switch (property) {
    case epCopyright:
      Mirror(info, CopyrightToXMP(value));
      return;
    case epImageDescription: {
      const std::string text = TrimRight(ExifTextToXMP(value));
      // dc:description then belongs to the Windows subject.
      if (text.empty() && GetUpdatePolicy() != upRemove && RawSection(skMain).HasTag(ttXPSubject, kAllTiffTypes, 1))
        return;
      Mirror(info, text);
      return;
    }
    default:
      if (info.Mirror != mkNone) Mirror(info, ExifTextToXMP(value));
      return;
  }
}

// ------------------------------------------------------ Windows text tags

std::u16string TCustomExifData::GetWindowsTextProperty(TExifProperty property) const {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  std::u16string text = RawSection(info.Section).GetWindowsTextOr(info.Tag);
  if (!text.empty()) return text;
  if (property == epAuthor) return ExifTextToUtf16(RawSection(skMain).GetTextOr(ttArtist));
  if (property == epComments) {
    const TExifTag* tag = RawSection(skExif).FindTag(ttUserComment);
    if (tag == nullptr) return u"";
    return UserCommentText(*tag, ByteOrder()).value_or(u"");
  }
  return text;
}

void TCustomExifData::SetWindowsTextProperty(TExifProperty property, const std::u16string& value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  switch (property) {
    case epAuthor: SetAuthorTags(info, value); return;
    case epComments: SetCommentsTags(info, value); return;
    default:
      SetWindowsTextTag(info.Tag, value);
      Mirror(info, WindowsTextToXMP(value));
      return;
  }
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
  return xp != nullptr || artist != nullptr || value.empty();
}

void TCustomExifData::SetAuthorTags(const TExifPropertyInfo& info, const std::u16string& value) {
  Mirror(info, WindowsTextToXMP(value));
  if (FRewriting || AuthorHolds(value)) return;
  TOwnerUpdate bracket(this);
  TExifSection& main = Sections(skMain);
  if (value.empty()) {
    main.RemoveTags({ttArtist, ttXPAuthor});
    return;
  }
  if (!IsASCIIText(value)) {
    main.RemoveTag(ttArtist);
    main.SetWindowsText(ttXPAuthor, value);
    return;
  }
  if (TExifTag* artist = main.FindTag(ttArtist)) {
    std::string bytes(value.begin(), value.end());
    bytes += '\0';
    artist->Reshape(tvAscii, static_cast<std::int32_t>(bytes.size()), bytes.data());
    if (main.FindTag(ttXPAuthor) != nullptr) main.SetWindowsText(ttXPAuthor, value);
    return;
  }
  main.SetWindowsText(ttXPAuthor, value);
}

// Whether setting Comments to value would change no tag: each of XPComment
// and UserComment is missing or reads value already. Two tags that disagree
// are both written, whatever the property reads.
bool TCustomExifData::CommentsHold(const std::u16string& value) const {
  const TExifTag* xp = RawSection(skMain).FindTag(ttXPComment);
  const TExifTag* user = RawSection(skExif).FindTag(ttUserComment);
  std::u16string text;
  if (xp != nullptr && !(RawSection(skMain).TryGetWindowsText(ttXPComment, text) && text == value)) return false;
  if (user != nullptr && UserCommentText(*user, ByteOrder()) != value) return false;
  return xp != nullptr || user != nullptr || value.empty();
}

void TCustomExifData::SetCommentsTags(const TExifPropertyInfo& info, const std::u16string& value) {
  Mirror(info, WindowsTextToXMP(value));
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
  const std::int64_t size = 2 * static_cast<std::int64_t>(value.size()) + 8;
  if ((size > tag->SourceSize() && !exif.IsExtendable()) || size > INT32_MAX) {
    tag->SetElementCount(0);
    return;
  }
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  std::memcpy(bytes.data(), "UNICODE\0", 8);
  const bool bigEndian = ByteOrder() == boBigEndian;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto high = static_cast<std::byte>(value[i] >> 8), low = static_cast<std::byte>(value[i] & 0xFF);
    bytes[8 + 2 * i] = bigEndian ? high : low;
    bytes[9 + 2 * i] = bigEndian ? low : high;
  }
  tag->Reshape(tvUndefined, static_cast<std::int32_t>(size), bytes.data());
}

// -------------------------------------------------------------- date-times

TDateTime TCustomExifData::GetDateTimeProperty(TExifProperty property) const {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  if (info.Type == ptGPSDateTime) return GetGPSDateTimeUTC();
  return RawSection(info.Section).GetDateTimeOr(info.Tag, info.SubTag, 0);
}

void TCustomExifData::SetDateTimeProperty(TExifProperty property, TDateTime value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  if (info.Type == ptGPSDateTime) {
    SetGPSDateTimeUTC(value);
    return;
  }
  if (!FRewriting) Sections(info.Section).SetDateTime(info.Tag, info.SubTag, value);
  if (info.Mirror == mkNone || (value == 0 && !MayRemoveMirror(info.Schema))) return;
  XMPPacket().UpdateDateTimeProperty(info.Schema, std::string(info.XMPName), value);
}

// --------------------------------------------------------------- fractions

TTiffRational TCustomExifData::GetFractionProperty(TExifProperty property) const {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  return RawSection(info.Section).GetFraction(info.Tag, 0);
}

void TCustomExifData::SetFractionProperty(TExifProperty property, TTiffRational value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  if (!FRewriting) Sections(info.Section).SetFraction(info.Tag, 0, value);
  Mirror(info, value.AsText());
}

TTiffSignedRational TCustomExifData::GetSignedFractionProperty(TExifProperty property) const {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  return RawSection(info.Section).GetSignedFraction(info.Tag, 0);
}

void TCustomExifData::SetSignedFractionProperty(TExifProperty property, TTiffSignedRational value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  if (!FRewriting) Sections(info.Section).SetSignedFraction(info.Tag, 0, value);
  Mirror(info, value.AsText());
}

// ----------------------------------------------------------------- numbers

std::uint16_t TCustomExifData::GetWordProperty(TExifProperty property) const {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  std::uint16_t value;
  return RawSection(info.Section).TryGetWord(info.Tag, 0, value) ? value : info.Missing;
}

void TCustomExifData::SetWordProperty(TExifProperty property, std::uint16_t value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  if (value == info.Missing) {
    if (!FRewriting) Sections(info.Section).RemoveTag(info.Tag);
    RemoveMirror(info);
    return;
  }
  if (!FRewriting) Sections(info.Section).PutElement(info.Tag, tvShort, 0, &value);
  // GPSDifferential is a signed byte in XMP's Exif schema.
  Mirror(info, std::to_string(property == epGPSDifferential ? static_cast<int>(static_cast<std::int8_t>(value & 0xFF))
                                                            : static_cast<int>(value)));
}

std::uint8_t TCustomExifData::GetByteProperty(TExifProperty property) const {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  std::uint8_t value = 0;
  RawSection(info.Section).TryGetByte(info.Tag, 0, value);
  return value;
}

void TCustomExifData::SetByteProperty(TExifProperty property, std::uint8_t value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  if (value == 0) {
    if (!FRewriting) Sections(info.Section).RemoveTag(info.Tag);
    RemoveMirror(info);
    return;
  }
  if (!FRewriting) Sections(info.Section).PutElement(info.Tag, tvUndefined, 0, &value);
  Mirror(info, std::to_string(value));
}

TOptionalWord TCustomExifData::GetOptionalWordProperty(TExifProperty property) const {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  std::uint16_t value;
  return RawSection(info.Section).TryGetWord(info.Tag, 0, value) ? TOptionalWord::Of(value) : TOptionalWord{};
}

void TCustomExifData::SetOptionalWordProperty(TExifProperty property, TOptionalWord value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  if (value.Missing) {
    if (!FRewriting) Sections(info.Section).RemoveTag(info.Tag);
    RemoveMirror(info);
    return;
  }
  if (!FRewriting) Sections(info.Section).SetWord(info.Tag, 0, value.Value);
  Mirror(info, std::to_string(value.Value));
}

TOptionalLongInt TCustomExifData::GetLongIntProperty(TExifProperty property) const {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  return RawSection(info.Section).GetOptionalLongInt(info.Tag, 0);
}

void TCustomExifData::SetLongIntProperty(TExifProperty property, TOptionalLongInt value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  if (value.Missing) {
    if (!FRewriting) Sections(info.Section).RemoveTag(info.Tag);
    if (info.Mirror != mkNone) XMPPacket().RemoveProperty(info.Schema, std::string(info.XMPName));
    return;
  }
  const auto bits = static_cast<std::uint32_t>(value.Value);
  if (!FRewriting) {
    TExifSection& section = Sections(info.Section);
    TExifTag* tag = section.FindTag(info.Tag);
    if (bits <= 0xFFFF && tag != nullptr && tag->DataType() == tvShort && tag->ElementCount() == 1) {
      const auto word = static_cast<std::uint16_t>(bits);
      tag->OverwriteData(&word);
    } else {
      section.PutTag(info.Tag, tvLong, 1, &bits);
    }
  }
  Mirror(info, std::to_string(bits));
}

TTiffOrientation TCustomExifData::GetOrientationProperty(TExifProperty property) const {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  std::uint16_t value = 0;
  RawSection(info.Section).TryGetWord(info.Tag, 0, value);
  return static_cast<TTiffOrientation>(value);
}

void TCustomExifData::SetOrientationProperty(TExifProperty property, TTiffOrientation value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  const auto word = static_cast<std::uint16_t>(value);
  if (!FRewriting) {
    if (value == toUndefined) Sections(info.Section).RemoveTag(info.Tag);
    else Sections(info.Section).SetWord(info.Tag, 0, word);
  }
  Mirror(info, value == toUndefined ? "" : std::to_string(word));
}

// ---------------------------------------------------- GPS reference letters

std::uint8_t TCustomExifData::GetGPSRefProperty(TExifProperty property) const {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  const std::string letter = RefLetter(RawSection(info.Section), info.Tag);
  if (letter.size() != 1) return 0;
  const std::size_t at = info.Letters.find(letter[0]);
  return at == std::string_view::npos ? 0 : static_cast<std::uint8_t>(at + 1);
}

void TCustomExifData::SetGPSRefProperty(TExifProperty property, std::uint8_t value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  const std::size_t index = value % (info.Letters.size() + 1);
  const std::string text = index == 0 ? std::string() : std::string(1, info.Letters[index - 1]);
  WriteTagText(info, text);
  Mirror(info, ExifTextToXMP(text));
}

// ----------------------------------------------------------- value objects

TCustomExifVersion& TCustomExifData::VersionProperty(TExifProperty property) const {
  switch (property) {
    case epFlashPixVersion: return *FFlashPixVersion;
    case epGPSVersion: return *FGPSVersion;
    case epInteropVersion: return *FInteropVersion;
    default: return *FExifVersion;
  }
}

TCustomExifResolution& TCustomExifData::ResolutionProperty(TExifProperty property) const {
  switch (property) {
    case epFocalPlaneResolution: return *FFocalPlaneResolution;
    case epThumbnailResolution: return *FThumbnailResolution;
    default: return *FResolution;
  }
}

TGPSCoordinate& TCustomExifData::CoordinateProperty(TExifProperty property) const {
  switch (property) {
    case epGPSLongitude: return *FGPSLongitude;
    case epGPSDestLatitude: return *FGPSDestLatitude;
    case epGPSDestLongitude: return *FGPSDestLongitude;
    default: return *FGPSLatitude;
  }
}

// ---------------------------------------------------- the named properties

// Each the accessor of its type for its entry.

std::string TCustomExifData::GetCameraMake() const { return GetTextProperty(epCameraMake); }
void TCustomExifData::SetCameraMake(const std::string& value) { SetTextProperty(epCameraMake, value); }
std::string TCustomExifData::GetCameraModel() const { return GetTextProperty(epCameraModel); }
void TCustomExifData::SetCameraModel(const std::string& value) { SetTextProperty(epCameraModel, value); }
std::string TCustomExifData::GetCopyright() const { return GetTextProperty(epCopyright); }
void TCustomExifData::SetCopyright(const std::string& value) { SetTextProperty(epCopyright, value); }
TDateTime TCustomExifData::GetDateTime() const { return GetDateTimeProperty(epDateTime); }
void TCustomExifData::SetDateTime(TDateTime value) { SetDateTimeProperty(epDateTime, value); }
std::string TCustomExifData::GetImageDescription() const { return GetTextProperty(epImageDescription); }
void TCustomExifData::SetImageDescription(const std::string& value) { SetTextProperty(epImageDescription, value); }
TTiffOrientation TCustomExifData::GetOrientation() const { return GetOrientationProperty(epOrientation); }
void TCustomExifData::SetOrientation(TTiffOrientation value) { SetOrientationProperty(epOrientation, value); }
std::string TCustomExifData::GetSoftware() const { return GetTextProperty(epSoftware); }
void TCustomExifData::SetSoftware(const std::string& value) { SetTextProperty(epSoftware, value); }
std::u16string TCustomExifData::GetAuthor() const { return GetWindowsTextProperty(epAuthor); }
void TCustomExifData::SetAuthor(const std::u16string& value) { SetWindowsTextProperty(epAuthor, value); }
std::u16string TCustomExifData::GetComments() const { return GetWindowsTextProperty(epComments); }
void TCustomExifData::SetComments(const std::u16string& value) { SetWindowsTextProperty(epComments, value); }
std::u16string TCustomExifData::GetKeywords() const { return GetWindowsTextProperty(epKeywords); }
void TCustomExifData::SetKeywords(const std::u16string& value) { SetWindowsTextProperty(epKeywords, value); }
std::u16string TCustomExifData::GetSubject() const { return GetWindowsTextProperty(epSubject); }
void TCustomExifData::SetSubject(const std::u16string& value) { SetWindowsTextProperty(epSubject, value); }
std::u16string TCustomExifData::GetTitle() const { return GetWindowsTextProperty(epTitle); }
void TCustomExifData::SetTitle(const std::u16string& value) { SetWindowsTextProperty(epTitle, value); }
TTiffRational TCustomExifData::GetApertureValue() const { return GetFractionProperty(epApertureValue); }
void TCustomExifData::SetApertureValue(TTiffRational value) { SetFractionProperty(epApertureValue, value); }
TTiffSignedRational TCustomExifData::GetBrightnessValue() const { return GetSignedFractionProperty(epBrightnessValue); }
void TCustomExifData::SetBrightnessValue(TTiffSignedRational value) { SetSignedFractionProperty(epBrightnessValue, value); }
std::uint16_t TCustomExifData::GetColorSpace() const { return GetWordProperty(epColorSpace); }
void TCustomExifData::SetColorSpace(std::uint16_t value) { SetWordProperty(epColorSpace, value); }
std::uint16_t TCustomExifData::GetContrast() const { return GetWordProperty(epContrast); }
void TCustomExifData::SetContrast(std::uint16_t value) { SetWordProperty(epContrast, value); }
TTiffRational TCustomExifData::GetCompressedBitsPerPixel() const { return GetFractionProperty(epCompressedBitsPerPixel); }
void TCustomExifData::SetCompressedBitsPerPixel(TTiffRational value) { SetFractionProperty(epCompressedBitsPerPixel, value); }
TDateTime TCustomExifData::GetDateTimeOriginal() const { return GetDateTimeProperty(epDateTimeOriginal); }
void TCustomExifData::SetDateTimeOriginal(TDateTime value) { SetDateTimeProperty(epDateTimeOriginal, value); }
TDateTime TCustomExifData::GetDateTimeDigitized() const { return GetDateTimeProperty(epDateTimeDigitized); }
void TCustomExifData::SetDateTimeDigitized(TDateTime value) { SetDateTimeProperty(epDateTimeDigitized, value); }
TTiffRational TCustomExifData::GetDigitalZoomRatio() const { return GetFractionProperty(epDigitalZoomRatio); }
void TCustomExifData::SetDigitalZoomRatio(TTiffRational value) { SetFractionProperty(epDigitalZoomRatio, value); }
TOptionalLongInt TCustomExifData::GetPixelXDimension() const { return GetLongIntProperty(epPixelXDimension); }
void TCustomExifData::SetPixelXDimension(TOptionalLongInt value) { SetLongIntProperty(epPixelXDimension, value); }
TOptionalLongInt TCustomExifData::GetPixelYDimension() const { return GetLongIntProperty(epPixelYDimension); }
void TCustomExifData::SetPixelYDimension(TOptionalLongInt value) { SetLongIntProperty(epPixelYDimension, value); }
TTiffSignedRational TCustomExifData::GetExposureBiasValue() const { return GetSignedFractionProperty(epExposureBiasValue); }
void TCustomExifData::SetExposureBiasValue(TTiffSignedRational value) { SetSignedFractionProperty(epExposureBiasValue, value); }
TTiffRational TCustomExifData::GetExposureIndex() const { return GetFractionProperty(epExposureIndex); }
void TCustomExifData::SetExposureIndex(TTiffRational value) { SetFractionProperty(epExposureIndex, value); }
std::uint16_t TCustomExifData::GetExposureMode() const { return GetWordProperty(epExposureMode); }
void TCustomExifData::SetExposureMode(std::uint16_t value) { SetWordProperty(epExposureMode, value); }
std::uint16_t TCustomExifData::GetExposureProgram() const { return GetWordProperty(epExposureProgram); }
void TCustomExifData::SetExposureProgram(std::uint16_t value) { SetWordProperty(epExposureProgram, value); }
TTiffRational TCustomExifData::GetExposureTime() const { return GetFractionProperty(epExposureTime); }
void TCustomExifData::SetExposureTime(TTiffRational value) { SetFractionProperty(epExposureTime, value); }
TExifFileSource TCustomExifData::GetFileSource() const { return static_cast<TExifFileSource>(GetByteProperty(epFileSource)); }
void TCustomExifData::SetFileSource(TExifFileSource value) { SetByteProperty(epFileSource, static_cast<std::uint8_t>(value)); }
TTiffRational TCustomExifData::GetFNumber() const { return GetFractionProperty(epFNumber); }
void TCustomExifData::SetFNumber(TTiffRational value) { SetFractionProperty(epFNumber, value); }
TTiffRational TCustomExifData::GetFocalLength() const { return GetFractionProperty(epFocalLength); }
void TCustomExifData::SetFocalLength(TTiffRational value) { SetFractionProperty(epFocalLength, value); }
TOptionalWord TCustomExifData::GetFocalLengthIn35mmFilm() const { return GetOptionalWordProperty(epFocalLengthIn35mmFilm); }
void TCustomExifData::SetFocalLengthIn35mmFilm(TOptionalWord value) { SetOptionalWordProperty(epFocalLengthIn35mmFilm, value); }
std::uint16_t TCustomExifData::GetGainControl() const { return GetWordProperty(epGainControl); }
void TCustomExifData::SetGainControl(std::uint16_t value) { SetWordProperty(epGainControl, value); }
std::string TCustomExifData::GetImageUniqueID() const { return GetTextProperty(epImageUniqueID); }
void TCustomExifData::SetImageUniqueID(const std::string& value) { SetTextProperty(epImageUniqueID, value); }
std::uint16_t TCustomExifData::GetLightSource() const { return GetWordProperty(epLightSource); }
void TCustomExifData::SetLightSource(std::uint16_t value) { SetWordProperty(epLightSource, value); }
TTiffRational TCustomExifData::GetMaxApertureValue() const { return GetFractionProperty(epMaxApertureValue); }
void TCustomExifData::SetMaxApertureValue(TTiffRational value) { SetFractionProperty(epMaxApertureValue, value); }
std::uint16_t TCustomExifData::GetMeteringMode() const { return GetWordProperty(epMeteringMode); }
void TCustomExifData::SetMeteringMode(std::uint16_t value) { SetWordProperty(epMeteringMode, value); }
std::string TCustomExifData::GetRelatedSoundFile() const { return GetTextProperty(epRelatedSoundFile); }
void TCustomExifData::SetRelatedSoundFile(const std::string& value) { SetTextProperty(epRelatedSoundFile, value); }
std::uint16_t TCustomExifData::GetCustomRendered() const { return GetWordProperty(epCustomRendered); }
void TCustomExifData::SetCustomRendered(std::uint16_t value) { SetWordProperty(epCustomRendered, value); }
std::uint16_t TCustomExifData::GetSaturation() const { return GetWordProperty(epSaturation); }
void TCustomExifData::SetSaturation(std::uint16_t value) { SetWordProperty(epSaturation, value); }
std::uint16_t TCustomExifData::GetSceneCaptureType() const { return GetWordProperty(epSceneCaptureType); }
void TCustomExifData::SetSceneCaptureType(std::uint16_t value) { SetWordProperty(epSceneCaptureType, value); }
TExifSceneType TCustomExifData::GetSceneType() const { return static_cast<TExifSceneType>(GetByteProperty(epSceneType)); }
void TCustomExifData::SetSceneType(TExifSceneType value) { SetByteProperty(epSceneType, static_cast<std::uint8_t>(value)); }
std::uint16_t TCustomExifData::GetSensingMethod() const { return GetWordProperty(epSensingMethod); }
void TCustomExifData::SetSensingMethod(std::uint16_t value) { SetWordProperty(epSensingMethod, value); }
std::uint16_t TCustomExifData::GetSharpness() const { return GetWordProperty(epSharpness); }
void TCustomExifData::SetSharpness(std::uint16_t value) { SetWordProperty(epSharpness, value); }
TTiffSignedRational TCustomExifData::GetShutterSpeedValue() const { return GetSignedFractionProperty(epShutterSpeedValue); }
void TCustomExifData::SetShutterSpeedValue(TTiffSignedRational value) { SetSignedFractionProperty(epShutterSpeedValue, value); }
std::string TCustomExifData::GetSpectralSensitivity() const { return GetTextProperty(epSpectralSensitivity); }
void TCustomExifData::SetSpectralSensitivity(const std::string& value) { SetTextProperty(epSpectralSensitivity, value); }
TTiffRational TCustomExifData::GetSubjectDistance() const { return GetFractionProperty(epSubjectDistance); }
void TCustomExifData::SetSubjectDistance(TTiffRational value) { SetFractionProperty(epSubjectDistance, value); }
std::uint16_t TCustomExifData::GetSubjectDistanceRange() const { return GetWordProperty(epSubjectDistanceRange); }
void TCustomExifData::SetSubjectDistanceRange(std::uint16_t value) { SetWordProperty(epSubjectDistanceRange, value); }
TTiffRational TCustomExifData::GetGPSAltitude() const { return GetFractionProperty(epGPSAltitude); }
void TCustomExifData::SetGPSAltitude(TTiffRational value) { SetFractionProperty(epGPSAltitude, value); }
std::string TCustomExifData::GetGPSSatellites() const { return GetTextProperty(epGPSSatellites); }
void TCustomExifData::SetGPSSatellites(const std::string& value) { SetTextProperty(epGPSSatellites, value); }
TGPSStatus TCustomExifData::GetGPSStatus() const { return static_cast<TGPSStatus>(GetGPSRefProperty(epGPSStatus)); }
void TCustomExifData::SetGPSStatus(TGPSStatus value) { SetGPSRefProperty(epGPSStatus, static_cast<std::uint8_t>(value)); }
TGPSMeasureMode TCustomExifData::GetGPSMeasureMode() const { return static_cast<TGPSMeasureMode>(GetGPSRefProperty(epGPSMeasureMode)); }
void TCustomExifData::SetGPSMeasureMode(TGPSMeasureMode value) { SetGPSRefProperty(epGPSMeasureMode, static_cast<std::uint8_t>(value)); }
TTiffRational TCustomExifData::GetGPSDOP() const { return GetFractionProperty(epGPSDOP); }
void TCustomExifData::SetGPSDOP(TTiffRational value) { SetFractionProperty(epGPSDOP, value); }
TGPSSpeedRef TCustomExifData::GetGPSSpeedRef() const { return static_cast<TGPSSpeedRef>(GetGPSRefProperty(epGPSSpeedRef)); }
void TCustomExifData::SetGPSSpeedRef(TGPSSpeedRef value) { SetGPSRefProperty(epGPSSpeedRef, static_cast<std::uint8_t>(value)); }
TTiffRational TCustomExifData::GetGPSSpeed() const { return GetFractionProperty(epGPSSpeed); }
void TCustomExifData::SetGPSSpeed(TTiffRational value) { SetFractionProperty(epGPSSpeed, value); }
TGPSDirectionRef TCustomExifData::GetGPSTrackRef() const { return static_cast<TGPSDirectionRef>(GetGPSRefProperty(epGPSTrackRef)); }
void TCustomExifData::SetGPSTrackRef(TGPSDirectionRef value) { SetGPSRefProperty(epGPSTrackRef, static_cast<std::uint8_t>(value)); }
TTiffRational TCustomExifData::GetGPSTrack() const { return GetFractionProperty(epGPSTrack); }
void TCustomExifData::SetGPSTrack(TTiffRational value) { SetFractionProperty(epGPSTrack, value); }
TGPSDirectionRef TCustomExifData::GetGPSImgDirectionRef() const { return static_cast<TGPSDirectionRef>(GetGPSRefProperty(epGPSImgDirectionRef)); }
void TCustomExifData::SetGPSImgDirectionRef(TGPSDirectionRef value) { SetGPSRefProperty(epGPSImgDirectionRef, static_cast<std::uint8_t>(value)); }
TTiffRational TCustomExifData::GetGPSImgDirection() const { return GetFractionProperty(epGPSImgDirection); }
void TCustomExifData::SetGPSImgDirection(TTiffRational value) { SetFractionProperty(epGPSImgDirection, value); }
std::string TCustomExifData::GetGPSMapDatum() const { return GetTextProperty(epGPSMapDatum); }
void TCustomExifData::SetGPSMapDatum(const std::string& value) { SetTextProperty(epGPSMapDatum, value); }
TGPSDirectionRef TCustomExifData::GetGPSDestBearingRef() const { return static_cast<TGPSDirectionRef>(GetGPSRefProperty(epGPSDestBearingRef)); }
void TCustomExifData::SetGPSDestBearingRef(TGPSDirectionRef value) { SetGPSRefProperty(epGPSDestBearingRef, static_cast<std::uint8_t>(value)); }
TTiffRational TCustomExifData::GetGPSDestBearing() const { return GetFractionProperty(epGPSDestBearing); }
void TCustomExifData::SetGPSDestBearing(TTiffRational value) { SetFractionProperty(epGPSDestBearing, value); }
TGPSDistanceRef TCustomExifData::GetGPSDestDistanceRef() const { return static_cast<TGPSDistanceRef>(GetGPSRefProperty(epGPSDestDistanceRef)); }
void TCustomExifData::SetGPSDestDistanceRef(TGPSDistanceRef value) { SetGPSRefProperty(epGPSDestDistanceRef, static_cast<std::uint8_t>(value)); }
TTiffRational TCustomExifData::GetGPSDestDistance() const { return GetFractionProperty(epGPSDestDistance); }
void TCustomExifData::SetGPSDestDistance(TTiffRational value) { SetFractionProperty(epGPSDestDistance, value); }
std::uint16_t TCustomExifData::GetGPSDifferential() const { return GetWordProperty(epGPSDifferential); }
void TCustomExifData::SetGPSDifferential(std::uint16_t value) { SetWordProperty(epGPSDifferential, value); }
TTiffOrientation TCustomExifData::GetThumbnailOrientation() const { return GetOrientationProperty(epThumbnailOrientation); }
void TCustomExifData::SetThumbnailOrientation(TTiffOrientation value) { SetOrientationProperty(epThumbnailOrientation, value); }
std::string TCustomExifData::GetSubsecTime() const { return GetTextProperty(epSubsecTime); }
void TCustomExifData::SetSubsecTime(const std::string& value) { SetTextProperty(epSubsecTime, value); }
std::string TCustomExifData::GetSubsecTimeOriginal() const { return GetTextProperty(epSubsecTimeOriginal); }
void TCustomExifData::SetSubsecTimeOriginal(const std::string& value) { SetTextProperty(epSubsecTimeOriginal, value); }
std::string TCustomExifData::GetSubsecTimeDigitized() const { return GetTextProperty(epSubsecTimeDigitized); }
void TCustomExifData::SetSubsecTimeDigitized(const std::string& value) { SetTextProperty(epSubsecTimeDigitized, value); }
std::string TCustomExifData::GetGPSDateStamp() const { return GetTextProperty(epGPSDateStamp); }
void TCustomExifData::SetGPSDateStamp(const std::string& value) { SetTextProperty(epGPSDateStamp, value); }
std::string TCustomExifData::GetInteropTypeName() const { return GetTextProperty(epInteropTypeName); }
void TCustomExifData::SetInteropTypeName(const std::string& value) { SetTextProperty(epInteropTypeName, value); }

// ------------------------------------------------ properties of one kind

TExifPoint TCustomExifData::GetSubjectLocation() const {
  const TExifPropertyInfo& info = ExifPropertyInfo(epSubjectLocation);
  const TExifSection& section = RawSection(info.Section);
  const TExifTag* tag = section.FindTag(info.Tag);
  if (tag == nullptr || !(tag->DataType() == tvShort || tag->DataType() == tvSShort) || tag->ElementCount() <= 1)
    return {};
  std::uint16_t x = 0, y = 0;
  section.TryGetWord(info.Tag, 0, x);
  section.TryGetWord(info.Tag, 1, y);
  return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

void TCustomExifData::SetSubjectLocation(TExifPoint value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(epSubjectLocation);
  if (value.IsInvalid()) {
    if (!FRewriting) Sections(info.Section).RemoveTag(info.Tag);
    RemoveMirror(info);
    return;
  }
  const std::uint16_t words[2] = {static_cast<std::uint16_t>(value.X), static_cast<std::uint16_t>(value.Y)};
  if (!FRewriting) Sections(info.Section).PutTag(info.Tag, tvShort, 2, words);
  const std::string items[2] = {std::to_string(words[0]), std::to_string(words[1])};
  XMPPacket().UpdateSeqProperty(info.Schema, std::string(info.XMPName), items);
}

TOptionalLongInt TCustomExifData::GetOffsetSchema() const {
  return RawSection(skExif).GetOptionalLongInt(ttOffsetSchema, 0);
}

TWindowsStarRating TCustomExifData::GetUserRating() const {
  const TExifPropertyInfo& info = ExifPropertyInfo(epUserRating);
  std::uint16_t value = 0;
  RawSection(info.Section).TryGetWord(info.Tag, 0, value);
  return value > 5 ? urFiveStars : static_cast<TWindowsStarRating>(value);
}

void TCustomExifData::SetUserRating(TWindowsStarRating value) {
  // The first mirror in percent as Windows writes it, the second in stars.
  static constexpr const char* kPercent[] = {"", "1", "25", "50", "75", "99"};
  static constexpr const char* kStars[] = {"", "1", "2", "3", "4", "5"};
  const TExifPropertyInfo& info = ExifPropertyInfo(epUserRating);
  const auto index = static_cast<std::size_t>(value) <= 5 ? static_cast<std::size_t>(value) : 5;
  if (!FRewriting && value != GetUserRating()) {
    if (value == urUndefined) Sections(info.Section).RemoveTag(info.Tag);
    else Sections(info.Section).SetWord(info.Tag, 0, static_cast<std::uint16_t>(index));
  }
  MirrorText(info.Schema, std::string(info.XMPName), ValueKind(info.Mirror), kPercent[index]);
  MirrorText(info.AlsoSchema, std::string(info.AlsoName), ValueKind(info.AlsoMirror), kStars[index]);
}

TGPSAltitudeRef TCustomExifData::GetGPSAltitudeRef() const {
  const TExifPropertyInfo& info = ExifPropertyInfo(epGPSAltitudeRef);
  std::uint8_t value;
  if (!RawSection(info.Section).TryGetByte(info.Tag, 0, value)) return alTagMissing;
  return value == 0 ? alAboveSeaLevel : value == 1 ? alBelowSeaLevel : alOther;
}

void TCustomExifData::SetGPSAltitudeRef(TGPSAltitudeRef value) {
  const TExifPropertyInfo& info = ExifPropertyInfo(epGPSAltitudeRef);
  if (value == alTagMissing || value == alOther) {
    if (value == alTagMissing && !FRewriting) Sections(info.Section).RemoveTag(info.Tag);
    RemoveMirror(info);
    return;
  }
  const std::uint8_t byte = value == alBelowSeaLevel ? 1 : 0;
  if (!FRewriting) Sections(info.Section).SetByte(info.Tag, 0, byte);
  Mirror(info, std::to_string(byte));
}

TTiffRational TCustomExifData::GetGPSTimeStampElement(int index) const {
  return RawSection(skGPS).GetFraction(ttGPSTimeStamp, index);
}
void TCustomExifData::SetGPSTimeStampElement(int index, TTiffRational value) {
  if (index < 0 || index > 2) throw ERangeError();
  Sections(skGPS).SetFraction(ttGPSTimeStamp, index, value);
  if (FUpdateCount == 0) RemoveXMPProperty(ksExif, "GPSTimeStamp");
}

TDateTime TCustomExifData::GetGPSDateTimeUTC() const {
  const TExifSection& gps = RawSection(skGPS);
  TDateTime date = 0;
  const std::string stamp = gps.GetTextOr(ttGPSDateStamp);
  const auto number = [&](std::size_t from, std::size_t length, int& value) {
    value = 0;
    for (std::size_t k = from; k < from + length; ++k) {
      if (stamp[k] < '0' || stamp[k] > '9') return false;
      value = value * 10 + (stamp[k] - '0');
    }
    return true;
  };
  int year, month, day;
  if (stamp.size() == 10 && number(0, 4, year) && number(5, 2, month) && number(8, 2, day) &&
      !TryEncodeDate(year, month, day, date))
    date = 0;
  const TTiffRational h = gps.GetFraction(ttGPSTimeStamp, 0), m = gps.GetFraction(ttGPSTimeStamp, 1),
                      s = gps.GetFraction(ttGPSTimeStamp, 2);
  TDateTime time = 0;
  if (h.IsMissing() || m.IsMissing() || s.IsMissing()) return date;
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
  return date < 0 ? date - time : date + time;
}

void TCustomExifData::SetGPSDateTimeUTC(TDateTime value) {
  TOwnerUpdate bracket(this);
  const TExifPropertyInfo& info = ExifPropertyInfo(epGPSDateTimeUTC);
  if (value == 0) {
    if (!FRewriting) Sections(skGPS).RemoveTags({ttGPSDateStamp, ttGPSTimeStamp});
    RemoveMirror(info);
    return;
  }
  if (!FRewriting) {
    int year, month, day;
    DecodeDate(value, year, month, day);
    const double fraction = std::fabs(value - std::trunc(value));
    const auto seconds = static_cast<std::uint32_t>(std::min(86399.0, std::floor(fraction * 86400 + 1e-6)));
    TExifSection& gps = Sections(skGPS);
    gps.SetText(ttGPSDateStamp, Format("%.4d:%.2d:%.2d", year, month, day));
    gps.SetFraction(ttGPSTimeStamp, 0, {seconds / 3600, 1});
    gps.SetFraction(ttGPSTimeStamp, 1, {seconds / 60 % 60, 1});
    gps.SetFraction(ttGPSTimeStamp, 2, {seconds % 60, 1});
  }
  XMPPacket().UpdateDateTimeProperty(info.Schema, std::string(info.XMPName), value, true);
}

// ------------------------------------------------------------------ Rewrite

void TCustomExifData::Remirror(TExifProperty property) {
  switch (ExifPropertyInfo(property).Type) {
    case ptText: SetTextProperty(property, GetTextProperty(property)); return;
    case ptWindowsText: SetWindowsTextProperty(property, GetWindowsTextProperty(property)); return;
    case ptDateTime:
    case ptGPSDateTime: SetDateTimeProperty(property, GetDateTimeProperty(property)); return;
    case ptFraction: SetFractionProperty(property, GetFractionProperty(property)); return;
    case ptSignedFraction: SetSignedFractionProperty(property, GetSignedFractionProperty(property)); return;
    case ptWord: SetWordProperty(property, GetWordProperty(property)); return;
    case ptByte: SetByteProperty(property, GetByteProperty(property)); return;
    case ptOptionalWord: SetOptionalWordProperty(property, GetOptionalWordProperty(property)); return;
    case ptLongInt: SetLongIntProperty(property, GetLongIntProperty(property)); return;
    case ptPoint: SetSubjectLocation(GetSubjectLocation()); return;
    case ptOrientation: SetOrientationProperty(property, GetOrientationProperty(property)); return;
    case ptRating: SetUserRating(GetUserRating()); return;
    case ptAltitudeRef: SetGPSAltitudeRef(GetGPSAltitudeRef()); return;
    case ptGPSRef: SetGPSRefProperty(property, GetGPSRefProperty(property)); return;
    case ptVersion: {
      TCustomExifVersion& version = VersionProperty(property);
      version.Assign(&version);
      return;
    }
    case ptResolution: {
      TCustomExifResolution& resolution = ResolutionProperty(property);
      resolution.Assign(&resolution);
      return;
    }
    case ptFlash: FFlash->Assign(FFlash.get()); return;
    case ptISOSpeed: FISOSpeedRatings->Assign(FISOSpeedRatings.get()); return;
    case ptCoordinate: {
      TGPSCoordinate& coordinate = CoordinateProperty(property);
      coordinate.AssignCoordinate(&coordinate);
      return;
    }
  }
}

void TCustomExifData::Rewrite() {
  TOwnerUpdate bracket(this);
  struct TRewriting {
    bool& Flag;
    explicit TRewriting(bool& flag) : Flag(flag) { Flag = true; }
    ~TRewriting() { Flag = false; }
  } rewriting(FRewriting);
  for (const TExifPropertyInfo& info : kExifProperties)
    if (info.Mirror != mkNone) Remirror(info.Id);
}

}  // namespace zelk
