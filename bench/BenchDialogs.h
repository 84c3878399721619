#pragma once
// What the window benchmarks share: dialogs that show no box (every question
// is answered Yes, errors go to stderr), and data and temporary folders of
// their own, so that a run never touches the user's files.

#include <QTemporaryDir>

#include <cstdio>

#include "app/UserDialogs.h"

namespace kelvane::bench {

// Points the per-user data and temporary folders into a temporary folder
// while it lives; make it before the application object.
class TBenchHome {
public:
  TBenchHome() {
    qputenv("XDG_CONFIG_HOME", FHome.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", FHome.path().toUtf8());
  }

private:
  QTemporaryDir FHome;
};

class TSilentDialogs : public IUserDialogs {
public:
  TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
    if (type == TMsgDlgType::mtError) std::fprintf(stderr, "%s\n", qPrintable(text));
    return buttons == TMsgDlgButtons::mbYesNo ? TModalResult::mrYes : TModalResult::mrOk;
  }
  void ShowException(const QString& message) override { std::fprintf(stderr, "%s\n", qPrintable(message)); }
  QStringList GetOpenFileNames(const QString&, const QString&) override { return {}; }
  QString GetOpenPicture(const QString&, const QString&, const QString&) override { return {}; }
  QString BrowseFolder(const QString&, const QString&) override { return {}; }
  QString GetOpenFile(const QString&, const QString&, const QString&) override { return {}; }
  QString GetSaveFile(const QString&, const QString&, const QString&) override { return {}; }
  int ShowModal(QDialog&) override { return 0; }
  bool HasViewerFor(const QStringList&) override { return false; }
  bool OpenDocument(const QUrl&) override { return false; }
};

}  // namespace kelvane::bench
