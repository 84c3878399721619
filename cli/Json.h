#pragma once
// kelvane-cli's JSON output: values built with nlohmann-json, written one
// object per line in the layout scripts have read since the first version
// ("key": value, items separated by ", ", non-ASCII characters as UTF-8).

#include <nlohmann/json.hpp>
#include <string>

namespace kelvane::cli {

using TJsonValue = nlohmann::ordered_json;  // members keep the order they were added in

// A text as a JSON string. Decoded IPTC text is valid UTF-8 unless an image
// declared UTF-8 and holds other bytes; such a text is read as Windows-1252
// so that the output stays valid JSON.
TJsonValue JsonText(const std::string& text);

// The value as one line of JSON text, without the line break.
std::string JsonLine(const TJsonValue& value);

}  // namespace kelvane::cli
