#pragma once
// Redirects the per-user data folder (XDG_CONFIG_HOME) and the temporary
// folder (XDG_RUNTIME_DIR, TMPDIR) into a fresh temporary folder for the
// life of the object, so window tests never touch the real user's files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

namespace kelvane {

class TTestFolders {
public:
  // One set of folders at a time: reset the old one before making the next.
  TTestFolders() : FRoot(BaseTemp() + QStringLiteral("/kelvane-test-XXXXXX")) {
    QDir(FRoot.path()).mkpath(QStringLiteral("run"));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
      FSaved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    qputenv("XDG_CONFIG_HOME", Config().toUtf8());
    qputenv("XDG_RUNTIME_DIR", Run().toUtf8());
    qputenv("TMPDIR", Run().toUtf8());
  }
  // Puts the environment back: later tests must not make their folders in
  // this one's, which is about to go.
  ~TTestFolders() {
    for (const TSaved& saved : FSaved) {
      if (saved.Set) qputenv(saved.Name, saved.Value);
      else qunsetenv(saved.Name);
    }
  }
  TTestFolders(const TTestFolders&) = delete;
  TTestFolders& operator=(const TTestFolders&) = delete;

  QString Root() const { return FRoot.path(); }
  QString Config() const { return FRoot.filePath(QStringLiteral("config")); }
  QString Run() const { return FRoot.filePath(QStringLiteral("run")); }
  QString DataDir() const { return Config() + QStringLiteral("/Tarnwick/Kelvane"); }
  QString HandOffFile() const { return Run() + QStringLiteral("/lorvik.dat"); }

  static void Write(const QString& file, const QByteArray& content) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    if (out.open(QIODevice::WriteOnly)) out.write(content);
  }
  static QByteArray Read(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }

private:
  // The system's temporary folder as it was before any test changed TMPDIR.
  static QString BaseTemp() {
    static const QString base = QDir::tempPath();
    return base;
  }
  struct TSaved {
    const char* Name;
    QByteArray Value;
    bool Set;
  };
  QTemporaryDir FRoot;
  QList<TSaved> FSaved;
};

}  // namespace kelvane
