// The sidecar dialog's layout and the controls that work before its command.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "FakeDialogs.h"
#include "TestFolders.h"
#include "app/Haupt.h"
#include "app/Xmpsidecar.h"

using namespace kelvane;

class XmpsidecarTest : public QObject {
  Q_OBJECT

private slots:
  void startStateAndFolderButton() {
    TTestFolders folders;
    TFakeDialogs dialogs;
    TfrmHaupt haupt(dialogs);
    TfrmXMP dialog(haupt, dialogs);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("XMP Sidecar-Dateien erstellen"));
    QCOMPARE(dialog.size(), QSize(440, 170));
    QVERIFY(!dialog.CheckBox1->isChecked());
    QVERIFY(dialog.RadioButton1->isChecked());
    QVERIFY(dialog.Edit1->text().isEmpty());
    QCOMPARE(dialog.SpeedButton1->toolTip(), QStringLiteral("Ordner suchen"));

    dialogs.BrowseFolderAnswers = {QStringLiteral("  /srv/xmp")};
    dialog.SpeedButton1->click();
    QCOMPARE(dialogs.BrowseTitles, QStringList({QStringLiteral("Ordner auswählen ...")}));
    QCOMPARE(dialog.Edit1->text(), QStringLiteral("/srv/xmp"));

    dialog.show();
    dialog.Button2->click();
    QVERIFY(!dialog.isVisible());
    QVERIFY(dialogs.Exceptions.isEmpty());
  }
};

QTEST_MAIN(XmpsidecarTest)
#include "XmpsidecarTest.moc"
