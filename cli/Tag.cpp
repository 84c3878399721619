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

// The copy of a source in the output folder. The folder is taken exactly as
// given: a name may end in a blank.
std::string TargetOf(const std::string& source, const std::string& outputDir) {
  return AddBackslash(outputDir) + GetFileNameFromPath(source);
}

TOutcome TagOne(TImageTagger& tagger, const std::string& source, const TTagOptions& options) {
  try {
    if (options.OutputDir) {
      const std::string target = TargetOf(source, *options.OutputDir);
      std::error_code ec;
      if (!options.Overwrite && std::filesystem::exists(target, ec))
        return {TOutcome::okSkipped, std::string(kTargetExists) + " Nicht überschrieben (--overwrite ersetzt sie): " + target};
      tagger.Load(source);
      tagger.Apply();
      tagger.SaveCopy(source, target);
      return {};
    }
    tagger.Load(source);
    tagger.Apply();
    tagger.Save(source);
    return {};
  } catch (const std::exception& e) {
    return {TOutcome::okFailed, std::string(kWriteFailed) + " " + e.what() + ": " + source};
  }
}

// The files wait for the disk more than for the processor: each is flushed
// before it replaces the old one, and its image data is copied by the
// system. Two workers per core (at least four) keep the disk and the cores
// busy while others wait; each holds only one image's headers in memory.
unsigned DefaultWorkers() { return std::clamp(2 * std::thread::hardware_concurrency(), 4u, 16u); }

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
    // Paths are used as the shell gave them, blanks and all.
    search.Start(input, "*.jpg", /*threaded=*/false, /*recursive=*/true);
    for (const std::string& file : search.Files()) files.push_back(file);
  }
  return files;
}

int RunTag(const TTagOptions& options, std::FILE* out, std::FILE* err) {
  const std::vector<std::string> files = ExpandInputs(options.Inputs);
  const std::size_t count = files.size();

  // Files run in parallel, but the result must be the one of a run in file
  // order: an entry waits for every earlier entry that writes a file it reads
  // or writes, or reads a file it writes (the same file named twice, two
  // sources of one name copied into the output folder, a source that is the
  // copy of an earlier one). Each key chains its users, so waiting for the
  // last earlier user of each key is enough.
  std::vector<std::vector<std::size_t>> waitFor(count);
  {
    std::unordered_map<std::string, std::size_t> lastUser;
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::string> keys{FileKey(files[i])};
      if (options.OutputDir) keys.push_back(FileKey(TargetOf(files[i], *options.OutputDir)));
      for (const std::string& key : keys) {
        auto [it, added] = lastUser.try_emplace(key, i);
        if (!added && it->second != i) {
          waitFor[i].push_back(it->second);
          it->second = i;
        }
      }
    }
  }

  TResultQueue results(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    TImageTagger tagger(options.Fields);
    for (std::size_t i = next++; i < count; i = next++) {
      for (const std::size_t earlier : waitFor[i]) results.Wait(earlier);
      results.Put(i, TagOne(tagger, files[i], options));
    }
  };
  unsigned workers = options.Workers ? options.Workers : DefaultWorkers();
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(count, 1)));
  std::vector<std::jthread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);

  // Messages and the progress bar in file order, whatever order the files finish in.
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
