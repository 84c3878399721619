// The main window's input from the program's command line: the files and
// folders a file manager's "Öffnen mit" or a shell hands to the program,
// added to the image list after the start sequence.
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "app/Haupt.h"
#include "app/UserDialogs.h"

namespace kelvane {

namespace {

// The path as the list shows it: absolute, without "." and ".." parts unless
// dropping them would name another file (a ".." after a link).
QString ListPath(const QFileInfo& info) {
  const QString absolute = info.absoluteFilePath();
  const QString clean = QDir::cleanPath(absolute);
  if (clean == absolute) return absolute;
  return QFileInfo(clean).canonicalFilePath() == info.canonicalFilePath() ? clean : absolute;
}

}  // namespace

void TfrmHaupt::OpenFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  if (FHandOffMode) {
    FDialogs.MessageDlg(QStringLiteral("Kelvane bearbeitet die Bildliste, die ein anderes Programm übergeben hat. "
                                       "Die beim Start angegebenen Dateien und Ordner wurden nicht aufgenommen."),
                        TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
    return;
  }
  QStringList files, missing;
  for (const QString& argument : paths) {
    // Desktops that hand over URLs give local files as file: URLs.
    const QString path = argument.startsWith(QLatin1String("file:")) ? QUrl(argument).toLocalFile() : argument;
    const QFileInfo info(path);
    if (info.isDir()) {
      // The files before the folder come first, in the order given.
      AddImages(files, true);
      files.clear();
      AddFolderImages(ListPath(info), true);
    } else if (info.isFile()) {
      files << ListPath(info);
    } else {
      missing << argument;
    }
  }
  AddImages(files, true);
  UpdateStatusBar();
  if (!missing.isEmpty())
    FDialogs.MessageDlg(QStringLiteral("Diese Dateien oder Ordner wurden nicht gefunden:\n") + missing.join(u'\n'),
                        TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

}  // namespace kelvane
