#pragma once
// The real camera files some tests read from the corpus folder
// (KELVANE_CORPUS_DIR) when it is there. Without it such a test is skipped,
// and CTest counts the skips; with KELVANE_REQUIRE_CORPUS=1 in the
// environment (./test sets it when the corpus lies beside the checkout, as it
// does in CI) the test fails instead, so that a run that should have read
// the files cannot pass without them.

#include <cstdlib>
#include <string_view>

namespace kelvane_test {

inline bool CorpusRequired() {
  const char* value = std::getenv("KELVANE_REQUIRE_CORPUS");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace kelvane_test

// Skips the GoogleTest test (fails it when the corpus is required), naming
// the folder that was looked at.
#define KELVANE_SKIP_WITHOUT_CORPUS(folder)                                                  \
  do {                                                                                       \
    if (kelvane_test::CorpusRequired())                                                      \
      FAIL() << "no corpus at " << (folder) << ", and KELVANE_REQUIRE_CORPUS=1 requires it"; \
    GTEST_SKIP() << "no corpus at " << (folder);                                             \
  } while (false)
