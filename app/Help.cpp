#include "app/Help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "app/UserDialogs.h"

namespace kelvane {

namespace {

// The help contexts and their pages, as in the [ALIAS] and [MAP] sections of
// kelvane.hhp.
struct THelpTopic {
  int Context;
  const char* Page;
};
constexpr THelpTopic HelpTopics[] = {{HelpStartContext, "index.html"}};

// xdg-mime is a shell script that may ask the desktop's own tools; it takes
// a fraction of a second, and the help must not hang on a broken setup.
constexpr int XdgMimeTimeoutMs = 3000;

}  // namespace

QStringList ChmMimeTypes() {
  return {QStringLiteral("application/vnd.ms-htmlhelp"), QStringLiteral("application/x-chm")};
}

QString HelpFolder(const QString& programDir) {
  return QDir::cleanPath(programDir + u'/' + QStringLiteral(KELVANE_HELP_FROM_PROGRAM));
}

QString HelpFileName() { return HelpFolder(QCoreApplication::applicationDirPath()) + QStringLiteral("/kelvane.chm"); }

QString HelpPage(const QString& helpFile, int context) {
  for (const THelpTopic& topic : HelpTopics)
    if (topic.Context == context)
      return QFileInfo(helpFile).path() + QStringLiteral("/html/") + QString::fromLatin1(topic.Page);
  return {};
}

void ShowHelp(IUserDialogs& dialogs, const QString& helpFile, int context) {
  const bool chmExists = QFileInfo(helpFile).isFile();
  // A CHM viewer opens the file at its default topic, the start page.
  if (chmExists && dialogs.HasViewerFor(ChmMimeTypes()) && dialogs.OpenDocument(QUrl::fromLocalFile(helpFile)))
    return;

  const QString page = HelpPage(helpFile, context);
  if (!page.isEmpty() && QFileInfo(page).isFile()) {
    if (!dialogs.OpenDocument(QUrl::fromLocalFile(page)))
      dialogs.MessageDlg(QStringLiteral("Die Hilfeseite \"%1\" kann nicht angezeigt werden: Es ist kein Programm "
                                        "zum Anzeigen von HTML-Seiten eingerichtet.")
                             .arg(page),
                         TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    return;
  }
  if (chmExists)
    dialogs.MessageDlg(QStringLiteral("Die Hilfedatei \"%1\" kann nicht angezeigt werden: Es ist kein Programm "
                                      "zum Anzeigen von CHM-Dateien eingerichtet.")
                           .arg(helpFile),
                       TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
  else
    dialogs.MessageDlg(QStringLiteral("Die Hilfedatei \"%1\" wurde nicht gefunden.").arg(helpFile),
                       TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

bool DesktopHasDefaultFor(const QStringList& mimeTypes) {
  for (const QString& type : mimeTypes) {
    QProcess xdgMime;
    xdgMime.setProcessChannelMode(QProcess::SeparateChannels);
    xdgMime.setStandardInputFile(QProcess::nullDevice());
    xdgMime.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!xdgMime.waitForFinished(XdgMimeTimeoutMs)) {
      xdgMime.kill();
      xdgMime.waitForFinished(1000);
      // Not started (no xdg-utils) or no answer: the next type would fare
      // no better.
      return false;
    }
    // The answer is the desktop entry's name ("xchm.desktop"), or nothing.
    if (xdgMime.exitStatus() == QProcess::NormalExit && xdgMime.exitCode() == 0 &&
        !xdgMime.readAllStandardOutput().trimmed().isEmpty())
      return true;
  }
  return false;
}

}  // namespace kelvane
