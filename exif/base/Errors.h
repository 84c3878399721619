#pragma once
// Exception classes shared by the engine and the windows. Every failure is an
// exception whose what() is the text the user is shown.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelk {

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Root of every error the system raises itself.
class Exception : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class EStreamError : public Exception {
public:
  using Exception::Exception;
};

// A stream delivered fewer bytes than an exact read asked for.
class EReadError : public EStreamError {
public:
  EReadError() : EStreamError("Stream-Lesefehler") {}
  using EStreamError::EStreamError;
};

// A stream accepted fewer bytes than an exact write offered.
class EWriteError : public EStreamError {
public:
  EWriteError() : EStreamError("Stream-Schreibfehler") {}
  using EStreamError::EStreamError;
};

class EFileStreamError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// The reason of a failed system call as the user reads it, in German: the
// common errno values (a missing file or folder, no right, a full or
// read-only disk, ...) from a table of our own, since a German C library
// locale is rarely installed; any other value as the C library words it.
std::string SystemErrorText(int err);

// "Datei %s kann nicht geöffnet werden. %s"
class EFOpenError : public EFileStreamError {
public:
  EFOpenError(const std::string& fileName, const std::string& reason);
};

// "Datei "%s" kann nicht erstellt werden. %s"
class EFCreateError : public EFileStreamError {
public:
  EFCreateError(const std::string& fileName, const std::string& reason);
};

// A file the program would write is a symbolic link: "Die Datei %s ist eine
// symbolische Verknüpfung; Kelvane schreibt nicht durch Verknüpfungen." A
// write through it would change whatever file it points to, which the user
// never chose; the link and its target stay as they are.
class ESymbolicLinkTarget : public EFileStreamError {
public:
  explicit ESymbolicLinkTarget(const std::string& fileName);
};

// A text that is no number, or numbers that make no date.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// "'%s' ist kein gültiger Integerwert"
EConvertError InvalidIntegerError(const std::string& text);

// A number outside the range of the type that is to hold it.
class ERangeError : public Exception {
public:
  ERangeError() : Exception("Fehler bei Bereichsprüfung") {}
};

// "%s kann nicht zu %s zugewiesen werden"
class EAssignError : public Exception {
public:
  EAssignError(const std::string& sourceName, const std::string& targetName);
};

// An operation the object's state does not allow.
class EInvalidOperation : public Exception {
public:
  using Exception::Exception;
};

class EInvalidGraphic : public Exception {
public:
  using Exception::Exception;
};

// The stream does not start with the JPEG SOI marker.
class EInvalidJPEGHeader : public EInvalidGraphic {
public:
  EInvalidJPEGHeader() : EInvalidGraphic("JPEG header is not valid") {}
};

// The engine's one reader of integer texts: an optional sign, then decimal
// digits, or hexadecimal ones after "0x" or "$", and nothing before or
// after; false when the text is no integer or beyond 64 bits.
bool TryParseInt64(std::string_view text, std::int64_t& value);
// TryParseInt64 after leading blanks, within 32 bits: a decimal text within
// int's range, a hexadecimal one up to FFFFFFFF as its 32-bit pattern.
bool TryStrToInt(const std::string& text, int& value);
int StrToInt(const std::string& text);  // EConvertError when no integer

}  // namespace zelk
