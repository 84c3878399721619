#pragma once
// The character set of IPTC text as the windows and the command line see it.
// The engine passes IPTC bytes through unchanged; other programs read text
// without a declaration as Latin-1/Windows-1252, so Kelvane writes UTF-8 and
// declares it in dataset 1:90, and reads undeclared text that is not valid
// UTF-8 as Windows-1252.

#include <string>
#include <string_view>

namespace kelvane {

// The ISO 2022 escape sequence ESC % G that declares UTF-8 in dataset 1:90.
inline constexpr std::string_view kIptcUtf8Declaration = "\x1B%G";

bool IsAscii(std::string_view text);
bool IsValidUtf8(std::string_view text);
// Windows-1252 bytes to UTF-8; the five codes the code page leaves unassigned
// become the C1 control characters of the same number.
std::string Cp1252ToUtf8(std::string_view bytes);
// The UTF-8 text of a dataset's bytes: as they are when the image declares
// UTF-8 or when they are valid UTF-8, otherwise read as Windows-1252.
std::string DecodeIptcText(std::string_view bytes, bool declaredUtf8);

}  // namespace kelvane
