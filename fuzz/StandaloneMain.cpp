// Runs a fuzz target without libFuzzer: every file given on the command line,
// and every file below every folder given, is passed once to
// LLVMFuzzerTestOneInput. This is how the normal builds replay the seeds and
// the regression set under CTest. Paths that do not exist are reported and
// skipped (the real-file corpus may be absent). An input that takes longer
// than kSlowInputSeconds fails the run; a single allocation above 64 MB
// aborts it, as -malloc_limit_mb=64 does under libFuzzer.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr std::size_t kAllocationLimit = 64u << 20;
constexpr double kSlowInputSeconds = 10.0;

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer owns operator new in this build; its own limit does the job.
extern "C" const char* __asan_default_options() {
  return "max_allocation_size_mb=64:allocator_may_return_null=0";
}
#else
namespace {

void* CheckedAllocate(std::size_t size) {
  if (size > kAllocationLimit) {
    std::fprintf(stderr, "==ERROR: allocation of %zu bytes exceeds the limit of %zu bytes\n", size, kAllocationLimit);
    std::abort();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return CheckedAllocate(size); }
void* operator new[](std::size_t size) { return CheckedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CheckedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path path = argv[i];
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      for (const auto& entry : fs::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else if (fs::is_regular_file(path, ec)) {
      inputs.push_back(path);
    } else {
      std::printf("absent, skipped: %s\n", path.c_str());
    }
  }
  std::sort(inputs.begin(), inputs.end());

  int slow = 0;
  double total = 0;
  for (const fs::path& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 2;
    }
    // Named before it runs, so that a crash shows which input it was.
    std::printf("Running: %s\n", path.c_str());
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += seconds;
    if (seconds > kSlowInputSeconds) {
      std::fprintf(stderr, "SLOW: %s took %.1f s\n", path.c_str(), seconds);
      ++slow;
    }
  }
  std::printf("%zu inputs in %.2f s, %d too slow\n", inputs.size(), total, slow);
  return slow == 0 ? 0 : 1;
}
