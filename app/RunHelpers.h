#pragma once
// What the window's batch commands share: the wait cursor, the closing
// steps that run whatever ends a command, and the event processing between
// the images of a run.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <utility>

namespace kelvane {

// Shows the wait cursor while it lives.
class TWaitCursor {
public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Runs an action when the scope ends, or earlier through Run; once either way.
template <class F>
class TFinally {
public:
  explicit TFinally(F action) : FAction(std::move(action)) {}
  ~TFinally() { Run(); }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;
  void Run() noexcept {
    if (!FArmed) return;
    FArmed = false;
    FAction();
  }

private:
  F FAction;
  bool FArmed = true;
};

// Lets the window repaint and the progress window's indicator turn. User
// input is processed too: the window stays usable, and what could change
// the image list is disabled while a run lasts.
inline void ProcessPendingEvents() { QCoreApplication::processEvents(); }

// The event processing of a run, between its steps: at most every 20 ms,
// which keeps the window and the indicator moving without a repaint for
// every image.
class TEventPump {
public:
  TEventPump() { FLast.start(); }
  void Pump() {
    if (FLast.elapsed() < 20) return;
    ProcessPendingEvents();
    FLast.restart();
  }

private:
  QElapsedTimer FLast;
};

}  // namespace kelvane
