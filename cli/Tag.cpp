#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "cli/CliCommands.h"
#include "fs/SearchTool.h"
#include "fs/eFileTools.h"

namespace kelvane::cli {

namespace {

const char* const kWriteFailed = "Die IPTC-Daten konnten nicht in die Datei geschrieben werden !";
const char* const kTargetExists = "Die ausgewählte Datei existiert bereits im angegebenen Ordner!";

struct TOutcome {
  enum TKind { okWritten, okSkipped, okFailed } Kind = okWritten;
  std::string Message;
};

// Results are produced by the workers in any order and printed in file order.
class TResultQueue {
public:
  explicit TResultQueue(std::size_t count) : FOutcomes(count), FDone(count, false) {}

  void Put(std::size_t index, TOutcome outcome) {
    {
      std::lock_guard lock(FMutex);
      FOutcomes[index] = std::move(outcome);
      FDone[index] = true;
    }
    FSignal.notify_all();
  }
  const TOutcome& Wait(std::size_t index) {
    std::unique_lock lock(FMutex);
    FSignal.wait(lock, [&] { return FDone[index]; });
    return FOutcomes[index];
  }

private:
  std::mutex FMutex;
  std::condition_variable FSignal;
  std::vector<TOutcome> FOutcomes;
  std::vector<bool> FDone;
};

// The key under which the same file given twice is recognised.
std::string FileKey(const std::string& path) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

TOutcome TagOne(TImageTagger& tagger, const std::string& source, const TTagOptions& options) {
  try {
    tagger.Load(source);
    tagger.Apply();
    if (!options.OutputDir) {
      tagger.Save(source);
      return {};
    }
    const std::string target = Trim(AddBackslash(*options.OutputDir)) + GetFileNameFromPath(source);
    std::error_code ec;
    if (!options.Overwrite && std::filesystem::exists(target, ec))
      return {TOutcome::okSkipped, std::string(kTargetExists) + " Nicht überschrieben: " + target};
    tagger.SaveCopy(source, target);
    return {};
  } catch (const std::exception& e) {
    return {TOutcome::okFailed, std::string(kWriteFailed) + " " + e.what() + ": " + source};
  }
}

void DrawProgress(std::FILE* err, std::size_t done, std::size_t total) {
  constexpr int kWidth = 30;
  const int filled = total ? static_cast<int>(done * kWidth / total) : kWidth;
  std::fprintf(err, "\r[%.*s%.*s] %zu/%zu", filled, "##############################", kWidth - filled,
               "------------------------------", done, total);
  std::fflush(err);
}

}  // namespace

std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs) {
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (!std::filesystem::is_directory(input, ec)) {
      files.push_back(input);
      continue;
    }
    TSearchTool search;
    search.CollectFolders = false;
    search.Start(Trim(input), "*.jpg", /*threaded=*/false, /*recursive=*/true);
    for (const std::string& file : search.Files()) files.push_back(Trim(file));
  }
  return files;
}

int RunTag(const TTagOptions& options, std::FILE* out, std::FILE* err) {
  const std::vector<std::string> files = ExpandInputs(options.Inputs);
  const std::size_t count = files.size();

  // A file named twice is written by one worker after the other, never by two
  // at once: the later entry waits for the earlier one.
  std::vector<std::ptrdiff_t> earlier(count, -1);
  {
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < count; ++i) {
      auto [it, added] = seen.emplace(FileKey(files[i]), i);
      if (!added) {
        earlier[i] = static_cast<std::ptrdiff_t>(it->second);
        it->second = i;
      }
    }
  }

  TResultQueue results(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    TImageTagger tagger(options.Fields);
    for (std::size_t i = next++; i < count; i = next++) {
      if (earlier[i] >= 0) results.Wait(static_cast<std::size_t>(earlier[i]));
      results.Put(i, TagOne(tagger, files[i], options));
    }
  };
  unsigned workers = options.Workers ? options.Workers : std::max(1u, std::thread::hardware_concurrency());
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(count, 1)));
  std::vector<std::jthread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);

  int status = kExitOk;
  for (std::size_t i = 0; i < count; ++i) {
    const TOutcome& outcome = results.Wait(i);
    if (!outcome.Message.empty()) {
      if (options.Progress) std::fprintf(err, "\r\033[K");
      std::fprintf(err, "%s\n", outcome.Message.c_str());
    }
    if (outcome.Kind == TOutcome::okFailed) status = kExitFailed;
    if (options.Progress) DrawProgress(err, i + 1, count);
  }
  threads.clear();
  if (options.Progress) std::fprintf(err, "\r\033[K");
  std::fprintf(out, "Es wurden %zu Dateien bearbeitet.\n", count);
  return status;
}

}  // namespace kelvane::cli
