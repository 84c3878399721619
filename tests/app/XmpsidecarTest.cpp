// The sidecar dialog: its layout and kept state, the tool button that opens
// it, and its command on small JPEG files: both options, the closing steps,
// a failure that ends the run, Esc, and what the main window allows while
// the run lasts.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "FakeDialogs.h"
#include "HauptQueries.h"
#include "TestFolders.h"
#include "app/Fortschritt.h"
#include "app/Haupt.h"
#include "app/ImageList.h"
#include "app/Xmpsidecar.h"
#include "core/Sidecar.h"
#include "tests/core/SidecarFixtures.h"

using namespace kelvane;

namespace {

QStringList BoxTexts(const TFakeDialogs& dialogs) {
  QStringList out;
  for (const auto& box : dialogs.Boxes) out << box.Text;
  return out;
}

QString Created(int n) {
  return n == 1 ? QStringLiteral("Es wurde 1 XMP-Sidecar-Datei erstellt.")
                : QStringLiteral("Es wurden %1 XMP-Sidecar-Dateien erstellt.").arg(n);
}

}  // namespace

class XmpsidecarTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TTestFolders> FFolders;
  TFakeDialogs FDialogs;
  std::unique_ptr<TfrmHaupt> FHaupt;
  TfrmXMP* FXMP = nullptr;

  // The main window with its progress window and this dialog, as the
  // program entry makes them.
  TfrmHaupt& Create() {
    FHaupt = std::make_unique<TfrmHaupt>(FDialogs);
    FXMP = new TfrmXMP(*FHaupt, FDialogs);
    FHaupt->SetWindows(new TfrmFortschritt(FHaupt.get()), FXMP, nullptr);
    return *FHaupt;
  }
  QString Path(const QString& relative) const { return FFolders->Root() + u'/' + relative; }
  QString Image(const QString& relative, const std::string& jpeg = kelvane_test::MinimalJpeg()) {
    const QString path = Path(relative);
    TTestFolders::Write(path, QByteArray::fromStdString(jpeg));
    return path;
  }
  // The tool button, then "Erstellen" in the dialog it shows.
  void RunFromToolButton() {
    FDialogs.OnShowModal = [this](QDialog& dialog) {
      if (&dialog != FXMP) return 0;
      FXMP->show();
      FXMP->Button1->click();
      return FXMP->result();
    };
    FHaupt->ToolButton7->trigger();
  }
  // Everything in the test's folder but the images and the sidecars named.
  QStringList FilesIn(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

private slots:
  void init() {
    FXMP = nullptr;
    FHaupt.reset();
    FFolders.reset();
    FFolders = std::make_unique<TTestFolders>();
    FDialogs = TFakeDialogs();
  }
  void cleanup() {
    FHaupt.reset();
    FFolders.reset();
  }

  void startStateAndFolderButton() {
    TfrmHaupt haupt(FDialogs);
    TfrmXMP dialog(haupt, FDialogs);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("XMP Sidecar-Dateien erstellen"));
    QCOMPARE(dialog.size(), QSize(440, 170));
    QVERIFY(!dialog.CheckBox1->isChecked());
    QVERIFY(dialog.RadioButton1->isChecked());
    QVERIFY(dialog.Edit1->text().isEmpty());
    QCOMPARE(dialog.SpeedButton1->toolTip(), QStringLiteral("Ordner suchen"));

    FDialogs.BrowseFolderAnswers = {QStringLiteral("  /srv/xmp")};
    dialog.SpeedButton1->click();
    QCOMPARE(FDialogs.BrowseTitles, QStringList({QStringLiteral("Ordner auswählen ...")}));
    QCOMPARE(dialog.Edit1->text(), QStringLiteral("/srv/xmp"));

    dialog.show();
    dialog.Button2->click();
    QVERIFY(!dialog.isVisible());
    // Esc, with the focus on the dialog or in its folder field.
    for (QWidget* target : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(dialog.Edit1)}) {
      dialog.show();
      QTest::keyClick(target, Qt::Key_Escape);
      QVERIFY(!dialog.isVisible());
    }
    QVERIFY(FDialogs.Exceptions.isEmpty());
  }

  // The tool button: an empty list gets the error box; otherwise the
  // dialog, whatever the marks, and it shows what it was left with.
  void toolButtonAndKeptState() {
    TfrmHaupt& w = Create();
    w.ToolButton7->trigger();
    QCOMPARE(BoxTexts(FDialogs), QStringList({"Bitte wählen Sie zuerst eine Datei aus !"}));
    QCOMPARE(FDialogs.Boxes[0].Type, TMsgDlgType::mtError);
    QCOMPARE(FDialogs.ShownDialogs, 0);

    w.AddImages({Image("a.jpg")}, false);
    QStringList seen;
    FDialogs.OnShowModal = [&](QDialog& dialog) {
      seen << QStringLiteral("%1 %2 %3").arg(&dialog == FXMP).arg(FXMP->CheckBox1->isChecked()).arg(FXMP->Edit1->text());
      FXMP->CheckBox1->setChecked(true);
      FXMP->RadioButton2->setChecked(true);
      FXMP->Edit1->setText(QStringLiteral("/srv/xmp"));
      FXMP->Button2->click();
      return 0;
    };
    w.ToolButton7->trigger();
    w.ToolButton7->trigger();
    QCOMPARE(seen, QStringList({"1 0 ", "1 1 /srv/xmp"}));
    QVERIFY(FXMP->RadioButton2->isChecked());
    QCOMPARE(FDialogs.Boxes.size(), 1);
  }

  // No entry marked: nothing written, the count 0, the list emptied with
  // the check box, the dialog closed.
  void noEntryMarked() {
    TfrmHaupt& w = Create();
    w.AddImages({Image("a.jpg"), Image("b.jpg")}, false);
    FXMP->CheckBox1->setChecked(true);
    RunFromToolButton();
    QCOMPARE(BoxTexts(FDialogs), QStringList({Created(0)}));
    QCOMPARE(FDialogs.Boxes[0].Type, TMsgDlgType::mtInformation);
    QCOMPARE(FilesIn(FFolders->Root()), QStringList({"a.jpg", "b.jpg"}));
    QCOMPARE(w.ImageCount(), 0);
    QCOMPARE(w.StatusText(), QStringLiteral("Zu bearbeitende Dateien: 0"));
    QVERIFY(!FXMP->isVisible());
    QCOMPARE(FXMP->result(), int(QDialog::Accepted));
  }

  // Both options: "a.b.jpg" gives "a.b.xmp" beside it or in the folder
  // (given with leading blanks); only marked entries, which are unmarked;
  // the list stays without the check box; a second run changes nothing.
  void bothOptions_data() {
    QTest::addColumn<bool>("inFolder");
    QTest::newRow("beside the images") << false;
    QTest::newRow("in the chosen folder") << true;
  }
  void bothOptions() {
    QFETCH(bool, inFolder);
    TfrmHaupt& w = Create();
    const QString a = Image("bilder/a.b.jpg", kelvane_test::JpegWith(kelvane_test::SmallExifBlock(), kelvane_test::KeywordPacket()));
    const QString b = Image("bilder/b.jpg"), c = Image("bilder/ohne");
    w.AddImages({a, b, c}, true);
    w.SetMarked(1, false);
    QDir().mkpath(Path("out"));
    if (inFolder) {
      FXMP->RadioButton2->setChecked(true);
      FXMP->Edit1->setText(QStringLiteral("  ") + Path("out"));
    }
    const QString folder = inFolder ? Path("out") : Path("bilder");
    RunFromToolButton();
    QCOMPARE(FDialogs.Exceptions, QStringList());
    QCOMPARE(BoxTexts(FDialogs), QStringList({Created(2)}));
    QCOMPARE(Marks(w), QList<bool>({false, false, false}));
    QCOMPARE(w.ImageCount(), 3);
    QStringList expected = {"a.b.xmp", "ohne.xmp"};
    if (!inFolder) expected = QStringList({"a.b.jpg", "a.b.xmp", "b.jpg", "ohne", "ohne.xmp"});
    QCOMPARE(FilesIn(folder), expected);
    const QByteArray sidecar = TTestFolders::Read(folder + "/a.b.xmp");
    QCOMPARE(sidecar.toStdString(), SidecarContent(a.toStdString()));
    QVERIFY(sidecar.contains("<rdf:li>Hafen</rdf:li>\r\n"));
    QVERIFY(!FXMP->isVisible());
    QVERIFY(!w.Running() && !w.frmFortschritt()->isVisible() && !QApplication::overrideCursor());

    // Again: the same bytes, the file not replaced.
    const auto inode = [&] {
      struct stat st {};
      return ::stat(QFile::encodeName(folder + "/a.b.xmp").constData(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t before = inode();
    w.SetMarked(0, true);
    FDialogs.Boxes.clear();
    RunFromToolButton();
    QCOMPARE(BoxTexts(FDialogs), QStringList({Created(1)}));
    QCOMPARE(TTestFolders::Read(folder + "/a.b.xmp"), sidecar);
    QCOMPARE(inode(), before);
  }

  void chosenFolderOptionWithoutFolder() {
    TfrmHaupt& w = Create();
    w.AddImages({Image("a.jpg")}, true);
    FXMP->RadioButton2->setChecked(true);
    FXMP->Edit1->setText(QStringLiteral("   "));
    RunFromToolButton();
    QCOMPARE(BoxTexts(FDialogs), QStringList({"Bitte geben Sie einen neuen Ordner für die Dateien an !"}));
    QCOMPARE(FDialogs.Boxes[0].Type, TMsgDlgType::mtError);
    QCOMPARE(Marks(w), QList<bool>({true}));
    QCOMPARE(FilesIn(FFolders->Root()), QStringList({"a.jpg"}));
    QVERIFY(FXMP->isVisible());
  }

  // A folder that does not exist: the first marked image ends the run with
  // the file-creation error, naming the image; the progress window is
  // closed and the cursor back before the box; the entry stays marked, no
  // file is left, the dialog stays open and nothing else runs.
  void missingOutputFolder() {
    TfrmHaupt& w = Create();
    w.AddImages({Image("a.jpg"), Image("b.jpg")}, true);
    FXMP->CheckBox1->setChecked(true);
    FXMP->RadioButton2->setChecked(true);
    FXMP->Edit1->setText(Path("fehlt"));
    bool progressHidden = false, cursorRestored = false, windowBack = false;
    FDialogs.OnException = [&](const QString&) {
      progressHidden = !w.frmFortschritt()->isVisible();
      cursorRestored = !QApplication::overrideCursor();
      windowBack = !w.Running() && w.ToolButton7->isEnabled();
    };
    RunFromToolButton();
    QCOMPARE(FDialogs.Exceptions.size(), 1);
    const QString message = FDialogs.Exceptions[0];
    QVERIFY2(message.startsWith("Datei \"" + Path("fehlt") + "/a.xmp\" kann nicht erstellt werden.") &&
                 message.endsWith(u'\n' + Path("a.jpg")),
             qPrintable(message));
    // The system's reason in German, whatever the C library's locale.
    QVERIFY2(message.contains(QStringLiteral("Datei oder Verzeichnis nicht gefunden")), qPrintable(message));
    QVERIFY(progressHidden && cursorRestored && windowBack);
    QCOMPARE(BoxTexts(FDialogs), QStringList());
    QCOMPARE(Marks(w), QList<bool>({true, true}));
    QCOMPARE(FilesIn(FFolders->Root()), QStringList({"a.jpg", "b.jpg"}));
    QVERIFY(!QFileInfo::exists(Path("fehlt")));
    QVERIFY(FXMP->isVisible());
    QVERIFY(FXMP->Button1->isEnabled());
  }

  // While the run lasts the main window allows what it allows during a
  // tagging run, and the dialog cannot be closed; "Abbrechen" in the
  // progress window stops before the next image, and the stopped run keeps
  // the list.
  void whileTheRunLasts() {
    TfrmHaupt& w = Create();
    w.show();
    w.AddImages({Image("a.jpg"), Image("b.jpg"), Image("c.jpg")}, true);
    FXMP->CheckBox1->setChecked(true);
    const QList<QAction*> locked = {w.ToolButton1, w.ToolButton3, w.Bildhinzufgen1, w.Ordnerhinzufgen1,
                                    w.ToolButton5, w.ToolButton7, w.Allesmarkieren1, w.AlleMarkierungenaufheben1,
                                    w.Markierungenumkehren1, w.Entfernen1,
                                    w.IPTCTagsderDateialsVorlageverwenden1, w.Programmbeenden1};
    QStringList during;
    connect(FXMP, &TfrmXMP::ImageStarting, this, [&](int position) {
      if (!w.Running()) during << "not running";
      for (QAction* a : locked)
        if (a->isEnabled()) during << a->text();
      if (w.SpeedButton2->isEnabled()) during << "field panel";
      if (!w.CheckListBox1->Model()->ChecksLocked()) during << "marks";
      if (w.CheckListBox1->AcceptFileDrops()) during << "drops";
      if (!w.frmFortschritt()->isVisible()) during << "progress hidden";
      if (w.frmFortschritt()->Label1->text() != QString::fromUtf8(TfrmXMP::ProgressMessage)) during << "text";
      if (!QApplication::overrideCursor()) during << "no wait cursor";
      if (w.close()) during << "closed";
      QTest::keyClick(FXMP, Qt::Key_Escape);
      FXMP->Button2->click();
      if (!FXMP->isVisible()) during << "dialog closed";
      if (FXMP->Button1->isEnabled()) during << "Erstellen";
      if (position == 1) w.frmFortschritt()->Button1->click();
    });
    RunFromToolButton();
    QCOMPARE(during, QStringList());
    QCOMPARE(BoxTexts(FDialogs), QStringList({"Abgebrochen: Es wurde 1 von 3 XMP-Sidecar-Dateien erstellt."}));
    QCOMPARE(Marks(w), QList<bool>({false, true, true}));
    QCOMPARE(FilesIn(FFolders->Root()), QStringList({"a.jpg", "a.xmp", "b.jpg", "c.jpg"}));
    QVERIFY(w.isVisible());
    for (QAction* a : locked) QVERIFY2(a->isEnabled(), qPrintable(a->text()));
    QVERIFY(!w.CheckListBox1->Model()->ChecksLocked());
    QVERIFY(!FXMP->isVisible());
  }
};

QTEST_MAIN(XmpsidecarTest)
#include "XmpsidecarTest.moc"
