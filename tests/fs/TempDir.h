#pragma once
// A fresh folder below /tmp for one test, removed with everything in it.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kelvane {

class TTempDir {
public:
  TTempDir() {
    char pattern[] = "/tmp/kelvane-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    FPath = made ? made : "";
  }
  ~TTempDir() {
    std::error_code ignored;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

}  // namespace kelvane
