/*
 * Decodes, checks and encodes UTF-8 and converts Windows-1252 text to it. DecodeUtf8Char holds the
 * validity rules; IsValidUtf8 stops at the first sequence it refuses, while StripNonXmlChars steps
 * over it. Utf8OrCp1252ToUtf8 uses that check to choose between keeping the bytes and converting
 * them.
 */
#include "exif/base/Utf8.h"

namespace zelk {

namespace {

// Code points of the bytes 80 to 9F in Windows-1252.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

bool DecodeUtf8Char(std::string_view text, std::size_t& pos, char32_t& cp) {
  if (pos >= text.size()) return false;
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    cp = lead;
    ++pos;
    return true;
  }
  std::size_t length;
  char32_t value;
  // C0 and C1 could only begin overlong forms, so they are refused here and two-byte values need
  // no range test later.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return false;
  }
  // pos is below the size here, so the subtraction cannot wrap.
  if (length > text.size() - pos) return false;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[pos + k]);
    if ((next & 0xC0) != 0x80) return false;
    // Each following byte adds six bits: E2 82 AC gives 0x2, 0x82 and then 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  // Refuses overlong forms (E0 80 80), values above the limit (F4 90 80 80) and surrogates (ED A0
  // 80).
  if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF))
    return false;
  cp = value;
  pos += length;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  char32_t cp;
  while (pos < text.size())
    if (!DecodeUtf8Char(text, pos, cp)) return false;
  return true;
}

// cp is not checked, so a surrogate would be encoded like any other value.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (unsigned char c : bytes) {
    // From A0 up the byte equals its code point, so E9 becomes C3 A9. Only 80 to 9F need the
    // table.
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0xA0) AppendUtf8(out, kCp1252High[c - 0x80]);
    else AppendUtf8(out, c);
  }
  return out;
}

std::string Utf8OrCp1252ToUtf8(std::string_view bytes) {
  // Bytes valid in both readings count as UTF-8: C3 A9 stays one character.
  return IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

bool IsXmlChar(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::string StripNonXmlChars(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    char32_t cp;
    // A failed decode leaves pos in place, so the loop must advance by itself. It skips one byte,
    // and a valid character right after it is still found.
    if (!DecodeUtf8Char(utf8, pos, cp)) {
      ++pos;  // not UTF-8: dropped like a character XML does not allow
      continue;
    }
    if (IsXmlChar(cp)) out.append(utf8.substr(start, pos - start));
  }
  return out;
}

}  // namespace zelk
