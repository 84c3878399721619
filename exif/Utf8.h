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

}  // namespace zelk
