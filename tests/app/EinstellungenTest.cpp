// Settings: reading Kelvane.ini at start, the dialog's "Ok" and "Abbrechen".
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "FakeDialogs.h"
#include "TestFolders.h"
#include "app/Controls.h"
#include "app/Einstellungen.h"
#include "app/Haupt.h"

using namespace kelvane;

// Runs the real main window and settings dialog on a Kelvane.ini in the test's data folder, with
// TFakeDialogs in place of modal boxes. A test that needs a certain ini writes it before calling
// Create, because the settings are read at start. Open then triggers the menu entry, and its
// callback plays the user while the dialog counts as shown. The results are read from the window's
// settings, the bytes of the file and what FDialogs recorded.
class EinstellungenTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TTestFolders> FFolders;
  TFakeDialogs FDialogs;
  // Declared after FFolders and FDialogs and so destroyed before them, as the window works with
  // both.
  std::unique_ptr<TfrmHaupt> FHaupt;
  // Not owned here: the dialog is created with the main window as its parent. The pointer is valid
  // only until FHaupt is reset or replaced.
  TfrmEinstellungen* FDialog = nullptr;

  QString IniFile() const { return FFolders->DataDir() + QStringLiteral("/Kelvane.ini"); }
  // Also serves as a restart. On a second call the new window is constructed before the assignment
  // destroys the old one, so both exist for a moment, and the settings the new one shows must come
  // from the file.
  void Create() {
    FHaupt = std::make_unique<TfrmHaupt>(FDialogs);
    // The callback is how "Ok" reaches the main window. It looks FHaupt up when it is called, so
    // it finds the window of the latest Create.
    FDialog = new TfrmEinstellungen(FHaupt.get(), FDialogs, TfrmHaupt::SettingsFileName(),
                                    [this](const TSettings& s) { FHaupt->ApplySettings(s); });
    FHaupt->SetWindows(nullptr, nullptr, FDialog);
  }
  // Opens the dialog through the menu; while it is "shown", act runs.
  void Open(const std::function<void(TfrmEinstellungen&)>& act) {
    // Capturing act by reference is enough, because trigger() below runs the menu handler before
    // Open returns.
    FDialogs.OnShowModal = [&act](QDialog& dialog) {
      auto& settings = static_cast<TfrmEinstellungen&>(dialog);
      act(settings);
      // No event loop runs, so this is what the clicked button left behind. A new dialog in which
      // nothing was accepted gives Rejected.
      return settings.result();
    };
    FHaupt->Einstellungen1->trigger();
  }

private slots:
  void init() {
    // The old folders go before new ones are made; the assignment alone would build the new set
    // first.
    FFolders.reset();
    FFolders = std::make_unique<TTestFolders>();
    FDialogs = TFakeDialogs();
  }
  // Runs after each test and each data row, also after a failed one. The window goes first, while
  // its folders still exist.
  void cleanup() {
    FHaupt.reset();
    FFolders.reset();
  }

  void readAtStart_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("autoVoll");
    QTest::addColumn<bool>("beenden");
    // The null array stands for "write no file", which is not the same as an empty file.
    QTest::newRow("no file") << QByteArray() << false << false << false;
    // Hexadecimal counts as an integer: 0x1 is 1 and so true.
    QTest::newRow("1, 0, 0x1") << QByteArray("[Allgemein]\r\nFullScreen=1\r\nAutoVoll=0\r\nBeenden=0x1\r\n") << true
                               << false << true;
    // A value that cannot be read falls back to false for its own key only; AutoVoll after it
    // still counts.
    QTest::newRow("yes is no integer") << QByteArray("[Allgemein]\nBeenden=yes\nAutoVoll=1\n") << false << true
                                       << false;
    QTest::newRow("other section") << QByteArray("[Andere]\nFullScreen=1\n") << false << false << false;
  }
  void readAtStart() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, fullScreen);
    QFETCH(bool, autoVoll);
    QFETCH(bool, beenden);
    if (!ini.isNull()) TTestFolders::Write(IniFile(), ini);
    Create();
    QCOMPARE(FHaupt->Settings().FullScreen, fullScreen);
    QCOMPARE(FHaupt->Settings().AutoVoll, autoVoll);
    QCOMPARE(FHaupt->Settings().Beenden, beenden);
    QCOMPARE(bool(FHaupt->windowState() & Qt::WindowMaximized), fullScreen);
    // The setting is worded negatively: AutoVoll=1 switches the completion off.
    QCOMPARE(FHaupt->ComboBox1->AutoComplete(), !autoVoll);
    // Completion fills in the rest of a list item, without regard to case.
    FHaupt->show();
    QVERIFY(QTest::qWaitForWindowActive(FHaupt.get()));
    FHaupt->ComboBox1->setFocus();
    QTest::keyClicks(FHaupt->ComboBox1->Edit(), QStringLiteral("COP"));
    // The typed capitals stay and only the missing "yright" is added, hence the mixed spelling.
    QCOMPARE(FHaupt->ComboBox1->currentText(), autoVoll ? QStringLiteral("COP") : QStringLiteral("COPyright"));
    if (ini.isNull()) QVERIFY(!QFileInfo::exists(IniFile()));
  }

  void okSavesAppliesAndKeepsTheRestOfTheFile() {
    TTestFolders::Write(IniFile(), "; eigene Notiz\n[Fenster]\nx=1\n[Allgemein]\nBeenden=0\nFremd=ja\n");
    Create();
    // A failed check in here leaves only the lambda: the test is marked as failed, but the lines
    // after Open still run.
    Open([this](TfrmEinstellungen& dialog) {
      QVERIFY(!dialog.CheckBox1->isChecked() && !dialog.CheckBox2->isChecked() && !dialog.CheckBox3->isChecked());
      dialog.CheckBox2->setChecked(true);
      dialog.CheckBox3->setChecked(true);
      dialog.Button1->click();
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
    });
    QCOMPARE(FDialogs.ShownDialogs, 1);
    // Beenden changes in its place, while keys the section lacked are appended after Fremd, those
    // with default values too. The note, the other section and the unknown key stay.
    QCOMPARE(TTestFolders::Read(IniFile()),
             QByteArray("; eigene Notiz\n[Fenster]\nx=1\n[Allgemein]\nBeenden=1\nFremd=ja\nFullScreen=0\nAutoVoll=1\n"
                        "XmpImmer=0\nNurJpeg=0\nSidecarName=BILD.xmp\nGanzeDateien=0\n"));
    QVERIFY(!FHaupt->ComboBox1->AutoComplete());  // applied at once
    QVERIFY(FHaupt->Settings().Beenden);
    QCOMPARE(FDialogs.Boxes.size(), 1);
    QCOMPARE(FDialogs.Boxes[0].Text, QStringLiteral("Einstellungen wurden gespeichert."));
    QCOMPARE(FDialogs.Boxes[0].Type, TMsgDlgType::mtInformation);

    // Reopened, the dialog shows the saved state; unmarking switches completion on again.
    Open([](TfrmEinstellungen& dialog) {
      QVERIFY(dialog.CheckBox2->isChecked() && dialog.CheckBox3->isChecked() && !dialog.CheckBox1->isChecked());
      dialog.CheckBox2->setChecked(false);
      dialog.Button1->click();
    });
    QVERIFY(FHaupt->ComboBox1->AutoComplete());

    // Exit now closes without a question.
    FDialogs.Boxes.clear();
    // Shown first, since the check for invisibility below would otherwise hold from the start.
    FHaupt->show();
    // Beenden is still set here, because the second "Ok" changed only CheckBox2.
    FHaupt->Programmbeenden1->trigger();
    QVERIFY(FDialogs.Boxes.isEmpty());
    QVERIFY(!FHaupt->isVisible());
  }

  void cancelChangesNothing() {
    TTestFolders::Write(IniFile(), "[Allgemein]\r\nFullScreen=1\r\n");
    Create();
    Open([](TfrmEinstellungen& dialog) {
      QVERIFY(dialog.CheckBox1->isChecked());
      dialog.CheckBox1->setChecked(false);
      dialog.CheckBox2->setChecked(true);
      dialog.Button2->click();
      QCOMPARE(dialog.result(), int(QDialog::Rejected));
    });
    // The same bytes, with no missing keys appended, show that cancelling does not rewrite the
    // file.
    QCOMPARE(TTestFolders::Read(IniFile()), QByteArray("[Allgemein]\r\nFullScreen=1\r\n"));
    QVERIFY(FHaupt->Settings().FullScreen);
    QVERIFY(!FHaupt->Settings().AutoVoll);
    QVERIFY(FHaupt->ComboBox1->AutoComplete());
    QVERIFY(FDialogs.Boxes.isEmpty());
    // This is the same dialog object, so its boxes must be filled from the settings on each
    // opening, or the cancelled ticks would still be there.
    Open([](TfrmEinstellungen& dialog) {
      QVERIFY(dialog.CheckBox1->isChecked());  // the saved state again
      QVERIFY(!dialog.CheckBox2->isChecked());
    });
  }

  // The file cannot be written: the error is shown through the top-level
  // handler, nothing is applied and the dialog stays open.
  void writeFailureKeepsTheDialogOpen() {
    // Created while the folder is still intact, so that only the saving fails and not the start.
    Create();
    QDir(FFolders->DataDir()).removeRecursively();
    // With a plain file in the folder's place, no file can be created below it, whatever rights
    // the account has.
    TTestFolders::Write(FFolders->DataDir(), "a file where the folder should be");
    Open([](TfrmEinstellungen& dialog) {
      dialog.CheckBox3->setChecked(true);
      dialog.Button1->click();
      QCOMPARE(dialog.result(), int(QDialog::Rejected));  // not accepted: still open
    });
    QCOMPARE(FDialogs.Exceptions,
             QStringList({QStringLiteral("In %1 kann nicht geschrieben werden").arg(IniFile())}));
    QVERIFY(FDialogs.Boxes.isEmpty());
    QVERIFY(!FHaupt->Settings().Beenden);
  }

  // "XMP-Daten immer schreiben" is kept in the file and reaches the tagging
  // at once: pictures without XMP get a packet.
  void xmpImmerReachesTheTagging() {
    Create();
    // By default only pictures that already have XMP get it written.
    QCOMPARE(FHaupt->GetFieldSet().Xmp, TXmpWriting::xwExisting);
    Open([](TfrmEinstellungen& dialog) {
      QVERIFY(!dialog.CheckBox4->isChecked());
      dialog.CheckBox4->setChecked(true);
      dialog.Button1->click();
    });
    QVERIFY(FHaupt->Settings().XmpImmer);
    QCOMPARE(FHaupt->GetFieldSet().Xmp, TXmpWriting::xwAlways);
    QVERIFY(TTestFolders::Read(IniFile()).contains("XmpImmer=1\n"));
    Create();  // read back at the next start
    QVERIFY(FHaupt->Settings().XmpImmer);
  }

  // "Nur JPEG-Dateien" and "Name der Sidecar-Datei" are kept in the file,
  // read at the next start, and applied at once; an unknown name keeps the
  // default.
  void jpegOnlyAndSidecarNameAreKept() {
    Create();
    QVERIFY(!FHaupt->Settings().NurJpeg);
    QCOMPARE(FHaupt->Settings().SidecarName, TSidecarNaming::snReplaceExtension);
    Open([](TfrmEinstellungen& dialog) {
      QCOMPARE(dialog.ComboBox1->currentIndex(), 0);
      dialog.CheckBox5->setChecked(true);
      // The index stands for the naming: 0 replaces the extension (BILD.nef gives BILD.xmp), 1
      // appends to it (BILD.nef.xmp).
      dialog.ComboBox1->setCurrentIndex(1);
      dialog.Button1->click();
    });
    QVERIFY(FHaupt->Settings().NurJpeg);
    QCOMPARE(FHaupt->Settings().SidecarName, TSidecarNaming::snAppendExtension);
    const QByteArray ini = TTestFolders::Read(IniFile());
    QVERIFY(ini.contains("NurJpeg=1\n"));
    QVERIFY(ini.contains("SidecarName=BILD.nef.xmp\n"));
    Create();
    QVERIFY(FHaupt->Settings().NurJpeg);
    QCOMPARE(FHaupt->Settings().SidecarName, TSidecarNaming::snAppendExtension);
    // Replaces the saved file, so the valid name from before cannot hide the fallback.
    // ReadSettings needs no window.
    TTestFolders::Write(IniFile(), "[Allgemein]\nSidecarName=foo.xmp\n");
    QCOMPARE(ReadSettings(IniFile().toStdString()).SidecarName, TSidecarNaming::snReplaceExtension);
  }

  void dialogLayout() {
    Create();
    QCOMPARE(FDialog->windowTitle(), QStringLiteral("Einstellungen"));
    QCOMPARE(FDialog->size(), QSize(416, 272));
    QCOMPARE(FDialog->CheckBox1->text(), QStringLiteral("Programm maximiert starten"));
    QCOMPARE(FDialog->CheckBox2->text(), QStringLiteral("Autovervollständigung der Copyright-Auswahl deaktivieren"));
    QCOMPARE(FDialog->CheckBox3->text(), QStringLiteral("Programm ohne Abfrage beenden"));
    QCOMPARE(FDialog->CheckBox4->text(), QStringLiteral("XMP-Daten immer schreiben"));
    QCOMPARE(FDialog->CheckBox5->text(), QStringLiteral("Nur JPEG-Dateien"));
    QCOMPARE(FDialog->ComboBox1->count(), 2);
    // The order of the entries matters, as the chosen index decides the naming that is saved.
    QVERIFY(FDialog->ComboBox1->itemText(0).startsWith(QStringLiteral("BILD.xmp")));
    QVERIFY(FDialog->ComboBox1->itemText(1).startsWith(QStringLiteral("BILD.nef.xmp")));
    QCOMPARE(FDialog->CheckBox6->text(), QStringLiteral("Dateien immer ganz neu schreiben"));
    QVERIFY(FDialog->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(FDialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  }
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots as tests.
QTEST_MAIN(EinstellungenTest)
#include "EinstellungenTest.moc"
