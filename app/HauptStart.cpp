// The main window's input from the program's command line: the files and
// folders a file manager's "Öffnen mit" or a shell hands to the program,
// added to the image list after the start sequence.
#include <QByteArray>
#include <QUrl>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "app/Haupt.h"
#include "app/ImageList.h"
#include "app/UserDialogs.h"
#include "fs/eFileTools.h"

namespace kelvane {

namespace {

// The path as the list shows it, byte for byte as given: absolute, without
// "." and ".." parts unless dropping them would name another file (a ".."
// after a link).
std::string ListPath(const std::string& given) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(given, error);
  if (error) return given;
  std::string text = absolute.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::string clean = std::filesystem::path(text).lexically_normal().string();
  if (clean == text) return text;
  const auto real = [](const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
  };
  const std::string target = real(text);
  return !target.empty() && real(clean) == target ? clean : text;
}

// A file: URL's path with its percent-encoded bytes as they were, so that a
// name that is no UTF-8 stays the file's name.
std::string LocalPath(const std::string& argument) {
  if (argument.rfind("file:", 0) != 0) return argument;
  const QUrl url(QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size())));
  if (!url.isLocalFile()) return argument;
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

}  // namespace

void TfrmHaupt::OpenFiles(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return;
  if (FHandOffMode) {
    FDialogs.MessageDlg(QStringLiteral("Kelvane bearbeitet die Bildliste, die ein anderes Programm übergeben hat. "
                                       "Die beim Start angegebenen Dateien und Ordner wurden nicht aufgenommen."),
                        TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
    return;
  }
  std::vector<std::string> files;
  QStringList missing;
  for (const std::string& argument : arguments) {
    const std::string path = LocalPath(argument);
    if (DirectoryExists(path)) {
      // The files before the folder come first, in the order given.
      CheckListBox1->Model()->Append(files, true);
      files.clear();
      AddFolderImages(ListPath(path), true);
    } else if (FileExists(path)) {
      files.push_back(ListPath(path));
    } else {
      missing << QString::fromUtf8(argument);
    }
  }
  CheckListBox1->Model()->Append(files, true);
  UpdateStatusBar();
  if (!missing.isEmpty())
    FDialogs.MessageDlg(QStringLiteral("Diese Dateien oder Ordner wurden nicht gefunden:\n") + missing.join(u'\n'),
                        TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

}  // namespace kelvane
