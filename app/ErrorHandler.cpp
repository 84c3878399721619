/*
 * Turns exceptions into error boxes, both for guarded commands and for events dispatched through
 * notify().
 */
#include "app/ErrorHandler.h"

namespace kelvane {

void HandleException(IUserDialogs& dialogs, const std::exception& error) {
  // A failure while showing the box is swallowed, since Guarded() is noexcept and an escaping
  // exception would end the program.
  try {
    dialogs.ShowException(QString::fromUtf8(error.what()));
  } catch (...) {
    // Showing the box failed as well; there is nothing left to tell.
  }
}

void HandleUnknownException(IUserDialogs& dialogs) {
  try {
    dialogs.ShowException(QStringLiteral("Unbekannter Fehler"));
  } catch (...) {
  }
}

TKelvaneApplication::TKelvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TKelvaneApplication::notify(QObject* receiver, QEvent* event) {
  // Until SetDialogs() supplies an object, the application's own FDefaultDialogs is used.
  IUserDialogs& dialogs = FDialogs ? *FDialogs : FDefaultDialogs;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    HandleException(dialogs, error);
  } catch (...) {
    HandleUnknownException(dialogs);
  }
  return false;
}

}  // namespace kelvane
