/*
 * Turns failures into German message texts and reads integers from text. Format is the base: the
 * exception constructors build their whole message with it before passing it to their base class,
 * and InvalidIntegerError uses it too. TryStrToInt does the parsing and reports failure as false,
 * while StrToInt wraps it and throws instead. Nothing here keeps state between calls.
 */
#include "exif/Errors.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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
    // Codes without a text of their own leave the switch and get the system's wording, which
    // follows the process locale and so need not be German.
    default: break;
  }
  // The GNU strerror_r: safe on the writer threads, unlike strerror.
  char buffer[256];
  // The GNU variant returns a pointer that may or may not point into buffer, so the result has to
  // be taken from the return value.
  return ::strerror_r(err, buffer, sizeof buffer);
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The measuring pass uses up the list it is given, so it gets a copy and args stays fresh for
  // the second pass.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  // A formatting error (negative n) and an empty result both return an empty string.
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n));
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

EConvertError InvalidIntegerError(const std::string& text) {
  return EConvertError(Format("'%s' ist kein gültiger Integerwert", text.c_str()));
}

EAssignError::EAssignError(const std::string& sourceName, const std::string& targetName)
    : Exception(Format("%s kann nicht zu %s zugewiesen werden", sourceName.c_str(), targetName.c_str())) {}

// value is assigned only on success: " -12" gives -12, while "12 " returns false and leaves value
// alone.
bool TryStrToInt(const std::string& text, int& value) {
  std::size_t i = 0;
  // Leading blanks are accepted, trailing characters are not.
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  // Rejects empty text as well as a lone sign or prefix such as "-", "0x" or "$".
  if (i >= text.size()) return false;
  long long acc = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    acc = acc * base + digit;
    // Checking after each digit keeps acc far from overflow however long the text is. The decimal
    // limit is one above INT_MAX so that the digits of INT_MIN, 2147483648, get through; the range
    // check after the sign refuses them when positive.
    if (acc > (base == 16 ? 0xFFFFFFFFLL : static_cast<long long>(INT_MAX) + 1)) return false;
  }
  if (base == 16) {
    // Hexadecimal texts cover the whole 32-bit pattern, as with the toolkit.
    acc = static_cast<long long>(static_cast<int>(static_cast<unsigned>(acc)));
    value = negative ? static_cast<int>(-acc) : static_cast<int>(acc);
    return true;
  }
  if (negative) acc = -acc;
  if (acc > INT_MAX || acc < INT_MIN) return false;
  value = static_cast<int>(acc);
  return true;
}

int StrToInt(const std::string& text) {
  int value = 0;
  if (!TryStrToInt(text, value)) throw InvalidIntegerError(text);
  return value;
}

}  // namespace zelk
