// The help as the program finds and opens it: the built help lies where the
// program looks for it, the CHM file's map and the HTML start page agree,
// and the desktop's CHM viewer is asked of xdg-mime. (What F1 opens is in
// HauptTest.)
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/Help.h"

using namespace kelvane;

class HelpTest : public QObject {
  Q_OBJECT

private slots:
  void builtHelpLiesWhereTheProgramLooks() {
    const QString helpFile = HelpFolder(QStringLiteral(KELVANE_PROGRAM_DIR)) + QStringLiteral("/kelvane.chm");
    const QString page = HelpPage(helpFile, HelpStartContext);
    QVERIFY2(QFileInfo(page).isFile(), qPrintable(page));
#ifdef KELVANE_HAVE_CHM
    QVERIFY2(QFileInfo(helpFile).isFile(), qPrintable(helpFile));
#endif
  }

  // A CHM viewer starts at the default topic; the HTML help at the page the
  // program gives the start context. Both must be the page the CHM file's
  // map gives that context.
  void chmMapAndHtmlStartPageAgree() {
    QFile project(QStringLiteral(KELVANE_HELP_PROJECT));
    QVERIFY(project.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(project.readAll());
    const auto capture = [&text](const QString& pattern) {
      return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).captured(1).trimmed();
    };
    const QString symbol = capture(QStringLiteral("^#define\\s+(\\w+)\\s+%1\\s*$").arg(HelpStartContext));
    QVERIFY(!symbol.isEmpty());
    const QString mapped = capture(QStringLiteral("^%1=(.+)$").arg(symbol));
    QCOMPARE(mapped, QFileInfo(HelpPage(QStringLiteral("/x/kelvane.chm"), HelpStartContext)).fileName());
    QCOMPARE(capture(QStringLiteral("^Default topic=(.+)$")), mapped);
    QCOMPARE(HelpPage(QStringLiteral("/x/kelvane.chm"), HelpStartContext), "/x/html/" + mapped);
  }

  void desktopDefaultIsAskedOfXdgMime_data() {
    QTest::addColumn<QByteArray>("script");  // empty: no xdg-mime at all
    QTest::addColumn<bool>("found");
    QTest::newRow("viewer for one of the types")
        << QByteArray("[ \"$1 $2 $3\" = \"query default application/x-chm\" ] && echo xchm.desktop\nexit 0\n") << true;
    QTest::newRow("no default") << QByteArray("exit 0\n") << false;
    QTest::newRow("xdg-mime fails") << QByteArray("echo xchm.desktop; echo 'xdg-mime: error' >&2; exit 4\n") << false;
    QTest::newRow("no xdg-utils") << QByteArray() << false;
  }
  void desktopDefaultIsAskedOfXdgMime() {
    QFETCH(QByteArray, script);
    QFETCH(bool, found);
    QTemporaryDir bin;
    if (!script.isEmpty()) {
      QFile file(bin.filePath(QStringLiteral("xdg-mime")));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("#!/bin/sh\n" + script);
      file.close();
      file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());
    const bool result = DesktopHasDefaultFor(ChmMimeTypes());
    qputenv("PATH", path);
    QCOMPARE(result, found);
  }
};

QTEST_MAIN(HelpTest)
#include "HelpTest.moc"
