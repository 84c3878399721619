#pragma once
// The application's top-level error handler: what a command does not catch
// itself ends up here, its message is shown in an error box, and the program
// keeps running. No exception may cross the Qt event loop.

#include <QApplication>

#include <exception>
#include <utility>

#include "app/UserDialogs.h"

namespace kelvane {

// Shows the error's message in the top-level error box.
void HandleException(IUserDialogs& dialogs, const std::exception& error);
// The same for something thrown that is no std::exception.
void HandleUnknownException(IUserDialogs& dialogs);

// Runs a command and hands whatever it throws to the top-level handler.
template <class F>
void Guarded(IUserDialogs& dialogs, F&& command) noexcept {
  try {
    std::forward<F>(command)();
  } catch (const std::exception& error) {
    HandleException(dialogs, error);
  } catch (...) {
    HandleUnknownException(dialogs);
  }
}

// The application object. notify() is the last net: an exception that a
// handler let through is shown like any other and the event is dropped.
class TKelvaneApplication : public QApplication {
public:
  TKelvaneApplication(int& argc, char** argv);
  void SetDialogs(IUserDialogs* dialogs) { FDialogs = dialogs; }
  bool notify(QObject* receiver, QEvent* event) override;

private:
  IUserDialogs* FDialogs = nullptr;
  TUserDialogs FDefaultDialogs;
};

}  // namespace kelvane
