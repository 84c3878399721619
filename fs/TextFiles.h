#pragma once
// Small text files of the program: the line lists copyr.dat and lorvik.dat.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// Splits a text into lines: a line ends at CR, at LF or at CR LF; a NUL byte
// ends the text; a final line without line end counts as a line.
std::vector<std::string> SplitLines(std::string_view text);

// Reads a whole file; false (and content unspecified) when it cannot be
// opened or read. Never throws for a file-system reason.
bool ReadWholeFile(const std::string& fileName, std::string& content);

// Reads a line file. A missing file gives no value; a file that exists but
// cannot be read raises EFOpenError with the reason.
std::optional<std::vector<std::string>> ReadLineFile(const std::string& fileName);

// Reads the hand-off list. The temporary folder may be shared with other
// users (when XDG_RUNTIME_DIR is not set), so the list is taken only from a
// regular file owned by the current user: a symbolic link, a device, a pipe
// or another user's file counts as no list at all. The ownership test and the
// read use the same open file, so the file cannot be swapped in between. A
// list of the user's own that cannot be opened or read raises EFOpenError.
std::optional<std::vector<std::string>> ReadHandOffList(const std::string& fileName);

// Deletes the hand-off list when it is a regular file of the current user.
// Failure is ignored.
void DeleteHandOffList(const std::string& fileName);

// Writes the lines, each followed by CR LF, as UTF-8 text. The file is
// replaced as a whole through the engine's safe writer (zelk::TSafeFile), so
// a failure never leaves half a file; a file that may not be written is
// refused, and so is a symbolic link in its place (ESymbolicLinkTarget).
// Failures raise EFCreateError or EWriteError.
void WriteLineFile(const std::string& fileName, const std::vector<std::string>& lines);

}  // namespace kelvane
