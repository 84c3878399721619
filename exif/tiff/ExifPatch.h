#pragma once
// Texts of IFD0 changed inside an Exif block that is otherwise kept byte for
// byte, for rewrites that must not move what they do not understand.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "exif/tiff/ExifData.h"

namespace zelk {

// Why a block could not be patched.
enum TTextPatchFault {
  tpfNone,
  tpfDamaged,             // the block, or the directory to change, reads with damage
  tpfUnexpectedForm,      // a text to change is missing from IFD0 or is not ASCII
  tpfTextTooLong,         // a text over 16 MB
  tpfSegmentTooLarge,     // the patched block no longer fits a JPEG segment
  tpfOtherValuesChanged,  // read back, some other value differs
  tpfUnreadable           // read back, the patched block does not load
};

// The Exif block with the texts of IFD0 replaced in place (TIFF 6.0,
// section 2): a text that fits where the old one stood goes there, a longer
// one after the end of the block (on an even offset) with its entry pointing
// there, and an empty one takes its entry out of IFD0, the entries after it
// moving up. Every other byte stays where it was, so that every offset in
// the block, also those inside maker notes that no reader of ours
// understands, still points at what it pointed at. The result is read back
// and taken only when every other tag, the maker note's tags and the
// thumbnail read as before; nullopt, with the fault, otherwise.
// `old` is the APP1 data, identifier included; `exif` holds it loaded.
std::optional<std::vector<std::byte>> PatchMainTexts(std::span<const std::byte> old, TExifData& exif,
                                                     const std::vector<std::pair<TExifTagID, std::string>>& texts,
                                                     TTextPatchFault& fault);

}  // namespace zelk
