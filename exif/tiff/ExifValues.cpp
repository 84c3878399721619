// The Exif value classes: flash, versions, resolutions, ISO speed ratings
// and GPS coordinates, each over the tags of its container, and the text
// conversions the XMP mirrors share.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

#include "exif/base/Utf8.h"
#include "exif/tiff/Exif.h"

namespace zelk {

namespace {

// Bits 1 and 2 of the flash value: whether the return of the strobe light
// was looked for, and found.
TExifStrobeLight StrobeOf(std::uint16_t value) {
  // Bit 0x02 counts only when 0x04 is set: 0x05 gives esUndetected, 0x07 gives esDetected, and a
  // lone 0x02 gives esNoDetectionFunction.
  if (!(value & 0x04)) return esNoDetectionFunction;
  return (value & 0x02) ? esDetected : esUndetected;
}

// Without a NUL, find returns npos and substr takes the whole text.
std::string CutAtNul(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

// A number with up to 15 significant digits and "." as the decimal mark,
// whatever the locale.
std::string FormatGeneral(double value) {
  // At 15 digits the longest text (sign, digits, point, leading zeros or exponent) stays far below
  // 64 characters, so the error code of to_chars is not looked at. 7.5 gives "7.5".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return std::string(buffer, result.ptr);
}

}  // namespace

// ------------------------------------------------------------------- texts

std::string ExifTextToXMP(std::string_view bytes) {
  // The cut comes before the decoding, so that bytes behind the NUL have no say in whether the
  // text counts as UTF-8 or Windows-1252.
  return StripNonXmlChars(Utf8OrCp1252ToUtf8(CutAtNul(bytes)));
}

std::string CopyrightToXMP(std::string_view bytes) {
  // Exif 2.3, Copyright: the photographer's notice, NUL, the editor's
  // notice, NUL; a photographer's notice of one blank when only the editor
  // holds one. Both go into the one XMP text, a line each, as exiftool
  // reads the tag.
  const std::size_t nul = bytes.find('\0');
  // An empty part is blank too, as all_of holds for an empty range. The cast keeps bytes from 0x80
  // up from counting as negative, and so as blank, where char is signed.
  const auto blank = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
  };
  const std::string_view photographer = bytes.substr(0, nul);
  // This return has to come before nul + 1 is formed: npos + 1 wraps to 0, and the whole text
  // would be taken again as the editor's notice.
  if (nul == std::string_view::npos) return ExifTextToXMP(photographer);
  const std::string_view rest = bytes.substr(nul + 1);
  // The editor's notice ends at its own NUL or at the end of the tag; anything behind that NUL is
  // dropped.
  const std::string_view editor = rest.substr(0, rest.find('\0'));
  // "A", NUL, "B" gives two lines; "A", NUL gives "A"; a blank, NUL, "B" gives "B". When both
  // parts are blank this first test decides and the photographer's part is converted.
  if (blank(editor)) return ExifTextToXMP(photographer);
  if (blank(photographer)) return ExifTextToXMP(editor);
  // Each notice is decoded by itself, so one may be UTF-8 and the other Windows-1252.
  return ExifTextToXMP(photographer) + "\n" + ExifTextToXMP(editor);
}

std::string WindowsTextToXMP(std::u16string_view text) {
  return StripNonXmlChars(Utf16ToUtf8(text.substr(0, text.find(u'\0'))));
}

// Unlike ExifTextToXMP, this neither cuts at a NUL nor strips characters; a caller that wants the
// text up to the NUL has to cut it first.
std::u16string ExifTextToUtf16(std::string_view bytes) { return Utf8ToUtf16(Utf8OrCp1252ToUtf8(bytes)); }

// ------------------------------------------------------------------- flash

bool TExifFlashInfo::HasFlashValue() const {
  std::uint16_t value;
  return FOwner.RawSection(skExif).TryGetWord(ttFlash, 0, value);
}

std::uint16_t TExifFlashInfo::FlashValue() const {
  // The result of TryGetWord is ignored, so a returned 0 can mean a missing tag as well as a
  // stored 0; HasFlashValue tells the two apart.
  std::uint16_t value = 0;
  FOwner.RawSection(skExif).TryGetWord(ttFlash, 0, value);
  return value;
}

TExifStrobeLight TExifFlashInfo::StrobeLight() const { return StrobeOf(FlashValue()); }

// The setters of the single flash bits all end here with a complete word. While the owner's
// FRewriting is set the tag is left alone and only the mirror is made.
void TExifFlashInfo::WriteFlashValue(std::uint16_t value) {
  if (!FOwner.FRewriting) FOwner.Sections(skExif).PutElement(ttFlash, tvShort, 0, &value);
  MirrorFlash(value);
}

void TExifFlashInfo::RemoveFlashValue() {
  if (!FOwner.FRewriting) FOwner.Sections(skExif).RemoveTag(ttFlash);
  FOwner.RemoveXMPProperty(ksExif, "Flash");
}

// The policy decides in three ways: upRemove deletes the property, upUpdateExisting writes only
// where exif:Flash is already there, and otherwise a missing property is created.
void TExifFlashInfo::MirrorFlash(std::uint16_t value) {
  if (FOwner.GetUpdatePolicy() == upRemove) {
    FOwner.RemoveXMPProperty(ksExif, "Flash");
    return;
  }
  TXMPPacket& packet = FOwner.XMPPacket();
  TXMPSchema& schema = packet.FindOrAddSchema(ksExif);
  TXMPProperty* flash = nullptr;
  if (schema.FindProperty("Flash", flash)) {
    // An array in place of the structure (another writer's mistake) cannot
    // take named fields: it is replaced.
    const TXMPValueKind kind = flash->GetKind();
    if (kind == vkAlt || kind == vkBag || kind == vkSeq) {
      // The removal ends the life of the property that flash points to, so the pointer is taken
      // anew from AddProperty before its next use.
      schema.RemoveProperty("Flash");
      flash = &schema.AddProperty("Flash");
    }
  } else {
    if (packet.GetUpdatePolicy() == upUpdateExisting) return;
    flash = &schema.AddProperty("Flash");
  }
  // A new property, or an existing one that is not an array, is turned into a structure here
  // before its fields are written.
  flash->SetKind(vkStructure);
  const TExifStrobeLight strobe = StrobeOf(value);
  // Example: 0x19 has bits 0, 3 and 4 set and gives Fired true, Function false, Mode 3, RedEyeMode
  // false and Return 0.
  flash->UpdateSubProperty("Fired", static_cast<bool>(value & 0x01));
  // Function is true when the camera has no flash function, the reverse of what Present() returns
  // for the same bit.
  flash->UpdateSubProperty("Function", static_cast<bool>(value & 0x20));
  flash->UpdateSubProperty("Mode", static_cast<int>((value >> 3) & 3));
  flash->UpdateSubProperty("RedEyeMode", static_cast<bool>(value & 0x40));
  // The numbers are bits 1 and 2 of the word read as one value: 0x04 gives 2 and 0x06 gives 3. The
  // combination 0x02 alone is written as 0.
  flash->UpdateSubProperty("Return", strobe == esNoDetectionFunction ? 0 : strobe == esUndetected ? 2 : 3);
}

void TExifFlashInfo::SetFired(bool value) {
  const std::uint16_t word = FlashValue();
  WriteFlashValue(value ? word | 0x01 : word & ~0x01);
}

void TExifFlashInfo::SetStrobeLight(TExifStrobeLight value) {
  // Both bits are cleared first, which is already the whole coding of esNoDetectionFunction.
  // esDetected needs 0x04 as well as 0x02, or StrobeOf would not see it.
  std::uint16_t word = FlashValue() & ~0x06;
  if (value == esUndetected) word |= 0x04;
  else if (value == esDetected) word |= 0x06;
  WriteFlashValue(word);
}

void TExifFlashInfo::SetMode(TExifFlashMode value) {
  // The bits set here are the enumerator's number shifted left by 3: efCompulsoryFire 0x08,
  // efCompulsorySuppression 0x10, efAuto 0x18. Mode() casts them straight back, so the order of
  // TExifFlashMode must not change.
  std::uint16_t word = FlashValue() & ~0x18;
  if (value == efCompulsorySuppression || value == efAuto) word |= 0x10;
  if (value == efCompulsoryFire || value == efAuto) word |= 0x08;
  WriteFlashValue(word);
}

void TExifFlashInfo::SetPresent(bool value) {
  const std::uint16_t word = FlashValue();
  // The bit is inverted: 0x20 set means that there is no flash function, so presence clears it.
  WriteFlashValue(value ? word & ~0x20 : word | 0x20);
}

void TExifFlashInfo::SetRedEyeReduction(bool value) {
  const std::uint16_t word = FlashValue();
  WriteFlashValue(value ? word | 0x40 : word & ~0x40);
}

TTiffRational TExifFlashInfo::FlashEnergy() const { return FOwner.RawSection(skExif).GetFraction(ttFlashEnergy, 0); }

void TExifFlashInfo::SetFlashEnergy(TTiffRational value) {
  if (!FOwner.FRewriting) FOwner.Sections(skExif).SetFraction(ttFlashEnergy, 0, value);
  // A missing fraction is passed on as "", while 0/1 is passed as "0" and so remains a value.
  FOwner.MirrorText(ksExif, "FlashEnergy", vkSimple, value.AsText());
}

void TExifFlashInfo::Assign(const TExifFlashInfo* source) {
  TOwnerUpdate bracket(&FOwner);
  // The test is for the tag and not for a word other than 0, so that "did not fire" is copied like
  // any other value.
  if (source != nullptr && source->HasFlashValue()) WriteFlashValue(source->FlashValue());
  else RemoveFlashValue();
  // The energy is copied independently of the Flash tag: a source without that tag can still hand
  // over its FlashEnergy.
  SetFlashEnergy(source != nullptr ? source->FlashEnergy() : TTiffRational{});
}

// ---------------------------------------------------------------- versions

TCustomExifVersion::TCustomExifVersion(TCustomExifData& owner, TExifSectionId section, TExifTagID tag,
                                       TTiffValueType dataType, int firstElement, bool storeAsDigits)
    : FOwner(owner), FSectionId(section), FTagID(tag), FDataType(dataType), FFirstElement(firstElement),
      FStoreAsDigits(storeAsDigits) {}

int TCustomExifVersion::ReadElement(int index) const {
  std::uint8_t value;
  // The index may be negative: DigitText passes -1 to reach the element before FFirstElement.
  if (!FOwner.RawSection(FSectionId).TryGetByte(FTagID, FFirstElement + index, value)) return 0;
  // '2' (0x32) and the byte 2 both give 2. Nothing limits the result to 9: 'A' (0x41) gives 17.
  return value >= 0x30 ? value - 0x30 : value;
}

void TCustomExifVersion::WriteElement(int index, int value) {
  // The range is checked before the tag is touched, so a refused value changes nothing.
  if (value < 0 || value > 9) throw ERangeError();
  TExifSection& section = FOwner.Sections(FSectionId);
  const std::int32_t position = FFirstElement + index;
  const TExifTag* tag = section.FindTag(FTagID);
  const std::int32_t count = tag != nullptr ? tag->ElementCount() : 0;
  TOwnerUpdate bracket(&FOwner);
  // Elements before it that do not exist yet read as the digit 0.
  const std::uint8_t filler = FStoreAsDigits ? 0x30 : 0;
  // Filling starts at the old element count, so existing elements are kept. SetMajor(2) on a
  // missing ExifVersion writes '0' to element 0 and then '2' to element 1; SetMinor then finds two
  // elements and needs no filler.
  for (std::int32_t k = count; k < position; ++k) section.PutElement(FTagID, FDataType, k, &filler);
  const auto byte = static_cast<std::uint8_t>(value + (FStoreAsDigits ? 0x30 : 0));
  section.PutElement(FTagID, FDataType, position, &byte);
}

std::string TCustomExifVersion::AsString() const {
  if (Major() == 0) return "";
  // For the tag text "0230" the three elements are 2, 3 and 0, which gives "2.30".
  return Format("%d.%d%d", Major(), Minor(), Release());
}

void TCustomExifVersion::SetAsString(const std::string& value) {
  if (value.empty()) {
    FOwner.Sections(FSectionId).RemoveTag(FTagID);
    return;
  }
  // A position behind the end counts as 0, so "2.2" sets the release to 0. "2.21" reads positions
  // 0, 2 and 3, and a new ExifVersion tag then holds "0221".
  const auto digit = [&](std::size_t position) {
    if (position >= value.size()) return 0;
    const char c = value[position];
    if (c < '0' || c > '9') throw ERangeError();
    return c - '0';
  };
  TOwnerUpdate bracket(&FOwner);
  SetMajor(digit(0));
  SetMinor(value.size() > 1 ? digit(2) : 0);
  SetRelease(value.size() > 1 ? digit(3) : 0);
}

std::string TCustomExifVersion::DigitText() const {
  const TExifTag* tag = FOwner.RawSection(FSectionId).FindTag(FTagID);
  if (tag == nullptr) return "";
  std::string text;
  for (int k = 0; k < 4; ++k) {
    // ReadElement adds FFirstElement, so it is subtracted here to walk elements 0 to 3 of the tag
    // itself. Elements that a short tag lacks show as '0', values above 9 as '?'.
    const int element = ReadElement(k - FFirstElement);
    text += element <= 9 ? static_cast<char>('0' + element) : '?';
  }
  return text;
}

void TCustomExifVersion::Assign(const TCustomExifVersion* source) {
  if (source == this) return;  // the tags already hold the value
  if (source == nullptr || source->Major() == 0) {
    if (!FOwner.FRewriting) FOwner.Sections(FSectionId).RemoveTag(FTagID);
    return;
  }
  // Only these three elements are copied. An element before FFirstElement keeps what this tag
  // holds, or becomes the filler when the tag is new.
  const int major = source->Major(), minor = source->Minor(), release = source->Release();
  TOwnerUpdate bracket(&FOwner);
  SetMajor(major);
  SetMinor(minor);
  SetRelease(release);
}

// ------------------------------------------------------------- resolutions

TCustomExifResolution::TCustomExifResolution(TCustomExifData& owner, TExifSectionId section, TExifTagID xTag,
                                             TExifTagID yTag, TExifTagID unitTag, TXMPKnownSchema schema,
                                             std::string xName, std::string yName, std::string unitName)
    : FOwner(owner), FSectionId(section), FXTagID(xTag), FYTagID(yTag), FUnitTagID(unitTag), FSchemaKind(schema),
      FXName(std::move(xName)), FYName(std::move(yName)), FUnitName(std::move(unitName)) {}

TTiffRational TCustomExifResolution::X() const { return FOwner.RawSection(FSectionId).GetFraction(FXTagID, 0); }
TTiffRational TCustomExifResolution::Y() const { return FOwner.RawSection(FSectionId).GetFraction(FYTagID, 0); }

void TCustomExifResolution::SetX(TTiffRational value) {
  if (!FOwner.FRewriting) FOwner.Sections(FSectionId).SetFraction(FXTagID, 0, value);
  // ksUnknown marks a resolution without a mirror, as for the thumbnail; its property names are
  // empty and must not reach the packet.
  if (FSchemaKind != ksUnknown) FOwner.MirrorText(FSchemaKind, FXName, vkSimple, value.AsText());
}

void TCustomExifResolution::SetY(TTiffRational value) {
  if (!FOwner.FRewriting) FOwner.Sections(FSectionId).SetFraction(FYTagID, 0, value);
  if (FSchemaKind != ksUnknown) FOwner.MirrorText(FSchemaKind, FYName, vkSimple, value.AsText());
}

std::uint16_t TCustomExifResolution::Unit() const {
  std::uint16_t value;
  return FOwner.RawSection(FSectionId).TryGetWord(FUnitTagID, 0, value) ? value : 2;
}

void TCustomExifResolution::SetUnit(std::uint16_t value) {
  TExifSection& section = FOwner.Sections(FSectionId);
  std::uint16_t current;
  const bool present = section.TryGetWord(FUnitTagID, 0, current);
  // current is read only when the tag is there. With no tag, 2 writes nothing and 3 creates it;
  // with a stored 3, 2 is written. The mirror below is made in each of these cases, even when the
  // tag is left alone.
  if (!FOwner.FRewriting && (present ? current != value : value != 2)) section.SetWord(FUnitTagID, 0, value);
  if (FSchemaKind != ksUnknown) FOwner.MirrorInt(FSchemaKind, FUnitName, value);
}

bool TCustomExifResolution::MissingOrInvalid() const {
  const TExifSection& section = FOwner.RawSection(FSectionId);
  // One unusable tag of the two is enough to make the resolution invalid. Only type and element
  // count are asked for here, not the value of the fraction.
  return !(section.HasTag(FXTagID, TiffTypes({tvRational}), 1) && section.HasTag(FYTagID, TiffTypes({tvRational}), 1));
}

void TCustomExifResolution::Assign(const TCustomExifResolution* source) {
  TOwnerUpdate bracket(&FOwner);
  if (source == nullptr || source->MissingOrInvalid()) {
    if (!FOwner.FRewriting) FOwner.Sections(FSectionId).RemoveTags({FXTagID, FYTagID, FUnitTagID});
    if (FSchemaKind != ksUnknown) FOwner.RemoveXMPProperties(FSchemaKind, {FXName, FYName, FUnitName});
    return;
  }
  // All three values are read before the first write, as the source may be this very object. A
  // source without a unit tag gives 2: that replaces a unit of 3 here, but creates no tag where
  // there is none.
  const TTiffRational x = source->X(), y = source->Y();
  const std::uint16_t unit = source->Unit();
  SetX(x);
  SetY(y);
  SetUnit(unit);
}

// --------------------------------------------------------------------- ISO

TExifTag* TISOSpeedRatings::FindISOTag(TCustomExifData& container, bool requireShort) {
  TExifTag* tag = container.RawSection(skExif).FindTag(ttISOSpeedRatings);
  // Callers that need 16-bit elements ask for SHORT; the self-assignment in Assign does not,
  // because it also mirrors other integer types.
  if (tag != nullptr && requireShort && tag->DataType() != tvShort) return nullptr;
  return tag;
}

TOptionalWord TISOSpeedRatings::Value() const {
  std::uint16_t value;
  const TExifTag* tag = FindISOTag(FOwner, true);
  // The type alone is not enough: the first element must be readable too, and value is used only
  // after that succeeded.
  if (tag == nullptr || !FOwner.RawSection(skExif).TryGetWord(ttISOSpeedRatings, 0, value)) return {};
  return TOptionalWord::Of(value);
}

void TISOSpeedRatings::Clear() {
  if (!FOwner.FRewriting) FOwner.Sections(skExif).RemoveTag(ttISOSpeedRatings);
  FOwner.XMPPacket().RemoveProperty(ksExif, "ISOSpeedRatings");
}

void TISOSpeedRatings::Assign(const TISOSpeedRatings* source) {
  if (source == this) {
    // Mirrors the tag again; a tag of another integer type is mirrored as
    // it is rather than removed.
    const TExifTag* tag = FindISOTag(FOwner, false);
    // A tag of a type outside these three is treated like a missing one: the mirror is given an
    // empty text.
    const bool integers = tag != nullptr && (tag->DataType() == tvShort || tag->DataType() == tvLong ||
                                             tag->DataType() == tvByte);
    FOwner.MirrorText(ksExif, "ISOSpeedRatings", vkSeq, integers ? tag->AsText() : "");
    return;
  }
  // A source whose tag is not SHORT, for instance LONG, counts as having none, so this object is
  // cleared.
  const TExifTag* from = source != nullptr ? FindISOTag(source->FOwner, true) : nullptr;
  if (from == nullptr) {
    Clear();
    return;
  }
  TExifTag& tag = FOwner.Sections(skExif).PutTag(ttISOSpeedRatings, tvShort, from->ElementCount(), from->Data().data());
  FOwner.MirrorText(ksExif, "ISOSpeedRatings", vkSeq, tag.AsText());
}

// --------------------------------------------------------------------- GPS

TGPSCoordinate::TGPSCoordinate(TCustomExifData& owner, TExifTagID tag)
    : FOwner(owner), FTagID(tag), FRefTagID(static_cast<TExifTagID>(tag - 1)), FXMPName(GPSTagName(tag)) {}

TTiffRational TGPSCoordinate::Degrees() const { return FOwner.RawSection(skGPS).GetFraction(FTagID, 0); }
TTiffRational TGPSCoordinate::Minutes() const { return FOwner.RawSection(skGPS).GetFraction(FTagID, 1); }
TTiffRational TGPSCoordinate::Seconds() const { return FOwner.RawSection(skGPS).GetFraction(FTagID, 2); }

bool TGPSCoordinate::IsMissing() const { return FOwner.RawSection(skGPS).FindTag(FTagID) == nullptr; }

char TGPSCoordinate::Direction() const {
  const TExifTag* tag = FOwner.RawSection(skGPS).FindTag(FRefTagID);
  // The element count includes the closing NUL: "N" has two elements, while a count of 1 leaves no
  // room for a letter.
  if (tag == nullptr || tag->DataType() != tvAscii || tag->ElementCount() <= 1) return 0;
  const auto c = std::to_integer<unsigned char>(tag->Data()[0]);
  // Only the case is changed; a character other than N, S, E or W is returned as well, and XMPText
  // sorts it out.
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

std::string TGPSCoordinate::AsString() const {
  const TTiffRational degrees = Degrees(), minutes = Minutes(), seconds = Seconds();
  if (degrees.IsMissing() || minutes.IsMissing()) return "";
  // The reference text goes in as the tag holds it, neither upper-cased nor checked, unlike the
  // letter in XMPText.
  const std::string ref = FOwner.RawSection(skGPS).GetTextOr(FRefTagID);
  if (seconds.IsMissing()) return degrees.AsText() + "," + FormatGeneral(minutes.AsFloat()) + ref;
  // 48/1, 7/1, 30/1 with "N" gives "48,7,30N"; a fraction such as 15/2 stays one.
  return degrees.AsText() + "," + minutes.AsText() + "," + seconds.AsText() + ref;
}

std::string TGPSCoordinate::XMPText() const {
  const TTiffRational degrees = Degrees(), minutes = Minutes(), seconds = Seconds();
  if (degrees.IsMissing() || minutes.IsMissing()) return "";
  // Whole degrees and decimal minutes; a fraction of a degree moves into
  // the minutes.
  const std::uint32_t whole = degrees.Numerator / degrees.Denominator;
  // 48/1, 7/1, 30/1 gives 7 + 30/60 = 7.5 minutes, and with N the text "48,7.5N".
  double m = minutes.AsFloat() + (seconds.IsMissing() ? 0.0 : seconds.AsFloat() / 60);
  // 97/2 degrees gives 48 whole degrees and a rest of 1, which adds 1 * 60 / 2 = 30 minutes. The
  // denominator is not 0 here, since missing degrees have already returned.
  if (const std::uint32_t rest = degrees.Numerator % degrees.Denominator; rest != 0)
    m += static_cast<double>(rest) * 60 / degrees.Denominator;
  // XMP's GPSCoordinate always ends in the hemisphere's letter (N, S, E or
  // W): a position without one has no XMP form (readers would take it for
  // north or east, or refuse it).
  const char direction = Direction();
  if (direction != 'N' && direction != 'S' && direction != 'E' && direction != 'W') return "";
  return std::to_string(whole) + "," + FormatGeneral(m) + direction;
}

void TGPSCoordinate::Mirror() {
  const std::string text = XMPText();
  // A position whose hemisphere is unknown is not mirrored at all: the
  // packet keeps what it says about it, rather than a wrong or no position.
  if (text.empty() && !Degrees().IsMissing() && !Minutes().IsMissing()) return;
  // An empty text gets this far only when degrees or minutes are missing, so there is no position
  // to keep.
  FOwner.MirrorText(ksExif, FXMPName, vkSimple, text);
}

void TGPSCoordinate::SetDirection(char letter) {
  if (letter == 0) {
    if (!FOwner.FRewriting) FOwner.Sections(skGPS).RemoveTag(FRefTagID);
    // Mirror() would not do here: with the letter gone but the position still there it returns
    // early and leaves the old property in place.
    FOwner.MirrorText(ksExif, FXMPName, vkSimple, "");
    return;
  }
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  TExifSection& section = FOwner.Sections(skGPS);
  std::string current;
  // The tag is written only when its text differs from the upper-case letter; a stored "n" or a
  // longer text is replaced.
  if (!FOwner.FRewriting && !(section.TryGetText(FRefTagID, current) && current == std::string(1, letter)))
    section.SetText(FRefTagID, std::string(1, letter));
  // This comes after the tag is written, because XMPText reads the letter back through
  // Direction().
  Mirror();
}

void TGPSCoordinate::AssignCoordinate(const TGPSCoordinate* source) {
  TOwnerUpdate bracket(&FOwner);
  if (source == this) {
    // The tags stay as they are; only the mirror is made again.
    Mirror();
    return;
  }
  // The source is looked up under its own tag ID, which may differ from the one of this object.
  const TExifTag* from = source != nullptr ? source->FOwner.RawSection(skGPS).FindTag(source->FTagID) : nullptr;
  if (from == nullptr) {
    FOwner.Sections(skGPS).RemoveTags({FTagID, FRefTagID});
    FOwner.MirrorText(ksExif, FXMPName, vkSimple, "");
    return;
  }
  // The coordinate goes in before the letter, because SetDirection makes the mirror from both
  // tags. When the source has no letter, SetDirection(0) removes the reference tag and the mirror,
  // and the copied coordinate stays.
  FOwner.Sections(skGPS).PutTag(FTagID, from->DataType(), from->ElementCount(), from->Data().data());
  SetDirection(source->Direction());
}

}  // namespace zelk
