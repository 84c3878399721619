#include "cli/Json.h"

#include "core/IptcCharset.h"
#include "exif/Utf8.h"

namespace kelvane::cli {

namespace {

void Append(std::string& out, const TJsonValue& value) {
  if (value.is_object()) {
    out += '{';
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin()) out += ", ";
      out += TJsonValue(it.key()).dump();
      out += ": ";
      Append(out, it.value());
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin()) out += ", ";
      Append(out, *it);
    }
    out += ']';
  } else if (value.is_string()) {
    // Texts reach here through JsonText as valid UTF-8. nlohmann-json writes
    // U+0008 and U+000C as \b and \f; kelvane-cli has always written them as
    // \u0008 and \u000c, like the other control characters, and keeps that
    // for scripts that compare its output.
    const std::string text = value.dump(-1, ' ', /*ensure_ascii=*/false, TJsonValue::error_handler_t::replace);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' || i + 1 == text.size()) {
        out += text[i];
        continue;
      }
      const char escaped = text[++i];
      if (escaped == 'b') out += "\\u0008";
      else if (escaped == 'f') out += "\\u000c";
      else (out += '\\') += escaped;
    }
  } else {
    out += value.dump();
  }
}

}  // namespace

TJsonValue JsonText(const std::string& text) { return zelk::IsValidUtf8(text) ? text : Cp1252ToUtf8(text); }

std::string JsonLine(const TJsonValue& value) {
  std::string out;
  Append(out, value);
  return out;
}

}  // namespace kelvane::cli
