#pragma once
// The help: kelvane.chm and the same pages as HTML in the program's help
// folder. A help request opens the CHM file in the desktop's viewer for it
// when the desktop has one; most Linux desktops have none, and then the
// HTML page of the help context opens in the browser.

#include <QString>
#include <QStringList>

namespace kelvane {

class IUserDialogs;

// The context of the start page, the one the help command shows.
inline constexpr int HelpStartContext = 100;

// The MIME types under which desktops register viewers for CHM files.
QStringList ChmMimeTypes();

// The program's help folder for a program in programDir: the same place
// relative to the program in the build folder as when installed
// (<prefix>/bin/kelvane, <prefix>/share/kelvane/help).
QString HelpFolder(const QString& programDir);
// kelvane.chm in the help folder of the running program.
QString HelpFileName();
// The HTML page of a help context: in the folder "html" beside the help
// file, the page the CHM file's map gives the context. Empty for a context
// the help does not know.
QString HelpPage(const QString& helpFile, int context);

// Opens help context `context` of helpFile: the CHM file when the desktop
// has a viewer for it, else (or when that viewer cannot be started) the
// context's HTML page in the browser. What cannot be shown is reported in an
// error box naming the file.
void ShowHelp(IUserDialogs& dialogs, const QString& helpFile, int context);

// Whether the desktop names a default program for one of the MIME types, as
// xdg-mime tells it. False when xdg-mime is missing or does not answer in
// time.
bool DesktopHasDefaultFor(const QStringList& mimeTypes);

}  // namespace kelvane
