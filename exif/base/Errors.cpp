/*
 * Builds the texts of the exceptions and reads integers. Messages with inserted names go through
 * Format. Integer reading is layered: TryParseInt64 accepts the bare text, TryStrToInt skips
 * leading blanks and narrows the result to 32 bits, and StrToInt turns a refusal into
 * EConvertError. The Try functions leave value untouched when they return false.
 */
#include "exif/base/Errors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zelk {

std::string SystemErrorText(int err) {
  switch (err) {
    case ENOENT: return "Datei oder Verzeichnis nicht gefunden";
    case EACCES: return "Keine Berechtigung";
    case EPERM: return "Die Operation ist nicht erlaubt";
    case ENOSPC: return "Auf dem Gerät ist kein Speicherplatz mehr frei";
    case EROFS: return "Das Dateisystem ist nur lesbar";
    case EEXIST: return "Die Datei existiert bereits";
    case ENOTDIR: return "Ist kein Verzeichnis";
    case EISDIR: return "Ist ein Verzeichnis";
    case EDQUOT: return "Das Speicherkontingent (Quota) ist überschritten";
    case EFBIG: return "Die Datei ist zu groß";
    case EIO: return "Ein-/Ausgabefehler";
    case ENAMETOOLONG: return "Der Dateiname ist zu lang";
    case ELOOP: return "Zu viele Ebenen symbolischer Verknüpfungen";
    case EBUSY: return "Das Gerät oder die Ressource ist belegt";
    case ETXTBSY: return "Die Datei wird gerade als Programm ausgeführt";
    case EXDEV: return "Verknüpfung über Dateisystemgrenzen hinweg nicht möglich";
    case EMFILE: return "Zu viele offene Dateien";
    default: break;
  }
  // The GNU strerror_r: safe on the writer threads, unlike strerror.
  char buffer[256];
  // The result may point into buffer or to a fixed text; the returned string copies it before
  // buffer goes away.
  return ::strerror_r(err, buffer, sizeof buffer);
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  // A first pass only measures the length. It uses up its argument list, hence the copy; the
  // second pass needs args unread.
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  // An empty result and a formatting error both give an empty string.
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n));
    // The extra byte is the terminating null, which lands on the string's own terminator.
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  }
  va_end(args);
  return out;
}

EFOpenError::EFOpenError(const std::string& fileName, const std::string& reason)
    : EFileStreamError(Format("Datei %s kann nicht geöffnet werden. %s", fileName.c_str(), reason.c_str())) {}

EFCreateError::EFCreateError(const std::string& fileName, const std::string& reason)
    : EFileStreamError(Format("Datei \"%s\" kann nicht erstellt werden. %s", fileName.c_str(), reason.c_str())) {}

ESymbolicLinkTarget::ESymbolicLinkTarget(const std::string& fileName)
    : EFileStreamError(Format("Die Datei %s ist eine symbolische Verknüpfung; Kelvane schreibt nicht durch Verknüpfungen.",
                              fileName.c_str())) {}

// Returns the exception instead of throwing it, so the caller writes the throw.
EConvertError InvalidIntegerError(const std::string& text) {
  return EConvertError(Format("'%s' ist kein gültiger Integerwert", text.c_str()));
}

EAssignError::EAssignError(const std::string& sourceName, const std::string& targetName)
    : Exception(Format("%s kann nicht zu %s zugewiesen werden", sourceName.c_str(), targetName.c_str())) {}

bool TryParseInt64(std::string_view text, std::int64_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  // At least one character must follow the prefix. A bare "0x" is read as decimal instead and
  // refused, because the x is left over.
  if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= text.size()) return false;
  std::uint64_t magnitude = 0;
  // Reading into an unsigned type refuses a second sign, as in "--5". The comparison with the end
  // of the text refuses trailing characters, as in "12a".
  const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  // Keeps the conversion to a signed value and its negation from overflowing.
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// A text of blanks alone becomes an empty view and is refused; the min keeps substr from throwing
// when no other character is found.
bool TryStrToInt(const std::string& text, int& value) {
  // Leading blanks are accepted, trailing characters are not.
  const std::string_view digits = std::string_view(text).substr(std::min(text.find_first_not_of(' '), text.size()));
  std::int64_t wide = 0;
  if (!TryParseInt64(digits, wide)) return false;
  // The text has already parsed, so one of these characters can only be part of the prefix.
  const bool hexadecimal = digits.find_first_of("xX$") != std::string_view::npos;
  if (hexadecimal) {
    // Hexadecimal texts cover the whole 32-bit pattern, as with the toolkit:
    // "$FFFFFFFF" is -1.
    const std::uint64_t magnitude = wide < 0 ? 0 - static_cast<std::uint64_t>(wide) : static_cast<std::uint64_t>(wide);
    if (magnitude > 0xFFFFFFFFu) return false;
    // The sign is applied after the pattern is taken: "$80000000" gives -2147483648, and
    // "-$FFFFFFFF" gives 1. The 64-bit type leaves room for the negation.
    const std::int64_t pattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    value = static_cast<int>(wide < 0 ? -pattern : pattern);
    return true;
  }
  // Decimal texts get no such wrapping: "2147483648" is refused.
  if (wide < INT_MIN || wide > INT_MAX) return false;
  value = static_cast<int>(wide);
  return true;
}

int StrToInt(const std::string& text) {
  int value = 0;
  // The message quotes the text as passed in, leading blanks included.
  if (!TryStrToInt(text, value)) throw InvalidIntegerError(text);
  return value;
}

}  // namespace zelk
