#pragma once
// The character set of IPTC text as the windows and the command line see it.
// The engine passes IPTC bytes through unchanged. Dataset 1:90 declares the
// character set of the texts with ISO 2022 escape sequences; Kelvane reads
// declared text in its character set, undeclared text that is not valid
// UTF-8 as Windows-1252 (as other programs do), and writes UTF-8, declared
// in 1:90.

#include <string>
#include <string_view>

#include "exif/base/Errors.h"

namespace zelk {
class TIPTCData;
}

namespace kelvane {

// The ISO 2022 escape sequence ESC % G that declares UTF-8 in dataset 1:90.
inline constexpr std::string_view kIptcUtf8Declaration = "\x1B%G";

// A declared character set that Kelvane cannot read: "Zeichensatz "ESC - Z"
// (1:90) wird nicht unterstützt", or text not valid in its declared set.
class EIptcCharsetError : public zelk::Exception {
public:
  using zelk::Exception::Exception;
};

// The character set of an image's IPTC texts, from its dataset 1:90.
class TIptcCharset {
public:
  enum class TKind { ckUndeclared, ckUtf8, ckWindows1252, ckIconv, ckUnsupported };

  // The set that declaration (the bytes of 1:90; empty: none) announces.
  static TIptcCharset FromDeclaration(std::string_view declaration);
  static TIptcCharset Of(const zelk::TIPTCData& data);

  TKind Kind() const { return FKind; }
  bool IsUtf8() const { return FKind == TKind::ckUtf8; }
  // The declaration as a reader sees it: "ESC - L".
  std::string DeclarationText() const;
  // The set's name where it is known ("UTF-8", "ISO-8859-5"), else the
  // declaration; empty when there is none.
  std::string Name() const;

  // The UTF-8 text of a dataset's bytes: undeclared bytes as they are when
  // they are valid UTF-8, else read as Windows-1252; declared UTF-8 as they
  // are; any other declared set converted from it. Raises EIptcCharsetError
  // for a set that cannot be read, or bytes that are no text in it.
  std::string Decode(std::string_view bytes) const;

private:
  TKind FKind = TKind::ckUndeclared;
  const char* FIconvName = nullptr;
  std::string FDeclaration;
};

// Converts the texts of the envelope and application records (the datasets
// the engine knows as text, 1:90 itself aside) from the image's declared
// character set to UTF-8, ready for a UTF-8 declaration. Raises
// EIptcCharsetError, leaving the data as they were, when a text cannot be read.
void ConvertTextsToUtf8(zelk::TIPTCData& data, const TIptcCharset& charset);

bool IsAscii(std::string_view text);
// Windows-1252 bytes to UTF-8; the five codes the code page leaves unassigned
// become the C1 control characters of the same number.
std::string Cp1252ToUtf8(std::string_view bytes);

}  // namespace kelvane
