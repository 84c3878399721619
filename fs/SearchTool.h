#pragma once
// Recursive file search: collects the full paths of all files and folders of
// a folder tree that match a wildcard mask (see TPathMask), in the calling
// thread or in a thread of its own, with cancel, run time, and notifications
// to a receiver the caller registers.
//
// Paths are UTF-8 std::string texts with '/' as separator, as the file system
// gives them; no code-page conversion takes place on this platform.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fs/PathMask.h"

namespace kelvane {

// Message numbers of the notifications.
inline constexpr std::uint32_t WM_SEARCHSTARTED = 2524;      // 0, no text
inline constexpr std::uint32_t WM_SEARCHFOLDER = 2525;       // 0, the folder now searched
inline constexpr std::uint32_t WM_SEARCHFILEFOUND = 2526;    // index in the file results, the path
inline constexpr std::uint32_t WM_SEARCHFOLDERFOUND = 2527;  // index in the folder results, the path
inline constexpr std::uint32_t WM_SEARCHFINISHED = 2528;     // 0, no text

// Delivery modes: post queues the message and goes on, send waits until the
// receiver has handled it; any other value delivers nothing.
inline constexpr std::uint32_t SEARCH_MODE_POST = 0x10000002;
inline constexpr std::uint32_t SEARCH_MODE_SEND = 0x10000003;

struct TSearchMessage {
  std::uint32_t Msg = 0;
  std::int32_t Index = 0;
  // A copy of the text, so a posted message stays valid however long it
  // waits in the receiver's queue.
  std::string Text;
};

// The receiver of a search's notifications. In threaded mode both calls come
// from the search thread.
class ISearchReceiver {
public:
  virtual ~ISearchReceiver() = default;
  // Queues the message for the receiver's thread and returns at once.
  virtual void PostSearchMessage(const TSearchMessage& msg) = 0;
  // Returns when the receiver has handled the message.
  virtual void SendSearchMessage(const TSearchMessage& msg) = 0;
  // Lets the receiver's thread handle what is pending; called by CancelAndWait
  // while it waits, so sent messages can be handled and windows repaint.
  virtual void ProcessMessages() {}
};

class TSearchTool {
public:
  TSearchTool();
  // Cancels a running search and waits for its end.
  ~TSearchTool();
  TSearchTool(const TSearchTool&) = delete;
  TSearchTool& operator=(const TSearchTool&) = delete;

  // Cancels and waits for any running search, then searches startFolder for
  // mask. Threaded: returns at once and the search runs in its own thread;
  // otherwise returns when the search has ended. A start folder that does not
  // exist yields no results.
  void Start(const std::string& startFolder, const std::string& mask, bool threaded, bool recursive);
  // Asks a running search to stop after the current entry and waits for its
  // end while letting the receiver process its messages. Called from within
  // the search's own notification in the calling thread it can only ask.
  void CancelAndWait();
  // Releases both result lists; false (and nothing changes) while searching.
  bool Clear();

  bool Busy() const { return FBusy.load(); }
  // Safe to read while a threaded search runs.
  int FileCount() const { return FFileCount.load(); }
  int FolderCount() const { return FFolderCount.load(); }
  int FileCapacity() const { return FFileCapacity; }
  int FolderCapacity() const { return FFolderCapacity; }
  // The results of the last run; read them when the search has ended.
  const std::vector<std::string>& Files() const { return FFiles; }
  const std::vector<std::string>& Folders() const { return FFolders; }
  // For each file of Files(), whether it is a symbolic link, as the folder
  // listing told (no file is looked at for it).
  const std::vector<bool>& FileLinks() const { return FFileLinks; }
  // Run time of the last run in milliseconds; 0 until a run has ended.
  int Elapsed() const { return FElapsed.load(); }

  // Settings; change them only while no search runs.
  bool CollectFiles = true;
  bool CollectFolders = true;
  ISearchReceiver* NotifyReceiver = nullptr;
  std::uint32_t StateMode = SEARCH_MODE_SEND;  // started, finished
  std::uint32_t FolderMode = SEARCH_MODE_POST;  // current folder
  std::uint32_t FoundMode = SEARCH_MODE_POST;   // file found, folder found

private:
  void Run();
  void ThreadMain();
  void ScanRoot(const std::string& start);
  void ScanFolder(const std::string& folder);
  void SetCurrentFolder(const std::string& folder);
  void AddFileResult(const std::string& path);
  void AddFolderResult(const std::string& path);
  void AddResult(std::vector<std::string>& results, int& capacity, std::atomic<int>& count, bool keep,
                 std::uint32_t msg, const std::string& path);
  void Notify(std::uint32_t mode, std::uint32_t msg, std::int32_t index, const std::string& text);

  std::vector<std::string> FFiles;
  std::vector<bool> FFileLinks;
  std::atomic<int> FFileCount{0};
  int FFileCapacity = 0;
  std::vector<std::string> FFolders;
  std::atomic<int> FFolderCount{0};
  int FFolderCapacity = 0;
  std::string FCurrentFolder;
  std::string FMask;
  TPathMask FMatcher;
  std::chrono::steady_clock::time_point FStartTick;
  std::atomic<int> FElapsed{0};
  std::atomic<bool> FBusy{false};
  std::atomic<bool> FCancel{false};
  std::thread FThread;
  bool FRecursive = false;
  bool FThreaded = false;

  // Set when the search thread has delivered its last message.
  std::mutex FDoneMutex;
  std::condition_variable FDoneSignal;
  bool FThreadDone = false;
};

}  // namespace kelvane
