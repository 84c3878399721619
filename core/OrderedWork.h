#pragma once
// Jobs run on threads of their own while the caller prepares the next ones;
// their results come back in the order the jobs were handed over, so that a
// front end reports images in list order whatever finishes first. Most of a
// job is the wait for the disk: several at once share the file system's
// journal commits. Not for use by several threads at once: one caller hands
// over and takes back.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane {

template <class TResult>
class TOrderedWork {
public:
  // A job gives its result; it must not throw (a failure is a result).
  using TJob = std::function<TResult()>;

  // threads workers; Full() once depth jobs are in hand.
  TOrderedWork(unsigned threads, std::size_t depth) : FDepth(std::max<std::size_t>(depth, 1)) {
    threads = std::max(threads, 1u);
    FThreads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) FThreads.emplace_back([this](std::stop_token stop) { Work(stop); });
  }
  // Waits for the jobs in hand; their results are dropped.
  ~TOrderedWork() {
    // The workers finish what is waiting, then see the stop request.
    for (std::jthread& thread : FThreads) thread.request_stop();
    FWork.notify_all();
    FThreads.clear();
  }
  TOrderedWork(const TOrderedWork&) = delete;
  TOrderedWork& operator=(const TOrderedWork&) = delete;

  // Hands a job over. keys name what it works on (resolved file names), for
  // Involves.
  void Submit(TJob job, std::vector<std::string> keys) {
    auto slot = std::make_shared<TSlot>();
    slot->Job = std::move(job);
    slot->Keys = std::move(keys);
    {
      std::lock_guard lock(FMutex);
      FOrder.push_back(slot);
      FWaiting.push_back(std::move(slot));
    }
    FWork.notify_one();
  }
  // Queues the result of something that needed no job, so that it comes back
  // in its place in the order.
  void Finished(TResult result) {
    auto slot = std::make_shared<TSlot>();
    slot->Result = std::move(result);
    slot->Done = true;
    std::lock_guard lock(FMutex);
    FOrder.push_back(std::move(slot));
  }
  // Jobs and results handed over that have not been taken back.
  std::size_t InHand() const {
    std::lock_guard lock(FMutex);
    return FOrder.size();
  }
  bool Full() const { return InHand() >= FDepth; }
  // Whether a job in hand works on key.
  bool Involves(const std::string& key) const {
    std::lock_guard lock(FMutex);
    return std::any_of(FOrder.begin(), FOrder.end(), [&](const auto& slot) {
      return std::find(slot->Keys.begin(), slot->Keys.end(), key) != slot->Keys.end();
    });
  }
  // The finished results at the front of the order; when the front one is
  // not finished, waits up to timeout for it.
  std::vector<TResult> Take(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
    std::unique_lock lock(FMutex);
    if (!FOrder.empty() && timeout.count() > 0) FDone.wait_for(lock, timeout, [this] { return FOrder.front()->Done; });
    std::vector<TResult> results;
    while (!FOrder.empty() && FOrder.front()->Done) {
      results.push_back(std::move(FOrder.front()->Result));
      FOrder.pop_front();
    }
    return results;
  }

  // Hands the finished results to report, in order, until a job can be
  // handed over; waiting() runs between the waits for the front one.
  template <class Report, class Waiting>
  void WaitForRoom(Report&& report, Waiting&& waiting) {
    while (Full()) {
      for (TResult& result : Take(kWaitStep)) report(result);
      waiting();
    }
  }
  // The same until no job is in hand.
  template <class Report, class Waiting>
  void Drain(Report&& report, Waiting&& waiting) {
    while (InHand() > 0) {
      for (TResult& result : Take(kWaitStep)) report(result);
      if (InHand() > 0) waiting();
    }
  }

private:
  // How long a wait for the front result lasts before the caller's events
  // get their turn.
  static constexpr std::chrono::milliseconds kWaitStep{50};

  struct TSlot {
    TJob Job;
    std::vector<std::string> Keys;
    TResult Result{};
    bool Done = false;
  };

  void Work(std::stop_token stop) {
    std::unique_lock lock(FMutex);
    for (;;) {
      FWork.wait(lock, stop, [this] { return !FWaiting.empty(); });
      if (FWaiting.empty()) return;  // stopped, and nothing left
      const std::shared_ptr<TSlot> slot = FWaiting.front();
      FWaiting.pop_front();
      lock.unlock();
      TResult result = slot->Job();
      // What the job held (the image's data, its open file) goes now, not
      // when the result is taken.
      slot->Job = nullptr;
      lock.lock();
      slot->Result = std::move(result);
      slot->Done = true;
      FDone.notify_all();
    }
  }

  std::size_t FDepth;
  mutable std::mutex FMutex;
  std::condition_variable_any FWork;
  std::condition_variable FDone;
  std::deque<std::shared_ptr<TSlot>> FOrder;    // in hand, in submission order
  std::deque<std::shared_ptr<TSlot>> FWaiting;  // not yet started
  std::vector<std::jthread> FThreads;
};

}  // namespace kelvane
