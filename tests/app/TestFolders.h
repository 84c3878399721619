#pragma once
// Redirects the per-user data folder (XDG_CONFIG_HOME) and the temporary
// folder (XDG_RUNTIME_DIR, TMPDIR) into a fresh temporary folder for the
// life of the object, so window tests never touch the real user's files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kelvane {

class TTestFolders {
public:
  TTestFolders() {
    QDir(FRoot.path()).mkpath(QStringLiteral("run"));
    qputenv("XDG_CONFIG_HOME", Config().toUtf8());
    qputenv("XDG_RUNTIME_DIR", Run().toUtf8());
    qputenv("TMPDIR", Run().toUtf8());
  }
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
  QTemporaryDir FRoot;
};

}  // namespace kelvane
