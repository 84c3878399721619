/*
 * Matches paths against wildcard masks and orders file names, both on text decoded to code points
 * and case-folded by DecodeFolded. A mask is split and folded once in the constructor; Matches
 * then folds the path once and tries the patterns in turn until one fits. Sort keys likewise fold
 * at construction, so comparing them while sorting decodes nothing.
 */
#include "fs/PathMask.h"

#include "exif/base/Utf8.h"

namespace kelvane {

namespace {

// Code point of a byte that does not start a valid UTF-8 sequence: the lone
// low surrogates U+DC80..U+DCFF are no valid code points, so such a byte can
// never equal a decoded character.
constexpr char32_t RawByte(unsigned char b) { return 0xDC00 + b; }

// Relies on the decoder to move i past a valid character; after a failure the loop steps one byte
// itself, so it always advances.
std::u32string Decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    if (zelk::DecodeUtf8Char(text, i, cp)) {
      out.push_back(cp);
    } else {
      out.push_back(RawByte(static_cast<unsigned char>(text[i])));
      ++i;
    }
  }
  return out;
}

// Maps one code point to one, so folding never changes a text's length and '?' still counts single
// characters.
char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;  // Latin-1 capitals
  if (c >= 0x100 && c <= 0x17F) {                          // Latin Extended-A
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (c == 0x178) return 0xFF;
    // In these two ranges capitals are odd (U+0139 becomes U+013A), elsewhere in the block even
    // (U+0100 becomes U+0101).
    const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddPairs) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek capitals
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic capitals
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

std::u32string DecodeFolded(std::string_view text) {
  std::u32string out = Decode(text);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

// Returning to the last star alone is enough, so no recursion is needed. For "*ab" on "aab" the
// first try fails at the second 'a'; the star then takes one character and "ab" matches the rest.
bool WildMatch(const std::u32string& pattern, const std::u32string& text) {
  std::size_t p = 0, t = 0;
  std::size_t starP = std::u32string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (starP != std::u32string::npos) {
      // Let the last star swallow one more character and try again.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  // Once the text is used up, only stars may be left in the pattern, as they can match nothing.
  return p == pattern.size();
}

}  // namespace

TPathMask::TPathMask(std::string_view mask) {
  std::size_t start = 0;
  // After the last part start is size + 1, which ends the loop; an empty mask runs once and adds
  // no pattern.
  while (start <= mask.size()) {
    auto end = mask.find(';', start);
    if (end == std::string_view::npos) end = mask.size();
    std::string_view part = mask.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) FPatterns.push_back(DecodeFolded(part));
    start = end + 1;
  }
}

bool TPathMask::Matches(std::string_view path) const {
  if (FPatterns.empty()) return false;
  const std::u32string folded = DecodeFolded(path);
  for (const auto& pattern : FPatterns)
    if (WildMatch(pattern, folded)) return true;
  return false;
}

bool MatchesMask(std::string_view path, std::string_view mask) { return TPathMask(mask).Matches(path); }

TNameSortKey::TNameSortKey(std::string_view name) : FFolded(DecodeFolded(name)), FBytes(name) {}

bool operator<(const TNameSortKey& a, const TNameSortKey& b) {
  const std::u32string& x = a.FFolded;
  const std::u32string& y = b.FFolded;
  const auto isDigit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  std::size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    if (isDigit(x[i]) && isDigit(y[j])) {
      // Numbers: without their leading zeros, the longer is the greater;
      // of two as long, the first differing digit decides.
      while (i < x.size() && x[i] == U'0') ++i;
      while (j < y.size() && y[j] == U'0') ++j;
      std::size_t ei = i, ej = j;
      while (ei < x.size() && isDigit(x[ei])) ++ei;
      while (ej < y.size() && isDigit(y[ej])) ++ej;
      // "007" against "12" compares lengths 1 and 2, so 7 comes first; a run of zeros has length 0
      // and precedes any greater number.
      if (ei - i != ej - j) return ei - i < ej - j;
      for (; i < ei; ++i, ++j)
        if (x[i] != y[j]) return x[i] < y[j];
      continue;
    }
    if (x[i] != y[j]) return x[i] < y[j];
    ++i;
    ++j;
  }
  // Compares what remains, not whole sizes, since skipped zeros can leave i and j apart. "a01" and
  // "a1" both have nothing left, so their bytes put "a01" first.
  if (x.size() - i != y.size() - j) return x.size() - i < y.size() - j;
  return a.FBytes < b.FBytes;
}

}  // namespace kelvane
