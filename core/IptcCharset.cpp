#include "core/IptcCharset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "exif/base/Utf8.h"
#include "exif/iptc/IPTC.h"

namespace kelvane {

namespace {

constexpr char kEsc = '\x1B';

// The ISO 2022 designations of 1:90 that IIM files use (ISO-IR numbers in
// the comments), as iconv knows their sets. A 96-character set designated to
// G1 (ESC -) or G2 (ESC .) stands in the upper half of the byte, as in the
// ISO 8859 parts.
struct TDesignation {
  std::string_view Sequence;
  TIptcCharset::TKind Kind;
  const char* IconvName;
};
constexpr TDesignation kDesignations[] = {
    {"\x1B%G", TIptcCharset::TKind::ckUtf8, nullptr},    // UTF-8
    {"\x1B%/G", TIptcCharset::TKind::ckUtf8, nullptr},   // UTF-8, level 1
    {"\x1B%/H", TIptcCharset::TKind::ckUtf8, nullptr},   // UTF-8, level 2
    {"\x1B%/I", TIptcCharset::TKind::ckUtf8, nullptr},   // UTF-8, level 3
    // Latin-1 (100). Texts written under it by Windows programs use the
    // printable characters Windows-1252 adds in 80 to 9F, where ISO 8859-1
    // has only control codes; reading them as Windows-1252 loses nothing.
    {"\x1B-A", TIptcCharset::TKind::ckWindows1252, nullptr},
    {"\x1B.A", TIptcCharset::TKind::ckWindows1252, nullptr},
    {"\x1B-B", TIptcCharset::TKind::ckIconv, "ISO-8859-2"},  // Latin-2 (101)
    {"\x1B.B", TIptcCharset::TKind::ckIconv, "ISO-8859-2"},
    {"\x1B-F", TIptcCharset::TKind::ckIconv, "ISO-8859-7"},  // Greek (126)
    {"\x1B-G", TIptcCharset::TKind::ckIconv, "ISO-8859-6"},  // Arabic (127)
    {"\x1B-H", TIptcCharset::TKind::ckIconv, "ISO-8859-8"},  // Hebrew (138)
    {"\x1B-L", TIptcCharset::TKind::ckIconv, "ISO-8859-5"},  // Cyrillic (144)
    {"\x1B-M", TIptcCharset::TKind::ckIconv, "ISO-8859-9"},  // Latin-5 (148)
    {"\x1B-b", TIptcCharset::TKind::ckIconv, "ISO-8859-15"},  // Latin-9 (203)
    // JIS X 0208 (87, 42) and JIS X 0201 Roman (14): the texts switch between
    // the sets with escape sequences of their own, as ISO-2022-JP does.
    {"\x1B$B", TIptcCharset::TKind::ckIconv, "ISO-2022-JP"},
    {"\x1B$@", TIptcCharset::TKind::ckIconv, "ISO-2022-JP"},
    {"\x1B(J", TIptcCharset::TKind::ckIconv, "ISO-2022-JP"},
};

// ASCII designated to G0 (6): what every text starts with anyway.
constexpr std::string_view kAsciiDesignations[] = {"\x1B(B", "\x1B(@"};

// The length of the escape sequence at the start of text (ESC, intermediate
// bytes 20 to 2F, one final byte 30 to 7E), or 0 when there is none.
std::size_t EscapeSequenceLength(std::string_view text) {
  if (text.empty() || text[0] != kEsc) return 0;
  std::size_t i = 1;
  while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2F) ++i;
  return i < text.size() && text[i] >= 0x30 && text[i] <= 0x7E ? i + 1 : 0;
}

// An open iconv conversion, closed when it goes.
class TIconv {
public:
  TIconv(const char* to, const char* from) : FHandle(::iconv_open(to, from)) {}
  ~TIconv() {
    if (*this) ::iconv_close(FHandle);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  // False when iconv knows no such conversion.
  explicit operator bool() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
  iconv_t Handle() const { return FHandle; }

private:
  iconv_t FHandle;
};

// bytes converted from the iconv set to UTF-8; false when iconv knows no
// such set or the bytes are no text in it.
bool IconvToUtf8(const char* from, std::string_view bytes, std::string& out) {
  const TIconv cd("UTF-8", from);
  if (!cd) return false;
  out.clear();
  out.resize(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  bool ok = true;
  while (ok && inLeft > 0) {
    if (::iconv(cd.Handle(), &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) {
        const std::size_t used = out.size() - toLeft;
        out.resize(out.size() * 2);
        to = out.data() + used;
        toLeft = out.size() - used;
      } else {
        ok = false;  // EILSEQ or EINVAL: no text in that set
      }
    }
  }
  // Back to the initial shift state, as a stateful set may need.
  if (ok && ::iconv(cd.Handle(), nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1)) ok = false;
  out.resize(out.size() - toLeft);
  return ok;
}

}  // namespace

TIptcCharset TIptcCharset::FromDeclaration(std::string_view declaration) {
  TIptcCharset result;
  result.FDeclaration = std::string(declaration);
  if (declaration.empty()) return result;
  // One or more designations; those of ASCII to G0 say nothing more, the
  // others must all name the same set.
  const TDesignation* found = nullptr;
  for (std::string_view rest = declaration; !rest.empty();) {
    const std::size_t length = EscapeSequenceLength(rest);
    if (length == 0) {
      result.FKind = TKind::ckUnsupported;
      return result;
    }
    const std::string_view sequence = rest.substr(0, length);
    rest.remove_prefix(length);
    if (sequence == kAsciiDesignations[0] || sequence == kAsciiDesignations[1]) continue;
    const TDesignation* known = nullptr;
    for (const TDesignation& d : kDesignations)
      if (d.Sequence == sequence) known = &d;
    const auto sameSet = [](const TDesignation& a, const TDesignation& b) {
      return a.Kind == b.Kind && std::string_view(a.IconvName ? a.IconvName : "") == (b.IconvName ? b.IconvName : "");
    };
    if (known == nullptr || (found != nullptr && !sameSet(*found, *known))) {
      result.FKind = TKind::ckUnsupported;
      return result;
    }
    found = known;
  }
  if (found != nullptr) {
    result.FKind = found->Kind;
    result.FIconvName = found->IconvName;
  }
  return result;
}

TIptcCharset TIptcCharset::Of(const zelk::TIPTCData& data) {
  const zelk::TIPTCTag* tag = data.Sections(1).Find(zelk::iptc1::CodedCharacterSet);
  return FromDeclaration(tag != nullptr ? tag->GetRawString() : std::string());
}

std::string TIptcCharset::DeclarationText() const {
  std::string out;
  for (const unsigned char c : FDeclaration) {
    if (!out.empty()) out += ' ';
    if (c == 0x1B) out += "ESC";
    else if (c > 0x20 && c < 0x7F) out += static_cast<char>(c);
    else out += zelk::Format("\\x%02X", c);
  }
  return out;
}

std::string TIptcCharset::Name() const {
  switch (FKind) {
    case TKind::ckUndeclared: return {};
    case TKind::ckUtf8: return "UTF-8";
    case TKind::ckWindows1252: return "Latin-1";
    case TKind::ckIconv: return FIconvName;
    case TKind::ckUnsupported: break;
  }
  return DeclarationText();
}

std::string TIptcCharset::Decode(std::string_view bytes) const {
  switch (FKind) {
    case TKind::ckUndeclared:
      return zelk::IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
    case TKind::ckUtf8:
      return std::string(bytes);
    case TKind::ckWindows1252:
      return Cp1252ToUtf8(bytes);
    case TKind::ckIconv: {
      if (IsAscii(bytes) && bytes.find(kEsc) == std::string_view::npos) return std::string(bytes);
      std::string out;
      if (!IconvToUtf8(FIconvName, bytes, out))
        throw EIptcCharsetError(zelk::Format("Der Text passt nicht zum Zeichensatz \"%s\" (1:90)",
                                             DeclarationText().c_str()));
      return out;
    }
    case TKind::ckUnsupported:
      break;
  }
  throw EIptcCharsetError(zelk::Format("Zeichensatz \"%s\" (1:90) wird nicht unterstützt", DeclarationText().c_str()));
}

void ConvertTextsToUtf8(zelk::TIPTCData& data, const TIptcCharset& charset) {
  if (charset.IsUtf8()) return;
  // Everything is decoded before anything is changed.
  std::vector<std::pair<zelk::TIPTCTag*, std::string>> converted;
  for (const int record : {1, 2}) {
    for (zelk::TIPTCTag& tag : data.Sections(record).Tags()) {
      if (!zelk::IsIPTCText(record, tag.ID()) || (record == 1 && tag.ID() == zelk::iptc1::CodedCharacterSet)) continue;
      std::string raw = tag.GetRawString();
      std::string text = charset.Decode(raw);
      if (text != raw) converted.emplace_back(&tag, std::move(text));
    }
  }
  for (auto& [tag, text] : converted) tag->SetRawString(text);
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

std::string Cp1252ToUtf8(std::string_view bytes) { return zelk::Cp1252ToUtf8(bytes); }

}  // namespace kelvane
