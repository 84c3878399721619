// Tags, sections and the small value functions of the Exif engine. The TIFF
// reading and writing is in ExifTiff.cpp, the container in ExifData.cpp.

#include "exif/tiff/Exif.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

#include "exif/base/Utf8.h"
#include "exif/tiff/ExifConsts.h"

namespace zelk {

namespace {

// The sets name the stored types that a typed read accepts, and FindTyped tests them. tvIFD is in
// none of them, so TryGetPointer checks its types itself.
constexpr TTiffValueTypes kByteTypes = TiffTypes({tvByte, tvSByte, tvUndefined});
constexpr TTiffValueTypes kWordTypes = TiffTypes({tvByte, tvSByte, tvShort, tvSShort});
constexpr TTiffValueTypes kLongWordTypes = TiffTypes({tvByte, tvSByte, tvShort, tvSShort, tvLong, tvSLong});
constexpr TTiffValueTypes kFractionTypes = TiffTypes({tvRational, tvSRational});
constexpr double kMsPerDay = 86400000.0;

// The bound on code comes before the shift, since a type number read from a file may be larger
// than the set has bits for. Such a type is simply not in the set.
bool InSet(TTiffValueTypes set, TTiffValueType type) {
  const auto code = static_cast<unsigned>(type);
  return code <= 15 && ((set >> code) & 1u) != 0;
}

// The integer types whose values survive a change of element size.
bool IsSmallInteger(TTiffValueType type) {
  return type == tvByte || type == tvShort || type == tvLong || type == tvSByte || type == tvSShort;
}

// Tag data is a plain byte buffer with no alignment promise, so the value is copied out rather
// than read through a cast pointer. The index counts units of T: fraction 3 read as 32-bit words
// has its numerator at 6 and its denominator at 7. The caller must have checked the range.
template <typename T>
T Element(std::span<const std::byte> data, std::size_t index) {
  T value;
  std::memcpy(&value, data.data() + index * sizeof(T), sizeof(T));
  return value;
}

// Element index as an unsigned 32-bit number: its bytes in the low end.
std::uint32_t ZeroExtended(std::span<const std::byte> data, TTiffValueType type, std::size_t index) {
  // Signed types are not sign-extended: a tvSByte of -1 comes out as 255 and a tvSShort of -1 as
  // 65535. A caller that wants the sign must cast back from the stored width.
  switch (TiffElementSize(type)) {
    case 1: return Element<std::uint8_t>(data, index);
    case 2: return Element<std::uint16_t>(data, index);
    default: return Element<std::uint32_t>(data, index);
  }
}

template <typename T>
std::string FloatText(T value) {
  // Shortest text that reads back to the same value, "." as the decimal mark
  // whatever the locale.
  char buffer[64];
  // The shortest form of a double needs at most 24 characters, so the buffer cannot run out and
  // the error code of the result needs no test.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string ElementText(std::span<const std::byte> data, TTiffValueType type, std::size_t index) {
  switch (type) {
    case tvByte: return std::to_string(Element<std::uint8_t>(data, index));
    case tvShort: return std::to_string(Element<std::uint16_t>(data, index));
    case tvLong: return std::to_string(Element<std::uint32_t>(data, index));
    case tvSByte: return std::to_string(Element<std::int8_t>(data, index));
    case tvSShort: return std::to_string(Element<std::int16_t>(data, index));
    case tvSLong:
    case tvIFD: return std::to_string(Element<std::int32_t>(data, index));
    case tvRational:
      // A fraction is two 32-bit words, numerator first. A missing one gives an empty text, which
      // CommaText leaves as an empty item between commas, so the later fractions keep their
      // places.
      return TTiffRational{Element<std::uint32_t>(data, 2 * index), Element<std::uint32_t>(data, 2 * index + 1)}.AsText();
    case tvSRational:
      return TTiffSignedRational{Element<std::int32_t>(data, 2 * index), Element<std::int32_t>(data, 2 * index + 1)}
          .AsText();
    case tvFloat: return FloatText(Element<float>(data, index));
    case tvDouble: return FloatText(Element<double>(data, index));
    // BuildText handles tvAscii and tvUndefined itself before it comes here, so this is only
    // reached by a type that has no element text.
    default: return "";
  }
}

// The text of an ASCII value: its bytes less the NUL that ends them (TIFF
// 6.0 counts it). Inner NULs stay. Some writers leave the final NUL out and
// count only the characters; their last character is kept, not cut.
std::string AsciiValue(std::span<const std::byte> data) {
  std::size_t size = data.size();
  if (size > 0 && data[size - 1] == std::byte{0}) --size;
  return std::string(reinterpret_cast<const char*>(data.data()), size);
}

// The comma text of a list: items separated by commas, an item holding a
// comma, a blank or a double quote enclosed in double quotes with its quotes
// doubled.
std::string CommaText(const std::vector<std::string>& items) {
  // Example: the items a b and c become "a b",c with quotes around the first only. An empty item
  // is not quoted, it just leaves two commas side by side.
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& item = items[i];
    const bool quote = std::any_of(item.begin(), item.end(), [](char c) {
      return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
    });
    if (!quote) {
      out += item;
      continue;
    }
    out += '"';
    for (const char c : item) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

// Splits a comma text the way it is written above; blanks also separate
// items outside quotes, and a trailing comma gives a last empty item.
std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> items;
  // NUL is kept out of the blanks because it ends the whole text, as the next lines arrange.
  const auto blank = [](char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; };
  std::size_t p = 0;
  // find gives the largest possible number when there is no NUL, so the minimum is then the full
  // length.
  const std::size_t n = std::min(text.size(), text.find('\0'));
  while (p < n && blank(text[p])) ++p;
  // Each pass takes one item and at most one comma after it. An unquoted item can be empty only
  // when it stands at a comma, which is then consumed, so the loop always moves forward.
  while (p < n) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          // Two quotes in a row stand for one quote inside the item; a single one closes it. A
          // quoted item that is never closed runs to the end of the text.
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      const std::size_t start = p;
      while (p < n && !blank(text[p]) && text[p] != ',') ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    while (p < n && blank(text[p])) ++p;
    if (p < n && text[p] == ',') {
      // For "1,2," the comma after 2 is the last character, so a third, empty item is added here.
      // The loop would otherwise end without it.
      if (p + 1 == n) items.emplace_back();
      do ++p;
      while (p < n && blank(text[p]));
    }
  }
  return items;
}

// Both limits are inclusive. rangeIsConversion picks the exception for a number out of range:
// false gives a range error, true the same error as for text that is no number.
std::int64_t ParseInteger(const std::string& item, std::int64_t low, std::int64_t high, bool rangeIsConversion) {
  std::int64_t value = 0;
  if (!TryParseInt64(item, value)) throw InvalidIntegerError(item);
  if (value < low || value > high) {
    if (rangeIsConversion) throw InvalidIntegerError(item);
    throw ERangeError();
  }
  return value;
}

// A number in the type's own precision, so that the shortest text of a value
// reads back to exactly that value; beyond the type's range is a range error.
template <typename T>
T ParseFloat(const std::string& item) {
  std::string_view text = item;
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out of range is reported only when the whole text was a number: "1e999" is a range error,
  // while "1e999x" falls through to the conversion error below.
  if (!text.empty() && ptr == text.data() + text.size() && ec == std::errc::result_out_of_range) throw ERangeError();
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
    throw EConvertError(Format("'%s' ist kein gültiger Gleitkommawert", item.c_str()));
  return value;
}

// One element of the type from its text, appended in host order.
void AppendElement(std::vector<std::byte>& out, TTiffValueType type, const std::string& item) {
  // The number of bytes appended is the size of the argument's type, so the casts in the cases
  // below fix the element width. Dropping one would append eight bytes from the 64-bit parse
  // result.
  const auto append = [&out](const auto& value) {
    const auto* p = reinterpret_cast<const std::byte*>(&value);
    out.insert(out.end(), p, p + sizeof value);
  };
  switch (type) {
    case tvByte: append(static_cast<std::uint8_t>(ParseInteger(item, 0, 255, false))); break;
    case tvShort: append(static_cast<std::uint16_t>(ParseInteger(item, 0, 65535, false))); break;
    case tvLong: append(static_cast<std::uint32_t>(ParseInteger(item, 0, 4294967295LL, false))); break;
    case tvSByte: append(static_cast<std::int8_t>(ParseInteger(item, -128, 127, false))); break;
    case tvSShort: append(static_cast<std::int16_t>(ParseInteger(item, -32768, 32767, false))); break;
    case tvSLong:
    case tvIFD: append(static_cast<std::int32_t>(ParseInteger(item, INT32_MIN, INT32_MAX, true))); break;
    // ParseRational does not throw: text that is no fraction stores the default fraction, where a
    // bad integer or float raises an error. This also lets the empty item of a missing fraction be
    // read back.
    case tvRational: {
      const TTiffRational r = ParseRational(item);
      append(r.Numerator);
      append(r.Denominator);
      break;
    }
    case tvSRational: {
      const TTiffSignedRational r = ParseSignedRational(item);
      append(r.Numerator);
      append(r.Denominator);
      break;
    }
    case tvFloat: append(ParseFloat<float>(item)); break;
    case tvDouble: append(ParseFloat<double>(item)); break;
    default: break;
  }
}

// Decimal digits, optionally after leading blanks, as the date fields are
// read.
bool TryParseField(std::string_view text, int& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // A field of blanks only has no number and fails. Leading blanks are fine, so " 5" reads as 5,
  // but "5 " fails on its last character.
  if (i == text.size()) return false;
  int result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // The caller passes at most four characters, so the sum cannot overflow. The function has no
    // limit of its own for longer text.
    result = result * 10 + (text[i] - '0');
  }
  value = result;
  return true;
}

// Date plus time of day as the toolkit joins them: before 30 December 1899
// the time counts away from zero too.
TDateTime JoinDateTime(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

struct TDateTimeParts {
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
};

// The parts of a date-time, its time rounded to the nearest millisecond (a
// rounding up to midnight moves to the next day).
TDateTimeParts SplitDateTime(TDateTime value) {
  // The date is cut toward zero and the time is the size of the rest, which mirrors JoinDateTime:
  // -1.25 is day -1 at 06:00, not day -2 at 18:00.
  double days = std::trunc(value);
  long long ms = std::llround(std::fabs(value - days) * kMsPerDay);
  // Rounding can produce a full 24 hours, which would decode as hour 24. The clock runs forward
  // within a day for negative dates too, so one day is added in both cases.
  if (ms >= 86400000LL) {
    ms -= 86400000LL;
    days += 1;
  }
  TDateTimeParts p{};
  DecodeDate(days, p.Year, p.Month, p.Day);
  // Example: 45296789 ms gives 789, then 45296 s with 56 left over, then 754 min with 34 left
  // over, and 12 hours. The hour needs no remainder because ms is below one day here.
  p.Millisecond = static_cast<int>(ms % 1000);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Hour = static_cast<int>(ms / 3600000);
  return p;
}

// The one-entry cache of SetDateTime: a batch that writes one instant into
// several tags formats it once. One per thread, as files may be read in
// parallel.
struct TDateTimeTextCache {
  TDateTime Value = 0;
  std::string Text;
  std::string SubSeconds;
};
// SetDateTime fills and reads this. An empty Text marks an entry that was not filled yet.
thread_local TDateTimeTextCache tDateTimeCache;


}  // namespace

// ------------------------------------------------------------------ errors

EInvalidTiffData::EInvalidTiffData() : EZelkExifException(SMalformedTiffData) {}
ENotOnlyASCIIError::ENotOnlyASCIIError() : EInvalidTiffData(SNotOnlyASCIIError) {}
ETagAlreadyExists::ETagAlreadyExists(TExifTagID id) : EInvalidTiffData(Format(STagAlreadyExists, static_cast<int>(id))) {}
EInvalidMakerNoteFormat::EInvalidMakerNoteFormat() : EInvalidTiffData(SInvalidMakerNoteFormat) {}
EInvalidExifData::EInvalidExifData() : EZelkExifException(SNoExifHeaderFound) {}
EIllegalEditOfExifData::EIllegalEditOfExifData() : EExifDataPatcherError(SIllegalEditOfExifData) {}

// ------------------------------------------------------------------- types

int TiffElementSize(TTiffValueType type) {
  switch (type) {
    case tvByte:
    case tvAscii:
    case tvSByte:
    case tvUndefined: return 1;
    case tvShort:
    case tvSShort: return 2;
    case tvLong:
    case tvSLong:
    case tvFloat:
    case tvIFD: return 4;
    case tvRational:
    case tvSRational:
    case tvDouble: return 8;
  }
  // Zero is the mark of a number that is no TIFF type, as can come from a file.
  // IsValidTiffValueType and BuildText test for it, and a tag of such a type has no data bytes.
  return 0;
}

// Validity follows from the size table, so a type added there becomes valid without a second list
// to keep in step.
bool IsValidTiffValueType(TTiffValueType type) { return TiffElementSize(type) != 0; }

// A missing fraction reads as 0.0, the same as a true zero. Callers that must tell the two apart
// have to ask IsMissing.
double TTiffRational::AsFloat() const { return IsMissing() ? 0.0 : static_cast<double>(Numerator) / Denominator; }

// The fraction is not reduced: 50/1 gives "50", 10/2 stays "10/2". ParseRational reads both forms
// back to the same pair.
std::string TTiffRational::AsText() const {
  if (IsMissing()) return "";
  if (Denominator == 1) return std::to_string(Numerator);
  return std::to_string(Numerator) + "/" + std::to_string(Denominator);
}

double TTiffSignedRational::AsFloat() const {
  return IsMissing() ? 0.0 : static_cast<double>(Numerator) / Denominator;
}

std::string TTiffSignedRational::AsText() const {
  if (IsMissing()) return "";
  if (Denominator == 1) return std::to_string(Numerator);
  return std::to_string(Numerator) + "/" + std::to_string(Denominator);
}

namespace {

// The Windows XP tags hold UTF-16LE code units, the last one a NUL.
std::u16string WindowsTextOf(std::span<const std::byte> data) {
  // The last unit is dropped as the terminator without looking at its value. Six bytes give two
  // characters; an odd byte at the end is ignored, and less than one whole unit gives an empty
  // text.
  const std::size_t units = data.size() >= 2 ? data.size() / 2 - 1 : 0;
  std::u16string text(units, u'\0');
  for (std::size_t i = 0; i < units; ++i)
    text[i] = static_cast<char16_t>(std::to_integer<unsigned>(data[2 * i]) | std::to_integer<unsigned>(data[2 * i + 1]) << 8);
  return text;
}

std::vector<std::byte> WindowsTextBytes(std::u16string_view text) {
  // The vector starts as zeros and has room for one unit more than the text, and that unit is the
  // final NUL. "Hi" gives the bytes 48 00 69 00 00 00. Low and high bytes are split by hand, so
  // the result does not depend on the host.
  std::vector<std::byte> bytes((text.size() + 1) * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<std::byte>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::byte>(text[i] >> 8);
  }
  return bytes;
}

// "n/d" or "n" with both parts decimal and within [low, high].
bool ParseFractionParts(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& n, std::int64_t& d) {
  const auto part = [low, high](std::string_view s, std::int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // A lone sign or an empty part is no number. The limit of 11 digits keeps the sum far inside
    // 64 bits, so the range test at the end sees the true value.
    if (i == s.size() || s.size() - i > 11) return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    value = negative ? -v : v;
    return value >= low && value <= high;
  };
  // Only the first slash splits the text. A second one lands in the denominator part and fails
  // there as a non-digit, so "1/2/3" is refused.
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    // A whole number is a fraction over 1, the form that AsText shortens to the numerator alone.
    d = 1;
    return part(text, n);
  }
  return part(text.substr(0, slash), n) && part(text.substr(slash + 1), d);
}

}  // namespace

TTiffRational ParseRational(std::string_view text) {
  std::int64_t n = 0, d = 0;
  // Failure returns the default fraction instead of throwing. The bounds are those of the unsigned
  // type, so "-1/2" fails while "+1/2" is accepted.
  if (!ParseFractionParts(text, 0, 4294967295LL, n, d)) return {};
  return {static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(d)};
}

TTiffSignedRational ParseSignedRational(std::string_view text) {
  std::int64_t n = 0, d = 0;
  if (!ParseFractionParts(text, INT32_MIN, INT32_MAX, n, d)) return {};
  return {static_cast<std::int32_t>(n), static_cast<std::int32_t>(d)};
}

const char* LoadFlagName(TDirectoryLoadFlag flag) {
  switch (flag) {
    case dfBadOffset: return "dfBadOffset";
    case dfTruncated: return "dfTruncated";
    case dfBadEntries: return "dfBadEntries";
  }
  return "";
}

// ---------------------------------------------------------- shared helpers

bool IsASCIIText(std::string_view text) {
  // The cast matters where char is signed: bytes from 128 up would be negative there and pass the
  // comparison.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 127; });
}

bool IsASCIIText(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 127; });
}

std::string FormatExifDateTime(TDateTime value) {
  // A zero date is written as blanks in the length of a real date. ParseExifDateTime refuses that
  // text, as it finds no colon at position 4.
  if (value == 0) return std::string(19, ' ');
  // The same rounded split feeds FormatSubSeconds, so the two texts fit together: a time 0.9996 s
  // past 12:00:00 is written as 12:00:01 with sub-seconds "000".
  const TDateTimeParts p = SplitDateTime(value);
  return Format("%.4d:%.2d:%.2d %.2d:%.2d:%.2d", p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second);
}

bool ParseExifDateTime(std::string_view text, TDateTime& value) {
  // The text must come without its NUL, as AsciiValue delivers it. Only the two colons of the date
  // are tested; the characters at 10, 13 and 16 may be anything.
  if (text.size() != 19 || text[4] != ':' || text[7] != ':') return false;
  int year, month, day, hour, minute, second;
  if (!TryParseField(text.substr(0, 4), year) || !TryParseField(text.substr(5, 2), month) ||
      !TryParseField(text.substr(8, 2), day) || !TryParseField(text.substr(11, 2), hour) ||
      !TryParseField(text.substr(14, 2), minute) || !TryParseField(text.substr(17, 2), second))
    return false;
  TDateTime date = 0, time = 0;
  // The fields are plain numbers up to here. These calls refuse impossible dates and times such as
  // month 13, and value stays untouched on every failure.
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time)) return false;
  value = JoinDateTime(date, time);
  return true;
}

// The leading zeros carry meaning, since the digits are read as a decimal fraction: 7 ms must be
// "007", because "7" would read back as 0.7 s.
std::string FormatSubSeconds(TDateTime value) { return Format("%.3d", SplitDateTime(value).Millisecond); }

bool GPSTagName(TExifTagID id, std::string& name) {
  // Exif 2.2, 4.6.6: the GPS tags that the XMP Exif schema carries.
  struct TEntry {
    TExifTagID ID;
    const char* Name;
  };
  static constexpr TEntry kNames[] = {
      {ttGPSVersionID, "GPSVersionID"},         {ttGPSLatitude, "GPSLatitude"},
      {ttGPSLongitude, "GPSLongitude"},         {ttGPSAltitudeRef, "GPSAltitudeRef"},
      {ttGPSAltitude, "GPSAltitude"},           {ttGPSTimeStamp, "GPSTimeStamp"},
      {ttGPSSatellites, "GPSSatellites"},       {ttGPSStatus, "GPSStatus"},
      {ttGPSMeasureMode, "GPSMeasureMode"},     {ttGPSDOP, "GPSDOP"},
      {ttGPSSpeedRef, "GPSSpeedRef"},           {ttGPSSpeed, "GPSSpeed"},
      {ttGPSTrackRef, "GPSTrackRef"},           {ttGPSTrack, "GPSTrack"},
      {ttGPSImgDirectionRef, "GPSImgDirectionRef"}, {ttGPSImgDirection, "GPSImgDirection"},
      {ttGPSMapDatum, "GPSMapDatum"},           {ttGPSDestLatitude, "GPSDestLatitude"},
      {ttGPSDestLongitude, "GPSDestLongitude"}, {ttGPSDestBearingRef, "GPSDestBearingRef"},
      {ttGPSDestBearing, "GPSDestBearing"},     {ttGPSDestDistance, "GPSDestDistance"},
      {ttGPSDifferential, "GPSDifferential"},
  };
  for (const TEntry& e : kNames) {
    if (e.ID == id) {
      name = e.Name;
      return true;
    }
  }
  // A miss clears the name, so a caller that reuses its string in a loop does not keep the one
  // found before.
  name.clear();
  return false;
}

std::string GPSTagName(TExifTagID id) {
  std::string name;
  GPSTagName(id, name);
  return name;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = text[i];
    // A high surrogate counts only with a low one right after it. Example: D83D DE00 gives 10000 +
    // (3D << 10) + 200 = 1F600, all hexadecimal, and the extra step skips the second unit.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      // Half a pair has no valid UTF-8 form, so the replacement character takes its place. The
      // units around it are still converted.
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t code;
    if (!DecodeUtf8Char(text, i, code)) {
      code = 0xFFFD;  // a byte that starts no character stands for one
      ++i;
    }
    if (code >= 0x10000) {
      // Above the 16-bit range the code is split into two units of ten bits each: 1F600 less 10000
      // is F600, whose upper part 3D gives D83D and whose lower part 200 gives DE00.
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

// ------------------------------------------------------------------ TExifTag

TExifTag::TExifTag(TExifSection* section, TExifTagID id, TTiffValueType type, std::int32_t count)
    : FDataType(type), FElementCount(std::max(count, 0)), FID(id), FSection(section) {
  // The product is taken in 64 bits, as count times eight can exceed 32. The new bytes are zero.
  // From here on FData holds exactly FElementCount elements of FDataType, and the other methods
  // rely on that.
  FData.resize(static_cast<std::size_t>(static_cast<std::int64_t>(FElementCount) * TiffElementSize(type)));
  // This is the room the value had when the tag was made. BeforeTagChange compares later sizes
  // with it in sections that cannot be extended.
  FSourceSize = DataSize();
}

TExifTag::TExifTag(TExifSection* section, const TTiffInfo& info, const TDirectoryEntryInfo& entry)
    : FDataType(tvUndefined), FID(entry.ID), FSourceOffset(entry.DataOffset), FSection(section) {
  if (entry.IsValid()) {
    FDataType = entry.DataType;
    FElementCount = entry.ElementCount;
    FData.resize(static_cast<std::size_t>(entry.DataSize()));
    // The buffer must have its full size first, as the read writes straight into it.
    if (FElementCount > 0) ReadEntryData(info, entry, FData.data());
  } else {
    // A broken entry still becomes a tag under its ID, of type tvUndefined and without data, so
    // the section can list it.
    FWellFormed = false;
  }
  FSourceSize = DataSize();
}

void TExifTag::Changed(TTagChangeKind kind) {
  if (kind != tcID) FCachedText.clear();
  // The section moves the tag if its ID changed and marks itself modified. A tag without a section
  // changes silently.
  if (FSection != nullptr) FSection->AfterTagChange(*this, kind);
}

void TExifTag::SetID(TExifTagID value) {
  if (value == FID) return;
  // The section may throw here, for an ID already in use or a directory that cannot be extended,
  // so it is asked before the tag is touched.
  if (FSection != nullptr) FSection->BeforeTagChange(*this, value, FDataType, FElementCount);
  // The new ID must be in place before Changed, because the section sorts the tag in again by its
  // current ID.
  FID = value;
  Changed(tcID);
}

void TExifTag::SetDataType(TTiffValueType value) {
  if (value != FDataType) Reshape(value, FElementCount);
}

void TExifTag::SetElementCount(std::int32_t value) {
  if (value != FElementCount) Reshape(FDataType, value);
}

void TExifTag::Reshape(TTiffValueType newType, std::int32_t newCount, const void* source) {
  newCount = std::max(newCount, 0);
  // Nothing to do means no notice either, so the section is not marked modified. With a source the
  // work is done even when shape and bytes are the same.
  if (source == nullptr && newType == FDataType && newCount == FElementCount) return;
  const std::size_t oldSize = FData.size();
  const int oldElement = TiffElementSize(FDataType);
  const int newElement = TiffElementSize(newType);
  const auto newSize = static_cast<std::size_t>(static_cast<std::int64_t>(newCount) * newElement);
  // All refusals come from this call, while the old type, count and bytes are still whole.
  if (FSection != nullptr) FSection->BeforeTagChange(*this, FID, newType, newCount);

  // A source inside our own buffer would move with the resize.
  std::vector<std::byte> ownCopy;
  const auto* sourceBytes = static_cast<const std::byte*>(source);
  // Only the bytes from source to the end of the buffer can be copied; whatever the new size needs
  // beyond them is filled with zeros.
  if (sourceBytes != nullptr && !FData.empty() && sourceBytes >= FData.data() && sourceBytes < FData.data() + FData.size()) {
    ownCopy.assign(sourceBytes, sourceBytes + std::min(newSize, static_cast<std::size_t>(FData.data() + FData.size() - sourceBytes)));
    ownCopy.resize(newSize);
    sourceBytes = ownCopy.data();
  }

  // Integer values keep their value across a change of element size.
  std::vector<std::uint32_t> kept;
  // The values must be picked up before the resize, which cuts or extends the raw bytes with no
  // regard to elements.
  if (source == nullptr && newSize != oldSize && IsSmallInteger(FDataType) && IsSmallInteger(newType)) {
    const auto n = static_cast<std::size_t>(std::min(FElementCount, newCount));
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) kept.push_back(ZeroExtended(FData, FDataType, i));
  }

  // With an unchanged element size this is the whole job: growing from two words to five keeps the
  // two and adds three zeros, shrinking drops the last ones.
  FData.resize(newSize);
  if (sourceBytes != nullptr) {
    if (newSize > 0) std::memcpy(FData.data(), sourceBytes, newSize);
  } else if (oldElement != newElement) {
    // Bytes laid out for the old width would read as other numbers in the new one. The buffer is
    // cleared and the kept values are written again at their new places, cut to the new width: 300
    // stored into single bytes becomes 44.
    std::fill(FData.begin(), FData.end(), std::byte{0});
    for (std::size_t i = 0; i < kept.size(); ++i)
      std::memcpy(FData.data() + i * static_cast<std::size_t>(newElement), &kept[i], static_cast<std::size_t>(newElement));
  }
  FDataType = newType;
  FElementCount = newCount;
  // By now buffer, type and count agree again, which they must, as the section and its owner may
  // look at the tag during the notice.
  Changed(newSize == oldSize ? tcData : tcSize);
}

void TExifTag::OverwriteData(const void* source) {
  if (FSection != nullptr) FSection->BeforeTagChange(*this, FID, FDataType, FElementCount);
  // The source must hold as many bytes as the tag has. It may overlap the tag's own buffer, hence
  // memmove.
  if (!FData.empty()) std::memmove(FData.data(), source, FData.size());
  Changed(tcData);
}

void TExifTag::CopyFrom(const TExifTag* source) {
  if (source == nullptr) {
    SetElementCount(0);
    return;
  }
  if (source == this) return;
  // Inside one section the ID is left alone, since two tags there cannot share it. Otherwise it is
  // taken first, so an ID clash throws before the data changes.
  if (FSection == nullptr || source->FSection != FSection) SetID(source->FID);
  Reshape(source->FDataType, source->FElementCount, source->FData.empty() ? nullptr : source->FData.data());
}

bool TExifTag::IsPadding() const {
  // The count is tested before the bytes: more than one element of a one-byte type means that both
  // FData[0] and FData[1] exist.
  return FID == ttPadding && FDataType == tvUndefined && FElementCount > 1 && FData[0] == std::byte{0x1C} &&
         FData[1] == std::byte{0xEA};
}

bool TExifTag::IsWindowsText() const {
  // The Windows text tags are found by ID range, and only in the main directory. The same numbers
  // elsewhere, or in a tag without a section, are ordinary bytes.
  return FDataType == tvByte && FSection != nullptr && FSection->Kind() == skMain && FID >= ttXPTitle &&
         FID <= ttXPSubject;
}

std::string TExifTag::AsText() const {
  // An empty cache means "not built yet", so a value whose text is truly empty is built again on
  // each call. The method is const but writes the cache, so two threads must not call it on one
  // tag at the same time.
  if (!FCachedText.empty() || FElementCount == 0) return FCachedText;
  FCachedText = BuildText();
  return FCachedText;
}

std::string TExifTag::BuildText() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (FDataType == tvAscii) return AsciiValue(FData);
  if (FDataType == tvUndefined) {
    std::string out(FData.size() * 2, '0');
    for (std::size_t i = 0; i < FData.size(); ++i) {
      out[2 * i] = kHex[std::to_integer<unsigned>(FData[i]) >> 4];
      out[2 * i + 1] = kHex[std::to_integer<unsigned>(FData[i]) & 15];
    }
    return out;
  }
  // This has to come before the number list, because these tags are of type tvByte and would
  // otherwise read as "72,0,105,0".
  if (IsWindowsText()) return Utf16ToUtf8(WindowsTextOf(Data()));
  if (TiffElementSize(FDataType) == 0) return "";
  if (FElementCount == 1) return ElementText(FData, FDataType, 0);
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(FElementCount));
  for (std::int32_t i = 0; i < FElementCount; ++i) items.push_back(ElementText(FData, FDataType, static_cast<std::size_t>(i)));
  return CommaText(items);
}

void TExifTag::SetAsText(const std::string& text) {
  if (text.empty()) {
    // The type stays and only the elements go, so the tag remains in its section as an empty one.
    SetElementCount(0);
  } else if (FDataType == tvAscii) {
    const TCustomExifData* owner = FSection != nullptr ? FSection->Owner() : nullptr;
    // The test runs before Reshape, so a refused text leaves the old value. A tag without an owner
    // takes any text.
    if (owner != nullptr && owner->EnforceASCII() && !IsASCIIText(text)) throw ENotOnlyASCIIError();
    std::string bytes = text;
    // TIFF counts the closing NUL as an element: "abc" is stored with a count of 4.
    bytes += '\0';
    Reshape(tvAscii, static_cast<std::int32_t>(bytes.size()), bytes.data());
  } else if (FDataType == tvUndefined) {
    // Pairs of hexadecimal digits; a trailing odd digit is ignored and the
    // first pair that is no number ends the conversion (the rest stays 0).
    std::vector<std::byte> bytes(text.size() / 2);
    const auto digit = [](char c) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
      if (high < 0 || low < 0) break;
      bytes[i] = static_cast<std::byte>(high << 4 | low);
    }
    Reshape(tvUndefined, static_cast<std::int32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
  } else if (IsWindowsText()) {
    // The count is in bytes, not characters: two characters and the NUL make 6 elements.
    const std::vector<std::byte> bytes = WindowsTextBytes(Utf8ToUtf16(text));
    Reshape(tvByte, static_cast<std::int32_t>(bytes.size()), bytes.data());
  } else {
    // Every item is converted before anything changes.
    std::vector<std::byte> bytes;
    const std::vector<std::string> items = SplitCommaText(text);
    // An item that cannot be converted throws here, while the tag still has its old value.
    for (const std::string& item : items) AppendElement(bytes, FDataType, item);
    Reshape(FDataType, static_cast<std::int32_t>(items.size()), bytes.empty() ? nullptr : bytes.data());
  }
  // The caller's own text is kept, so AsText returns it as written, "1, 2" rather than "1,2",
  // until the next change of the data. It must follow Reshape, which clears the cache.
  FCachedText = text;
}

// -------------------------------------------------------------- TExifSection

TExifSection::TExifSection(TCustomExifData* owner, TExifSectionId kind) : FKind(kind), FOwner(owner) {}

TExifSection::~TExifSection() {
  // The tags go without calling back into the section.
  for (const auto& tag : FTags) tag->FSection = nullptr;
}

TExifTag& TExifSection::Tags(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("TExifSection::Tags");
  return *FTags[static_cast<std::size_t>(index)];
}

TExifSection::iterator::iterator(const TExifSection* section, int index) : FSection(section), FIndex(index) {
  // The iterator keeps both the position and the tag it saw there. That pointer is what lets the
  // step below notice a removal; it is null at the end.
  FCurrent = FIndex < FSection->Count() ? FSection->FTags[static_cast<std::size_t>(FIndex)].get() : nullptr;
}

TExifSection::iterator& TExifSection::iterator::operator++() {
  // When the current tag was removed, the one now at its place comes next.
  const int count = FSection->Count();
  // The old pointer is only compared, not followed, so it may belong to a deleted tag. After the
  // tag at 2 is removed, the former tag 3 sits at 2 and the index stays.
  if (FIndex < count && FSection->FTags[static_cast<std::size_t>(FIndex)].get() == FCurrent) ++FIndex;
  FCurrent = FIndex < count ? FSection->FTags[static_cast<std::size_t>(FIndex)].get() : nullptr;
  return *this;
}

bool TExifSection::FindTagIndex(TExifTagID id, int& index) const {
  // The scan relies on FTags being sorted by ID. On a miss, index is the place where the ID
  // belongs, which AddTag uses for its insertion. Of several tags with one number it finds the
  // first.
  index = 0;
  while (index < Count() && FTags[static_cast<std::size_t>(index)]->ID() < id) ++index;
  return index < Count() && FTags[static_cast<std::size_t>(index)]->ID() == id;
}

bool TExifSection::FindTag(TExifTagID id, TExifTag*& tag) const {
  int index;
  tag = FindTagIndex(id, index) ? FTags[static_cast<std::size_t>(index)].get() : nullptr;
  return tag != nullptr;
}

TExifTag* TExifSection::FindTag(TExifTagID id) const {
  TExifTag* tag;
  FindTag(id, tag);
  return tag;
}

bool TExifSection::HasTag(TExifTagID id, TTiffValueTypes allowedTypes, std::int32_t minCount) const {
  const TExifTag* tag = FindTag(id);
  return tag != nullptr && InSet(allowedTypes, tag->DataType()) && tag->ElementCount() >= minCount;
}

TExifTag& TExifSection::AddTag(TExifTagID id, TTiffValueType type, std::int32_t count) {
  if (!IsExtendable()) throw EIllegalEditOfExifData();
  int index;
  // Both refusals come before the list is touched. Duplicates can therefore enter only through
  // LoadDirectory, which does not go through here.
  if (FindTagIndex(id, index)) throw ETagAlreadyExists(id);
  auto tag = std::make_unique<TExifTag>(this, id, type, count);
  // The reference is taken before the pointer moves into the list. It stays good when the list
  // grows or shifts, since only the pointers move and not the tags.
  TExifTag& added = *tag;
  FTags.insert(FTags.begin() + index, std::move(tag));
  MarkChanged();
  return added;
}

TExifTag& TExifSection::PutTag(TExifTagID id, TTiffValueType type, std::int32_t count, const void* data) {
  // The guard spans both steps below, as the insertion and the reshape can each report a change to
  // the owner.
  TOwnerUpdate update(FOwner);
  TExifTag* tag = FindTag(id);
  if (tag == nullptr) tag = &AddTag(id, type, count);
  // For a tag just added without data this returns at once, leaving zeros. For an existing tag of
  // the same shape, null data likewise leaves the value alone.
  tag->Reshape(type, count, data);
  return *tag;
}

TExifTag& TExifSection::PutElement(TExifTagID id, TTiffValueType type, std::int32_t index, const void* value) {
  // The tag grows to index + 1 elements, and TIFF counts a value's bytes in
  // 32 bits: an index below 0 or past that would write outside the tag's
  // buffer or overflow its count.
  const auto size = static_cast<std::size_t>(TiffElementSize(type));
  // The largest index is refused separately because index + 1 would overflow. For fractions of 8
  // bytes, 536870910 is the last index that passes: the next one needs 4294967296 bytes, one more
  // than 32 bits can count.
  if (index < 0 || index == std::numeric_limits<std::int32_t>::max() ||
      (static_cast<std::uint64_t>(index) + 1) * size > std::numeric_limits<std::uint32_t>::max())
    throw ERangeError();
  TOwnerUpdate update(FOwner);
  TExifTag* tag = FindTag(id);
  // Elements behind index are kept, so writing element 1 of three leaves three. The whole tag
  // takes on the type being written.
  if (tag != nullptr) tag->Reshape(type, std::max(tag->ElementCount(), index + 1));
  else tag = &AddTag(id, type, index + 1);
  // The address is taken after the reshape, which may have moved the buffer.
  std::byte* element = tag->FData.data() + static_cast<std::size_t>(index) * size;
  // Writing a value that is already there reports no change. If the tag was added or reshaped
  // above, that has been reported already.
  if (size > 0 && std::memcmp(element, value, size) != 0) {
    BeforeTagChange(*tag, tag->ID(), tag->DataType(), tag->ElementCount());
    std::memcpy(element, value, size);
    tag->Changed(tcData);
  }
  return *tag;
}

bool TExifSection::RemoveTag(TExifTagID id) {
  int index;
  if (!FindTagIndex(id, index)) return false;
  DeleteTagAt(index);
  return true;
}

void TExifSection::RemoveTags(std::initializer_list<TExifTagID> ids) {
  TOwnerUpdate update(FOwner);
  // Going backward, a deletion shifts only tags that were already looked at.
  for (int i = Count() - 1; i >= 0; --i) {
    if (std::find(ids.begin(), ids.end(), FTags[static_cast<std::size_t>(i)]->ID()) != ids.end()) DeleteTagAt(i);
  }
}

std::unique_ptr<TExifTag> TExifSection::DeleteTagAt(int index, bool freeTag) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TExifSection::DeleteTagAt");
  std::unique_ptr<TExifTag> tag = std::move(FTags[static_cast<std::size_t>(index)]);
  FTags.erase(FTags.begin() + index);
  // The tag is cut loose before anyone is told, so later edits by whoever receives it no longer
  // reach this section.
  tag->FSection = nullptr;
  if (FKind == skExif && tag->ID() == ttMakerNote && FOwner != nullptr) FOwner->ResetMakerNote();
  MarkChanged();
  // With freeTag the result is null. Without it the caller becomes the owner of a tag that has no
  // section.
  if (freeTag) tag.reset();
  return tag;
}

void TExifSection::Clear() {
  FLoadFlags = {};
  // The load flags are reset in any case, but an already empty section is not marked modified.
  if (FTags.empty()) return;
  TOwnerUpdate update(FOwner);
  for (int i = Count() - 1; i >= 0; --i) DeleteTagAt(i);
}

void TExifSection::CopyFrom(const TExifSection& source) {
  // Copying onto itself would clear the very tags that are to be copied.
  if (&source == this) return;
  TOwnerUpdate update(FOwner);
  Clear();
  // PutTag overwrites by ID, so if the source holds several tags of one number, the last one's
  // value is what remains.
  for (const auto& tag : source.FTags)
    PutTag(tag->ID(), tag->DataType(), tag->ElementCount(), tag->FData.empty() ? nullptr : tag->FData.data());
}

bool TExifSection::RemovePaddingTag() {
  for (int i = 0; i < Count(); ++i) {
    if (FTags[static_cast<std::size_t>(i)]->IsPadding()) {
      // The method stops after one deletion, because the indices behind it have shifted. Each call
      // removes one padding tag at most.
      DeleteTagAt(i);
      return true;
    }
  }
  return false;
}

void TExifSection::LoadDirectory(const TTiffInfo& info, const TTiffDirectory& directory) {
  // The order matters, as Clear also resets the load flags that the next line sets.
  Clear();
  FLoadFlags = directory.Flags;
  FFirstEntryOffset = directory.Entries.empty() ? 0 : directory.Entries.front().EntryOffset;
  FTags.reserve(directory.Entries.size());
  // The tags are made directly and not through AddTag, so a file with duplicate numbers or a
  // section that cannot be extended still loads.
  for (const TDirectoryEntryInfo& entry : directory.Entries) FTags.push_back(std::make_unique<TExifTag>(this, info, entry));
  // Files written carelessly list entries out of order; tags of one number
  // keep their file order.
  std::stable_sort(FTags.begin(), FTags.end(), [](const auto& a, const auto& b) { return a->ID() < b->ID(); });
  // This comes last because Clear marks the section modified when it held tags, and a freshly
  // loaded section has no edits.
  FModified = false;
}

void TExifSection::LoadAt(TTiffInfo& info, std::int64_t delta, std::int64_t offset) {
  TTiffDirectory directory;
  // Parsing goes into a local directory first, so an exception from it leaves the present tags in
  // place.
  ParseDirectory(info, delta, offset, directory);
  LoadDirectory(info, directory);
}

void TExifSection::MarkChanged() {
  FModified = true;
  if (FOwner != nullptr) FOwner->NotifyChange(this);
}

void TExifSection::BeforeTagChange(const TExifTag& tag, TExifTagID newID, TTiffValueType newType, std::int32_t newCount) {
  if (newID != tag.ID()) {
    // The tag still has its old ID at this point. In a section that cannot be extended, even
    // renaming a tag is refused.
    if (!IsExtendable()) throw EIllegalEditOfExifData();
    if (FindTag(newID) != nullptr) throw ETagAlreadyExists(newID);
  }
  const std::int64_t newSize = static_cast<std::int64_t>(std::max(newCount, 0)) * TiffElementSize(newType);
  // TIFF keeps values of up to 4 bytes in the entry itself, so those need no further room. A
  // larger value may be rewritten within the size it came with: where the source had 20 bytes, 12
  // or 20 pass and 21 throws.
  if (newSize > 4 && newSize > tag.SourceSize() && !IsExtendable()) throw EIllegalEditOfExifData();
  // This stands after the checks, so a refused change does not cost the owner its maker note
  // state.
  if (FKind == skExif && tag.ID() == ttMakerNote && FOwner != nullptr) FOwner->ResetMakerNote();
}

void TExifSection::AfterTagChange(TExifTag& tag, TTagChangeKind kind) {
  if (kind == tcID) {
    // The tag is looked for by address, because its ID is already new and the list is out of order
    // until it has moved.
    const auto from = std::find_if(FTags.begin(), FTags.end(), [&tag](const auto& p) { return p.get() == &tag; });
    if (from != FTags.end()) {
      // Ownership is taken out before the erase, which would otherwise destroy the tag whose
      // method is still running.
      std::unique_ptr<TExifTag> moving = std::move(*from);
      FTags.erase(from);
      // The tag goes before the first larger ID: in 1, 5, 9 with 5 renamed to 12, the rest is 1, 9
      // and it lands at the end.
      const auto to = std::find_if(FTags.begin(), FTags.end(), [&tag](const auto& p) { return p->ID() > tag.ID(); });
      FTags.insert(to, std::move(moving));
    }
  }
  MarkChanged();
}

// ----------------------------------------------------------- typed reading

const TExifTag* TExifSection::FindTyped(TExifTagID id, TTiffValueTypes types, std::int32_t index) const {
  const TExifTag* tag = FindTag(id);
  // A tag that comes back has an accepted type and does contain the index, so the readers below
  // fetch the element without further tests.
  if (tag == nullptr || !InSet(types, tag->DataType()) || index < 0 || index >= tag->ElementCount()) return nullptr;
  return tag;
}

bool TExifSection::TryGetByte(TExifTagID id, std::int32_t index, std::uint8_t& value) const {
  const TExifTag* tag = FindTyped(id, kByteTypes, index);
  if (tag == nullptr) return false;
  value = std::to_integer<std::uint8_t>(tag->Data()[static_cast<std::size_t>(index)]);
  return true;
}

bool TExifSection::TryGetPointer(TExifTagID id, std::int32_t& offset) const {
  const TExifTag* tag = FindTag(id);
  // The accepted types are all four bytes wide, which is what the copy below needs. More than one
  // element, or a shorter integer type, is not taken as a pointer.
  if (tag == nullptr || tag->ElementCount() != 1 ||
      !(tag->DataType() == tvLong || tag->DataType() == tvSLong || tag->DataType() == tvIFD))
    return false;
  std::memcpy(&offset, tag->Data().data(), sizeof offset);
  return true;
}

bool TExifSection::TryGetWord(TExifTagID id, std::int32_t index, std::uint16_t& value) const {
  const TExifTag* tag = FindTyped(id, kWordTypes, index);
  if (tag == nullptr) return false;
  // Narrow signed values are not sign-extended: a tvSByte of -1 gives 255, a tvSShort of -1 gives
  // 65535.
  value = static_cast<std::uint16_t>(ZeroExtended(tag->Data(), tag->DataType(), static_cast<std::size_t>(index)));
  return true;
}

bool TExifSection::TryGetLongWord(TExifTagID id, std::int32_t index, std::uint32_t& value) const {
  const TExifTag* tag = FindTyped(id, kLongWordTypes, index);
  if (tag == nullptr) return false;
  value = ZeroExtended(tag->Data(), tag->DataType(), static_cast<std::size_t>(index));
  return true;
}

bool TExifSection::TryGetText(TExifTagID id, std::string& value) const {
  // Index 0 demands at least one element, so an empty tag counts as having no text and the caller
  // gets its default.
  const TExifTag* tag = FindTyped(id, TiffTypes({tvAscii}), 0);
  if (tag == nullptr) return false;
  value = AsciiValue(tag->Data());
  return true;
}

bool TExifSection::TryGetWindowsText(TExifTagID id, std::u16string& value) const {
  // Index 1 demands two bytes, one whole UTF-16 unit. A tag with just the NUL succeeds with an
  // empty text.
  const TExifTag* tag = FindTyped(id, TiffTypes({tvByte}), 1);
  if (tag == nullptr) return false;
  value = WindowsTextOf(tag->Data());
  return true;
}

std::string TExifSection::GetTextOr(TExifTagID id, const std::string& defaultValue) const {
  std::string value;
  return TryGetText(id, value) ? value : defaultValue;
}

std::u16string TExifSection::GetWindowsTextOr(TExifTagID id, const std::u16string& defaultValue) const {
  std::u16string value;
  return TryGetWindowsText(id, value) ? value : defaultValue;
}

TTiffRational TExifSection::GetFractionOr(TExifTagID id, std::int32_t index, TTiffRational defaultValue) const {
  const TExifTag* tag = FindTyped(id, kFractionTypes, index);
  if (tag == nullptr) return defaultValue;
  const auto i = static_cast<std::size_t>(index);
  // The words of a signed fraction are returned here as unsigned bits, which GetSignedFraction
  // casts back.
  return {Element<std::uint32_t>(tag->Data(), 2 * i), Element<std::uint32_t>(tag->Data(), 2 * i + 1)};
}

TTiffRational TExifSection::GetFraction(TExifTagID id, std::int32_t index) const { return GetFractionOr(id, index, {}); }

TTiffSignedRational TExifSection::GetSignedFraction(TExifTagID id, std::int32_t index) const {
  // A numerator of -1 passes through as 4294967295 and is -1 again after the cast, so one reader
  // serves both fraction types.
  const TTiffRational bits = GetFraction(id, index);
  return {static_cast<std::int32_t>(bits.Numerator), static_cast<std::int32_t>(bits.Denominator)};
}

TOptionalLongInt TExifSection::GetOptionalLongInt(TExifTagID id, std::int32_t index) const {
  std::uint32_t value;
  if (!TryGetLongWord(id, index, value)) return {};
  return TOptionalLongInt::Of(static_cast<std::int32_t>(value));
}

TDateTime TExifSection::GetDateTimeOr(TExifTagID id, TExifTagID subSecID, TDateTime defaultValue) const {
  TDateTime result;
  // A missing tag gives an empty text, which does not parse, so absent and malformed dates both
  // end in the default.
  if (!ParseExifDateTime(GetTextOr(id, ""), result)) return defaultValue;
  if (FOwner == nullptr || subSecID == 0) return result;
  // Sub-second tags are looked up in the Exif section, whichever section the date itself is in.
  const TExifTag* sub = FOwner->RawSection(skExif).FindTag(subSecID);
  if (sub == nullptr || sub->DataType() != tvAscii) return result;
  // Exif 2.3, 4.6.5: the digits are fractions of a second, "5" is 0.5 s.
  std::string digits = AsciiValue(sub->Data()).substr(0, 3);
  if (digits.empty()) return result;
  // The digits are padded on the right, not the left: "25" becomes "250", a quarter of a second.
  // Digits after the third were cut off above.
  digits.resize(3, '0');
  // Anything but digits is ignored and the time stays at whole seconds.
  if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    result = JoinDateTime(result, std::stoi(digits) / kMsPerDay);
  return result;
}

// ----------------------------------------------------------- typed writing

void TExifSection::SetByte(TExifTagID id, std::int32_t index, std::uint8_t value) { PutElement(id, tvByte, index, &value); }

// PutElement turns an existing tag into the written type, so a tvByte tag becomes tvShort here and
// its other values are kept.
void TExifSection::SetWord(TExifTagID id, std::int32_t index, std::uint16_t value) { PutElement(id, tvShort, index, &value); }

void TExifSection::SetLongWord(TExifTagID id, std::int32_t index, std::uint32_t value) {
  PutElement(id, tvLong, index, &value);
}

void TExifSection::SetFractionBits(TExifTagID id, std::int32_t index, TTiffValueType type, const void* value, bool missing) {
  TOwnerUpdate update(FOwner);
  if (missing) {
    TExifTag* tag = FindTag(id);
    // Beyond the end there is nothing to take away, and writing would only add an empty fraction.
    if (tag == nullptr || index >= tag->ElementCount()) return;
    if (index == tag->ElementCount() - 1) {
      // Taking away the only element removes the tag itself rather than leaving an empty one.
      if (index == 0) {
        RemoveTag(id);
      } else {
        tag->SetElementCount(index);
      }
      return;
    }
  }
  // A missing fraction with others behind it is stored as 0/0, since dropping it would move the
  // later ones forward. Of three fractions, clearing the last leaves two, while clearing the
  // middle one leaves three.
  PutElement(id, type, index, value);
}

void TExifSection::SetFraction(TExifTagID id, std::int32_t index, TTiffRational value) {
  // Numerator and denominator side by side are the layout of one element in the tag's buffer.
  const std::uint32_t bits[2] = {value.Numerator, value.Denominator};
  SetFractionBits(id, index, tvRational, bits, value.Numerator == 0 && value.Denominator == 0);
}

void TExifSection::SetSignedFraction(TExifTagID id, std::int32_t index, TTiffSignedRational value) {
  const std::int32_t bits[2] = {value.Numerator, value.Denominator};
  SetFractionBits(id, index, tvSRational, bits, value.Numerator == 0 && value.Denominator == 0);
}

void TExifSection::SetText(TExifTagID id, const std::string& value) {
  // An empty text removes the tag, unlike TExifTag::SetAsText, which leaves an empty tag behind.
  if (value.empty()) {
    RemoveTag(id);
    return;
  }
  if (FOwner != nullptr && FOwner->EnforceASCII() && !IsASCIIText(value)) throw ENotOnlyASCIIError();
  std::string bytes = value;
  bytes += '\0';
  PutTag(id, tvAscii, static_cast<std::int32_t>(bytes.size()), bytes.data());
}

void TExifSection::SetWindowsText(TExifTagID id, const std::u16string& value) {
  if (value.empty()) {
    RemoveTag(id);
    return;
  }
  // WindowsTextBytes has already added the final NUL, so no terminator is appended here as SetText
  // does.
  const std::vector<std::byte> bytes = WindowsTextBytes(value);
  PutTag(id, tvByte, static_cast<std::int32_t>(bytes.size()), bytes.data());
}

void TExifSection::SetDateTime(TExifTagID id, TExifTagID subSecID, TDateTime value) {
  TOwnerUpdate update(FOwner);
  TExifSection* exif = nullptr;
  TExifTag* sub = nullptr;
  if (FOwner != nullptr && subSecID != 0) {
    exif = &FOwner->Sections(skExif);
    sub = exif->FindTag(subSecID);
    // The sub-second tag is added only if the owner asks for precise times, and an existing one is
    // always kept in step. Its 4 elements are three digits and the NUL.
    if (sub == nullptr && value != 0 && FOwner->AlwaysWritePreciseTimes()) sub = &exif->AddTag(subSecID, tvAscii, 4);
  }
  if (value != 0) {
    TDateTimeTextCache& cache = tDateTimeCache;
    // The comparison is exact. Two values that differ in the last bit are formatted again, which
    // costs time but gives no wrong text.
    if (cache.Text.empty() || cache.Value != value) {
      cache.Value = value;
      cache.Text = FormatExifDateTime(value);
      cache.SubSeconds = FormatSubSeconds(value);
    }
    SetText(id, cache.Text);
    // The pointer is still good although SetText may have inserted a tag in the same section,
    // because tags do not move in memory.
    if (sub != nullptr) {
      // SetAsText reads its text according to the tag's type, so a tag that came from a file with
      // another type must become ASCII first.
      sub->SetDataType(tvAscii);
      sub->SetAsText(cache.SubSeconds);
    }
    return;
  }
  // A zero date means no date: the tag goes, and its sub-seconds with it, as they would have
  // nothing to refine.
  RemoveTag(id);
  if (sub != nullptr) exif->RemoveTag(subSecID);
}

}  // namespace zelk
