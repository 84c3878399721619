/*
 * Builds JSON values on nlohmann-json and writes each as one line of text. Object, Array and
 * Boolean start a value, Add and Push move finished children into it, and Line hands the tree to
 * Append, which walks it recursively. Append writes the layout itself and leaves numbers, null and
 * the quoting of texts to the library. A moved-from value holds no JSON and may only be assigned
 * to or destroyed.
 */
#include "cli/Json.h"

#include <nlohmann/json.hpp>

#include "core/IptcCharset.h"
#include "exif/base/Utf8.h"

namespace kelvane::cli {

namespace {

using TJson = nlohmann::ordered_json;

void Append(std::string& out, const TJson& value) {
  if (value.is_object()) {
    out += '{';
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin()) out += ", ";
      // Keys are quoted by dump() with its default settings, which throws on invalid UTF-8, so
      // keys must be valid.
      out += TJson(it.key()).dump();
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
    // Texts reach here as valid UTF-8. nlohmann-json writes U+0008 and U+000C
    // as \b and \f; kelvane-cli has always written them as \u0008 and
    // \u000c, like the other control characters, and keeps that for scripts
    // that compare its output.
    const std::string text = value.dump(-1, ' ', /*ensure_ascii=*/false, TJson::error_handler_t::replace);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' || i + 1 == text.size()) {
        out += text[i];
        continue;
      }
      // The escape is read as a pair, so that an escaped backslash does not lend its second half
      // to the next letter: the text a\b dumps as a\\b, and its b stays a plain letter.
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

TJsonValue::TJsonValue() : FValue(std::make_unique<TJson>()) {}
TJsonValue::TJsonValue(const std::string& text)
    : FValue(std::make_unique<TJson>(zelk::IsValidUtf8(text) ? text : Cp1252ToUtf8(text))) {}
TJsonValue::TJsonValue(std::int64_t number) : FValue(std::make_unique<TJson>(number)) {}
// Defaulted here, where the JSON type is complete; the header sees its forward declaration, with
// which unique_ptr cannot delete it.
TJsonValue::TJsonValue(TJsonValue&&) noexcept = default;
TJsonValue& TJsonValue::operator=(TJsonValue&&) noexcept = default;
TJsonValue::~TJsonValue() = default;

TJsonValue TJsonValue::Object() {
  TJsonValue value;
  *value.FValue = TJson::object();
  return value;
}

TJsonValue TJsonValue::Array() {
  TJsonValue value;
  *value.FValue = TJson::array();
  return value;
}

TJsonValue TJsonValue::Boolean(bool value) {
  TJsonValue json;
  *json.FValue = value;
  return json;
}

TJsonValue& TJsonValue::Add(const std::string& key, TJsonValue value) & {
  (*FValue)[key] = std::move(*value.FValue);
  return *this;
}

TJsonValue& TJsonValue::Push(TJsonValue value) & {
  FValue->push_back(std::move(*value.FValue));
  return *this;
}

std::string TJsonValue::Line() const {
  std::string out;
  Append(out, *FValue);
  return out;
}

}  // namespace kelvane::cli
