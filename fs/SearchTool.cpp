#include "fs/SearchTool.h"

#include "fs/eFileTools.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kelvane {

namespace {

constexpr int InitialCapacity = 100;

}  // namespace

TSearchTool::TSearchTool() = default;

TSearchTool::~TSearchTool() { CancelAndWait(); }

void TSearchTool::Start(const std::string& startFolder, const std::string& mask, bool threaded, bool recursive) {
  CancelAndWait();
  // Still busy after CancelAndWait: called from a notification handler of a
  // search running further down this thread's stack, which cannot be
  // restarted under itself.
  if (FBusy) return;
  FRecursive = recursive;
  FMask = mask;
  FMatcher = TPathMask(mask);
  FBusy = true;
  FCurrentFolder = startFolder;
  FElapsed = 0;
  // Cleared here rather than when the run begins, so a cancel that comes
  // right after a threaded start is not lost.
  FCancel = false;
  FThreaded = threaded;
  if (threaded) {
    FThreadDone = false;
    FThread = std::thread(&TSearchTool::ThreadMain, this);
  } else {
    Run();
  }
}

void TSearchTool::ThreadMain() {
  Run();
  {
    std::lock_guard lock(FDoneMutex);
    FThreadDone = true;
  }
  FDoneSignal.notify_all();
}

void TSearchTool::CancelAndWait() {
  FCancel = true;
  if (!FThread.joinable()) {
    // A search in the calling thread that is still busy can only be one
    // further down this thread's own stack (a notification handler called
    // us): it sees the flag after the current entry.
    return;
  }
  // The search thread may be blocked in a sent message that this thread has
  // to handle, so wait in short steps and let the receiver work in between.
  std::unique_lock lock(FDoneMutex);
  while (!FThreadDone) {
    if (NotifyReceiver) {
      lock.unlock();
      NotifyReceiver->ProcessMessages();
      lock.lock();
    }
    FDoneSignal.wait_for(lock, std::chrono::milliseconds(10), [this] { return FThreadDone; });
  }
  lock.unlock();
  FThread.join();
}

bool TSearchTool::Clear() {
  if (FBusy) return false;
  FFiles = {};
  FFileLinks = {};
  FFolders = {};
  FFileCount = 0;
  FFolderCount = 0;
  FFileCapacity = 0;
  FFolderCapacity = 0;
  return true;
}

void TSearchTool::Run() {
  FStartTick = std::chrono::steady_clock::now();
  Notify(StateMode, WM_SEARCHSTARTED, 0, {});

  FFiles = {};
  FFileLinks = {};
  FFolders = {};
  FFileCapacity = CollectFiles ? InitialCapacity : 0;
  FFolderCapacity = CollectFolders ? InitialCapacity : 0;
  FFiles.reserve(static_cast<std::size_t>(FFileCapacity));
  FFolders.reserve(static_cast<std::size_t>(FFolderCapacity));
  FFileCount = 0;
  FFolderCount = 0;

  std::string start = FCurrentFolder;
  if (!start.empty()) {
    if (start.back() != '/') start += '/';
    ScanRoot(start);
  }

  FCurrentFolder.clear();
  // Cut the result lists to their counts.
  FFiles = std::vector<std::string>(std::make_move_iterator(FFiles.begin()), std::make_move_iterator(FFiles.end()));
  FFolders =
      std::vector<std::string>(std::make_move_iterator(FFolders.begin()), std::make_move_iterator(FFolders.end()));
  FFileCapacity = static_cast<int>(FFiles.size());
  FFolderCapacity = static_cast<int>(FFolders.size());
  FElapsed = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FStartTick).count());
  FCancel = false;
  FBusy = false;
  Notify(StateMode, WM_SEARCHFINISHED, 0, {});
}

void TSearchTool::ScanRoot(const std::string& start) {
  // There is no folder of all drives above "/": a start path that is no
  // folder finds nothing.
  if (DirectoryExists(start)) ScanFolder(start);
}

void TSearchTool::ScanFolder(const std::string& folder) {
  SetCurrentFolder(folder);
  if (FCancel) return;
  // One pass over the folder serves files and subfolders alike; the mask is
  // applied to the names it delivers.
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;  // no access, vanished, path too long: skipped silently
  struct TDirCloser {
    DIR* Dir;
    ~TDirCloser() { Close(); }
    void Close() {
      if (Dir) ::closedir(Dir);
      Dir = nullptr;
    }
  } closer{dir};

  // The entries in name order, as people read names (IMG_9 before IMG_10),
  // whatever order the file system keeps them in; the folder is closed
  // before its subfolders are searched.
  struct TEntry {
    TNameSortKey Key;
    unsigned char Type;
  };
  std::vector<TEntry> entries;
  while (!FCancel) {
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    entries.push_back({TNameSortKey(name), entry->d_type});
  }
  closer.Close();
  std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Key < b.Key; });

  std::string path;
  for (const TEntry& entry : entries) {
    if (FCancel) break;
    path.assign(folder).append(entry.Key.Name());

    // Symbolic links to folders are reported as folders but never entered,
    // so a link cycle cannot make the search recurse without end.
    bool isFolder = false;
    bool enter = false;
    unsigned char type = entry.Type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0) type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
      isFolder = enter = true;
    } else if (type == DT_LNK) {
      isFolder = DirectoryExists(path);
    }

    if (isFolder) {
      if (FMatcher.Matches(path)) AddFolderResult(path);
      if (FRecursive && enter) {
        const std::string sub = path + '/';
        SetCurrentFolder(sub);
        ScanFolder(sub);
        SetCurrentFolder(folder);
      }
    } else if (FMatcher.Matches(path)) {
      if (CollectFiles) FFileLinks.push_back(type == DT_LNK);
      AddFileResult(path);
    }
  }
}

void TSearchTool::SetCurrentFolder(const std::string& folder) {
  FCurrentFolder = folder;
  Notify(FolderMode, WM_SEARCHFOLDER, 0, FCurrentFolder);
}

void TSearchTool::AddFileResult(const std::string& path) {
  AddResult(FFiles, FFileCapacity, FFileCount, CollectFiles, WM_SEARCHFILEFOUND, path);
}

void TSearchTool::AddFolderResult(const std::string& path) {
  AddResult(FFolders, FFolderCapacity, FFolderCount, CollectFolders, WM_SEARCHFOLDERFOUND, path);
}

void TSearchTool::AddResult(std::vector<std::string>& results, int& capacity, std::atomic<int>& count, bool keep,
                            std::uint32_t msg, const std::string& path) {
  const int index = count.load();
  if (keep) {
    // Room doubles when full, so a large tree costs few reallocations.
    if (index >= capacity) {
      capacity = capacity > 0 ? capacity * 2 : InitialCapacity;
      results.reserve(static_cast<std::size_t>(capacity));
    }
    results.push_back(path);
    Notify(FoundMode, msg, index, results.back());
    count = index + 1;
  } else {
    Notify(FoundMode, msg, index, path);
  }
}

void TSearchTool::Notify(std::uint32_t mode, std::uint32_t msg, std::int32_t index, const std::string& text) {
  if (!NotifyReceiver) return;
  if (mode == SEARCH_MODE_POST)
    NotifyReceiver->PostSearchMessage(TSearchMessage{msg, index, text});
  else if (mode == SEARCH_MODE_SEND)
    NotifyReceiver->SendSearchMessage(TSearchMessage{msg, index, text});
}

}  // namespace kelvane
