#pragma once
// UTF-8 text: decoding one character at a time, validation and encoding.
// Paths, IPTC texts and XMP values are UTF-8 strings; the validity rules are
// those of RFC 3629 (no overlong forms, no surrogates, nothing above
// U+10FFFF).

#include <cstddef>
#include <string>
#include <string_view>

namespace zelk {

// Decodes the character at pos: true, with cp set and pos moved past it,
// for a valid sequence; false, with pos and cp unchanged, for a byte that
// starts none.
bool DecodeUtf8Char(std::string_view text, std::size_t& pos, char32_t& cp);
bool IsValidUtf8(std::string_view text);
// Appends cp (at most U+10FFFF) in UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
// Windows-1252 bytes to UTF-8; the five codes the code page leaves
// unassigned become the C1 control characters of the same number.
std::string Cp1252ToUtf8(std::string_view bytes);
// The bytes themselves when they are valid UTF-8, else read as Windows-1252.
std::string Utf8OrCp1252ToUtf8(std::string_view bytes);
// A character XML 1.0 allows in a document (its production Char).
bool IsXmlChar(char32_t cp);
// The UTF-8 text without the characters XML 1.0 does not allow (and without
// bytes that are no UTF-8).
std::string StripNonXmlChars(std::string_view utf8);

}  // namespace zelk
