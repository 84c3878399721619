#pragma once
// MD5 (RFC 1321), for the one place a file format asks for it: the GUID of
// extended XMP in JPEG files is the MD5 digest of the extension. Not for
// anything that needs a secure hash.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zelk {

// The 16 bytes of the digest of data.
std::array<std::uint8_t, 16> Md5(std::span<const std::byte> data);
// The digest as 32 upper-case hexadecimal digits, as XMP writes the GUID.
std::string Md5Hex(std::span<const std::byte> data);

}  // namespace zelk
