// Counts in the German texts of both front ends: "1 Datei", "2 Dateien".
#pragma once

#include <string>

namespace kelvane {

inline std::string CountText(long long n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

}  // namespace kelvane
