// The main window: start and end of the run, the data files, the image list
// commands with the status line, folder search, drops, exit and help.
#include <fstream>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QMenuBar>
#include <QCoreApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <unistd.h>

#include <map>
#include <memory>

#include "FakeDialogs.h"
#include "HauptQueries.h"
#include "TestFolders.h"
#include "app/Controls.h"
#include "app/ImageList.h"
#include "app/Haupt.h"
#include "app/Help.h"

using namespace kelvane;

Q_DECLARE_METATYPE(kelvane::TModalResult)

namespace {

// "Zu bearbeitende Dateien: 3 von 5": the marked entries and the total; for
// an empty list the 0 alone.
QString Status(int marked, int total = 0) {
  const QString prefix = QStringLiteral("Zu bearbeitende Dateien: %1").arg(marked);
  return total == 0 ? prefix : prefix + QStringLiteral(" von %1").arg(total);
}

}  // namespace

class HauptTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TTestFolders> FFolders;
  TFakeDialogs FDialogs;

  std::unique_ptr<TfrmHaupt> Create() { return std::make_unique<TfrmHaupt>(FDialogs); }
  QString Touch(const QString& relative) {
    const QString path = FFolders->Root() + u'/' + relative;
    TTestFolders::Write(path, "x");
    return path;
  }

private slots:
  void init() {
    FFolders.reset();
    FFolders = std::make_unique<TTestFolders>();
    FDialogs = TFakeDialogs();
  }
  void cleanup() { FFolders.reset(); }

  void firstStartCreatesDataFolderAndShowsDefaults() {
    QVERIFY(!QFileInfo::exists(FFolders->Config()));
    auto w = Create();
    QVERIFY(QFileInfo(FFolders->Config() + QStringLiteral("/Tarnwick")).isDir());
    QVERIFY(QFileInfo(FFolders->DataDir()).isDir());
    QCOMPARE(w->windowTitle(), QStringLiteral("Kelvane v1.0.2.0"));
    QCOMPARE(ComboItems(*w->ComboBox1),
             QStringList({QString(), QStringLiteral("©"), QStringLiteral("(c)"), QStringLiteral("copyright"),
                          QStringLiteral("(c)opyright")}));
    QCOMPARE(w->ComboBox1->currentText(), QString());
    QCOMPARE(w->StatusText(), Status(0));
    QCOMPARE(w->GetPickerDate(), static_cast<zelk::TDateTime>(QDate(1899, 12, 30).daysTo(QDate::currentDate())));
    QCOMPARE(w->GetPickerDate(), zelk::Date());
    QCOMPARE(w->PageControl1->currentWidget(), w->TabSheet1);
    QVERIFY(w->RadioButton1->isChecked());
    QVERIFY(!w->HandOffMode());
    QVERIFY(w->ToolButton1->isEnabled() && w->Bildhinzufgen1->isEnabled());
    QCOMPARE(w->HelpFile, HelpFileName());
    QVERIFY(w->HelpFile.endsWith(QStringLiteral("/share/kelvane/help/kelvane.chm")));
    QVERIFY(FDialogs.Boxes.isEmpty());
    QVERIFY(FDialogs.Exceptions.isEmpty());
    QVERIFY(!QFileInfo::exists(FFolders->DataDir() + QStringLiteral("/Kelvane.ini")));  // only "Ok" writes it
  }

  void menusToolBarAndContextMenuHaveTheirTextsAndKeys() {
    auto w = Create();
    QCOMPARE(w->Bildhinzufgen1->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(w->Ordnerhinzufgen1->shortcut(), QKeySequence(Qt::Key_F6));
    QCOMPARE(w->Programmbeenden1->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
    QCOMPARE(w->Hilfe2->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(w->ToolButton7->toolTip(), QStringLiteral("XMP-Datei aus erzeugen"));
    QStringList popup;
    for (QAction* a : w->PopupMenu1->actions()) popup << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(popup, QStringList({QStringLiteral("IPTC-Tags der Datei als Vorlage verwenden"), QStringLiteral("-"),
                                 QStringLiteral("Alles markieren"), QStringLiteral("Alle Markierungen aufheben"),
                                 QStringLiteral("Markierungen umkehren"), QStringLiteral("-"),
                                 QStringLiteral("Auswahl komplett entfernen")}));
  }

  // The commands on pictures in the menu "Bilder", with their keys; the
  // write command says what it does on its tool button.
  void menuBilderHoldsThePictureCommands() {
    auto w = Create();
    QStringList menus;
    for (QAction* a : w->menuBar()->actions()) menus << a->text();
    QCOMPARE(menus, QStringList({"&Datei", "&Bilder", "&Ansicht", "&Optionen", "&Hilfe"}));
    QStringList bilder;
    for (QAction* a : w->Bilder1->actions())
      bilder << (a->isSeparator() ? QStringLiteral("-") : a->text() + u'|' + a->shortcut().toString());
    QCOMPARE(bilder, QStringList({"Bild hinzufügen|F5", "Ordner hinzufügen|F6", "-",
                                  "IPTC-Tags der Datei als Vorlage verwenden|Ctrl+T", "-", "Vorschau ...|Ctrl+Shift+Return",
                                  "IPTC schreiben|Ctrl+Return", "XMP-Datei aus erzeugen|Ctrl+Shift+X", "-",
                                  "Alles markieren|", "Alle Markierungen aufheben|", "Markierungen umkehren|", "-",
                                  "Auswahl komplett entfernen|"}));
    QStringList ansicht;
    for (QAction* a : w->Ansicht1->actions()) ansicht << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(ansicht, QStringList({"Liste", "Miniaturen", "-", "Bilddaten"}));
    QCOMPARE(w->ToolButton5->toolTip(), QStringLiteral("IPTC-Tag bei ausgewählten Bildern setzen"));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* bar = w->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(w->ToolButton5));
    QVERIFY(button);
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QCOMPARE(button->text(), QStringLiteral("IPTC schreiben"));
    QVERIFY(button->width() > button->fontMetrics().horizontalAdvance(button->text()));
  }

  // Ctrl+Return starts the write from any field of the form.
  void ctrlReturnWritesFromAnyField() {
    auto w = Create();
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->AddImages({"/a/eins.jpg"}, true);
    for (QWidget* field : std::initializer_list<QWidget*>{w->Memo3, w->Memo1, w->Edit4, w->vleBylines}) {
      field->setFocus();
      FDialogs.Boxes.clear();
      QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
      QVERIFY(!FDialogs.Boxes.isEmpty());
      QCOMPARE(FDialogs.Boxes.first().Text, QString::fromUtf8(TfrmHaupt::ConfirmTaggingMessage));  // answered No
    }
    QCOMPARE(w->Memo3->toPlainText(), QString());  // no line break typed
  }

  // The file dialogs open where the pictures were taken from last: at first
  // the home folder, then the folder of the files, the folder or the
  // picture chosen, also after a restart; a folder that is gone gives way
  // to the nearest one above it that is still there.
  void dialogsOpenWhereThePicturesAre() {
    const QString shoot = FFolders->Root() + QStringLiteral("/Bilder/Hafenfest");
    const QString picture = Touch("Bilder/Hafenfest/a.jpg");
    Touch("Bilder/Ausgabe/x.txt");
    {
      auto w = Create();
      FDialogs.OpenFileNamesAnswers = {{picture}};
      w->ToolButton1->trigger();
      FDialogs.BrowseFolderAnswers = {FFolders->Root() + QStringLiteral("/Bilder/Ausgabe")};
      w->SpeedButton1->click();
      FDialogs.OpenPictureAnswers = {picture};
      w->SpeedButton2->click();
      w->ToolButton3->trigger();  // cancelled: nothing to remember
      QCOMPARE(FDialogs.StartFolders, QStringList({QDir::homePath(), shoot, FFolders->Root() + "/Bilder/Ausgabe", shoot}));
      QVERIFY(TTestFolders::Read(FFolders->DataDir() + "/Kelvane.ini").contains("LetzterOrdner=" + shoot.toUtf8()));
      // A folder name the settings file cannot hold on its line is not kept.
      w->RememberFolder(FFolders->Root() + QStringLiteral("/zwei\nZeilen"));
      QCOMPARE(w->StartFolder(), shoot);
    }
    FDialogs.StartFolders.clear();
    auto w = Create();
    QCOMPARE(w->StartFolder(), shoot);
    QDir(shoot).removeRecursively();
    QCOMPARE(w->StartFolder(), FFolders->Root() + QStringLiteral("/Bilder"));
    w->ToolButton3->trigger();
    QCOMPARE(FDialogs.StartFolders, QStringList({FFolders->Root() + QStringLiteral("/Bilder")}));
  }

  // The keyword and contact fields take most of the height a larger window
  // gives.
  void keywordAndContactFieldsGrowWithTheWindow() {
    auto w = Create();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const int lines = w->Memo1->height() / w->Memo1->fontMetrics().lineSpacing();
    QVERIFY2(lines >= 5, qPrintable(QString::number(lines)));
    const int keywords = w->Memo1->height(), contacts = w->Memo2->height(), caption = w->Memo3->height();
    w->resize(1016, 738 + 300);
    QTRY_VERIFY(w->Memo1->height() >= keywords + 100);
    QVERIFY(w->Memo2->height() >= contacts + 100);
    QVERIFY(w->Memo1->height() - keywords >= w->Memo3->height() - caption);
  }

  // Typing stops at each field's limit; a longer text the program sets is
  // shown in full and cannot grow.
  void fieldLimits_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("limit");
    QTest::newRow("ComboBox1") << "ComboBox1" << 128;
    QTest::newRow("Edit2") << "Edit2" << 256;
    QTest::newRow("Edit3") << "Edit3" << 64;
    QTest::newRow("Edit4") << "Edit4" << 32;
    QTest::newRow("Edit5") << "Edit5" << 64;
    QTest::newRow("Edit6") << "Edit6" << 64;
    QTest::newRow("Edit7") << "Edit7" << 32;
    QTest::newRow("Edit8") << "Edit8" << 32;
  }
  void fieldLimits() {
    QFETCH(QString, field);
    QFETCH(int, limit);
    auto w = Create();
    const std::map<QString, TLimitedEdit*> edits = {
        {"ComboBox1", w->ComboBox1->Edit()}, {"Edit2", w->Edit2}, {"Edit3", w->Edit3}, {"Edit4", w->Edit4},
        {"Edit5", w->Edit5}, {"Edit6", w->Edit6}, {"Edit7", w->Edit7}, {"Edit8", w->Edit8}};
    TLimitedEdit* edit = edits.at(field);
    edit->setText(QString(limit - 2, u'a'));
    edit->setCursorPosition(limit - 2);
    QTest::keyClicks(edit, QStringLiteral("bcdef"));
    QCOMPARE(edit->text(), QString(limit - 2, u'a') + QStringLiteral("bc"));

    const QString longText(limit + 10, u'x');
    edit->setText(longText);
    QCOMPARE(edit->text(), longText);
    edit->setCursorPosition(0);
    QTest::keyClicks(edit, QStringLiteral("y"));
    QCOMPARE(edit->text(), longText);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QStringLiteral("y"));
    QCOMPARE(edit->text().size(), limit + 9);
  }

  void memoLimitAndLines() {
    auto w = Create();
    for (TMemo* memo : {w->Memo1, w->Memo2, w->Memo3}) {
      memo->setPlainText(QString(1997, u'a'));
      memo->moveCursor(QTextCursor::End);
      QTest::keyClick(memo, Qt::Key_Return);
      QTest::keyClicks(memo, QStringLiteral("bcdef"));
      QCOMPARE(memo->toPlainText(), QString(1997, u'a') + QStringLiteral("\nbc"));
      memo->setPlainText(QString(2100, u'z'));  // the program's own texts are kept in full
      QCOMPARE(memo->toPlainText().size(), 2100);
    }
    w->Memo1->setPlainText(QStringLiteral("Berg\n\nSee\n"));
    QCOMPARE(TfrmHaupt::GetMemoLines(*w->Memo1), QStringList({"Berg", "", "See"}));
    w->Memo1->clear();
    QCOMPARE(TfrmHaupt::GetMemoLines(*w->Memo1), QStringList());
    TfrmHaupt::SetMemoLines(*w->Memo2, {"a", "", "b, c"});
    QCOMPARE(w->Memo2->toPlainText(), QStringLiteral("a\n\nb, c"));
    QCOMPARE(TfrmHaupt::GetMemoLines(*w->Memo2), QStringList({"a", "", "b, c"}));
  }

  void pickerDateAndNoDateState() {
    auto w = Create();
    const zelk::TDateTime date = zelk::EncodeDate(2021, 7, 4);
    w->SetPickerDate(date + 0.75);  // only the date part counts
    QCOMPARE(w->GetPickerDate(), date);
    QVERIFY(w->DateTimePicker1->DateEdit->isEnabled());
    w->SetPickerDate(0);
    QCOMPARE(w->GetPickerDate(), 0.0);
    QCOMPARE(w->DateTimePicker1->Date(), QDate::currentDate());
    QVERIFY(!w->DateTimePicker1->DateEdit->isEnabled());  // the no-date state shows
    w->DateTimePicker1->CheckBox->click();                 // and the user can leave it
    QCOMPARE(w->GetPickerDate(), zelk::Date());
  }

  void bylineGridRows() {
    auto w = Create();
    QCOMPARE(w->vleBylines->horizontalHeaderItem(0)->text(), QStringLiteral("Name"));
    QCOMPARE(w->vleBylines->horizontalHeaderItem(1)->text(), QStringLiteral("Title"));
    QCOMPARE(w->GetBylineValues(), QStringList());
    w->SetBylineValues({"Anna Berger=Fotografin", "Tom=", "x=y=z"});
    QCOMPARE(w->GetBylineValues(), QStringList({"Anna Berger=Fotografin", "Tom=", "x=y=z"}));
    QCOMPARE(w->vleBylines->rowCount(), 4);  // a blank row to type into

    // Typing into the blank row adds a pair and a new blank row.
    w->vleBylines->item(3, 0) ? w->vleBylines->item(3, 0)->setText("Neu")
                              : w->vleBylines->setItem(3, 0, new QTableWidgetItem("Neu"));
    QCOMPARE(w->vleBylines->rowCount(), 5);
    QCOMPARE(w->GetBylineValues().last(), QStringLiteral("Neu="));
    w->vleBylines->setCurrentCell(0, 0);
    QTest::keyClick(w->vleBylines, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(w->GetBylineValues(), QStringList({"Tom=", "x=y=z", "Neu="}));
    QTest::keyClick(w->vleBylines, Qt::Key_Insert);
    QCOMPARE(w->vleBylines->rowCount(), 5);
    QCOMPARE(w->GetBylineValues(), QStringList({"Tom=", "x=y=z", "Neu="}));  // blank rows do not count
  }

  void copyrightHistoryWrittenAndReadBack() {
    const QStringList items = {QString(), QStringLiteral("© %Y Anna Berger"), QStringLiteral("Foto: Jörg Weiß"),
                               QStringLiteral("(c)")};
    {
      auto w = Create();
      w->ComboBox1->clear();
      w->ComboBox1->addItems(items);
      w->WriteCopyrightFile();
    }
    const QString file = FFolders->DataDir() + QStringLiteral("/copyr.dat");
    QCOMPARE(TTestFolders::Read(file), QByteArray("\r\n© %Y Anna Berger\r\nFoto: Jörg Weiß\r\n(c)\r\n"));
    auto w = Create();
    QCOMPARE(ComboItems(*w->ComboBox1), items);
    QCOMPARE(w->ComboBox1->currentText(), QString());
  }

  void copyrightHistoryLineEnds() {
    TTestFolders::Write(FFolders->DataDir() + QStringLiteral("/copyr.dat"), QByteArray("\r\nA\nB\rC", 7));
    auto w = Create();
    QCOMPARE(ComboItems(*w->ComboBox1), QStringList({"", "A", "B", "C"}));
  }

  // An error in the start sequence is shown; the remaining steps are
  // skipped and the window opens all the same.
  void startErrorsAreShownAndSkipTheRest() {
    TTestFolders::Write(FFolders->HandOffFile(), "/a.jpg\r\n");
    QDir().mkpath(FFolders->DataDir() + QStringLiteral("/copyr.dat"));  // exists, cannot be read
    {
      auto w = Create();
      QCOMPARE(FDialogs.Exceptions.size(), 1);
      QVERIFY(FDialogs.Exceptions[0].contains(QStringLiteral("copyr.dat")));
      QCOMPARE(w->ImageCount(), 1);  // the hand-off list came before
      QCOMPARE(w->GetPickerDate(), zelk::Date());
    }
    FDialogs.Exceptions.clear();
    FFolders.reset();
    FFolders = std::make_unique<TTestFolders>();
    TTestFolders::Write(FFolders->Config(), "a file where the folder should be");
    TTestFolders::Write(FFolders->HandOffFile(), "/a.jpg\r\n");
    auto w = Create();
    QCOMPARE(FDialogs.Exceptions.size(), 1);
    QVERIFY(FDialogs.Exceptions[0].contains(QStringLiteral("kann nicht erstellt werden")));
    QCOMPARE(w->ImageCount(), 0);  // the hand-off list is not read any more
    QVERIFY(!w->HandOffMode());
    QCOMPARE(ComboItems(*w->ComboBox1).size(), 5);
    QCOMPARE(w->StatusText(), Status(0));
  }

  void handOffListFillsListAndDisablesAdding() {
    TTestFolders::Write(FFolders->HandOffFile(), "/bilder/a.jpg\r\n/bilder/ä b.jpg\n/bilder/c.JPG");
    {
      auto w = Create();
      QCOMPARE(Entries(*w), QStringList({"/bilder/a.jpg", "/bilder/ä b.jpg", "/bilder/c.JPG"}));
      QCOMPARE(Marks(*w), QList<bool>({false, false, false}));
      QCOMPARE(w->StatusText(), Status(0, 3));
      QVERIFY(w->HandOffMode());
      for (QAction* a : {w->Bildhinzufgen1, w->Ordnerhinzufgen1, w->ToolButton1, w->ToolButton3})
        QVERIFY(!a->isEnabled());
      QVERIFY(w->Allesmarkieren1->isEnabled() && w->ToolButton5->isEnabled());
      QVERIFY(!w->CheckListBox1->AcceptFileDrops());
      w->DropUrls({QUrl::fromLocalFile(Touch("neu.jpg"))});
      QCOMPARE(w->ImageCount(), 3);

      // Deleting the file does not end hand-off mode.
      QFile::remove(FFolders->HandOffFile());
      w->Entfernen1->trigger();
      QCOMPARE(w->ImageCount(), 0);
      QVERIFY(!w->ToolButton3->isEnabled());
      TTestFolders::Write(FFolders->HandOffFile(), "/x.jpg");
    }
    QVERIFY(!QFileInfo::exists(FFolders->HandOffFile()));  // gone when the window is destroyed
  }

  // A file listed already is not listed again (its mark stays as it is);
  // the new ones come marked.
  void addSingleImages() {
    auto w = Create();
    w->AddImages({"/a/eins.jpg"}, true);
    w->AddImages({"/a/zwei.jpg"}, false);
    FDialogs.OpenFileNamesAnswers = {{"/b/1.jpg", "/b/2.jpg", "/a/zwei.jpg", "/b/1.jpg"}};
    w->ToolButton1->trigger();
    // JPEG and raw files, the JPEG files alone as the second choice.
    QCOMPARE(FDialogs.Filters, QStringList({QString::fromStdString(PictureFilter(false))}));
    QVERIFY(FDialogs.Filters[0].startsWith("JPEG- und Rohdateien|*.jpg;*.jpeg;*.jpe;*.cr2;*.nef;"));
    QVERIFY(FDialogs.Filters[0].endsWith("|JPEG-Dateien (*.jpg *.jpeg *.jpe)|*.jpg;*.jpeg;*.jpe"));
    QCOMPARE(Entries(*w), QStringList({"/a/eins.jpg", "/a/zwei.jpg", "/b/1.jpg", "/b/2.jpg"}));
    QCOMPARE(Marks(*w), QList<bool>({true, false, true, true}));
    QCOMPARE(w->StatusText(), Status(3, 4));

    // Cancelled: nothing added, the status line is written all the same.
    w->StatusPanel->setText(QStringLiteral("?"));
    w->Bildhinzufgen1->trigger();
    QCOMPARE(w->ImageCount(), 4);
    QCOMPARE(w->StatusText(), Status(3, 4));
  }

  // Files are told apart by their resolved paths: another spelling of a
  // listed file's path, a link to it, or a path through a linked folder
  // names the same file; a hard link and a file of the same name elsewhere
  // are other files. Clearing the list forgets them all.
  void theSameFileIsListedOnce() {
    const QString file = Touch("serie/bild.jpg");
    const QString other = Touch("andere/bild.jpg");
    QFile::link(file, FFolders->Root() + QStringLiteral("/verweis.jpg"));
    QFile::link(FFolders->Root() + QStringLiteral("/serie"), FFolders->Root() + QStringLiteral("/ordnerverweis"));
    const QString hard = FFolders->Root() + QStringLiteral("/hart.jpg");
    QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(hard).constData()) == 0);
    auto w = Create();
    const QString root = FFolders->Root();
    w->AddImages({file, root + "/serie/./bild.jpg", root + "/andere/../serie/bild.jpg", root + "//serie/bild.jpg",
                  root + "/verweis.jpg", root + "/ordnerverweis/bild.jpg", other, hard, "/fehlt/x.jpg",
                  "/fehlt/../fehlt/x.jpg"},
                 true);
    QCOMPARE(Entries(*w), QStringList({file, other, hard, "/fehlt/x.jpg"}));
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(root + QStringLiteral("/serie"));
    w->AddImages({QStringLiteral("bild.jpg")}, true);  // relative to the working folder
    QDir::setCurrent(cwd);
    QCOMPARE(w->ImageCount(), 4);
    w->AddFolderImages(root + QStringLiteral("/ordnerverweis"), true);  // the folder search's paths too
    QCOMPARE(w->ImageCount(), 4);
    w->AddFolderImages(root, true);  // the link among the files the search finds
    QCOMPARE(w->ImageCount(), 4);
    w->ClearImages();
    w->AddImages({root + QStringLiteral("/verweis.jpg")}, true);
    QCOMPARE(Entries(*w), QStringList({root + QStringLiteral("/verweis.jpg")}));
  }

  // The status line counts the marked entries, whatever changes the marks:
  // the mark commands, a click on a check box, a run.
  void markCommandsUpdateTheCount() {
    auto w = Create();
    w->AddImages({"/1.jpg", "/2.jpg", "/3.jpg"}, true);
    QCOMPARE(w->StatusText(), Status(3, 3));
    w->SetMarked(1, false);
    QCOMPARE(w->StatusText(), Status(2, 3));
    QSignalSpy changed(w->CheckListBox1->Model(), &QAbstractItemModel::dataChanged);

    w->Markierungenumkehren1->trigger();
    QCOMPARE(Marks(*w), QList<bool>({false, true, false}));
    QCOMPARE(w->StatusText(), Status(1, 3));
    w->Markierungenumkehren1->trigger();
    QCOMPARE(Marks(*w), QList<bool>({true, false, true}));
    QCOMPARE(w->StatusText(), Status(2, 3));
    w->Allesmarkieren1->trigger();
    QCOMPARE(Marks(*w), QList<bool>({true, true, true}));
    QCOMPARE(w->StatusText(), Status(3, 3));
    w->AlleMarkierungenaufheben1->trigger();
    QCOMPARE(Marks(*w), QList<bool>({false, false, false}));
    QCOMPARE(w->StatusText(), Status(0, 3));
    QCOMPARE(changed.count(), 4);  // one notification per command, not per entry

    w->CheckListBox1->Model()->setData(w->CheckListBox1->Model()->index(2), Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(w->StatusText(), Status(1, 3));
    w->SetMarked(2, false);  // as a run unmarks what it wrote
    QCOMPARE(w->StatusText(), Status(0, 3));

    w->SetMarked(0, true);
    w->Entfernen1->trigger();
    QCOMPARE(w->ImageCount(), 0);
    QCOMPARE(w->StatusText(), Status(0));
  }

  void clicksMarkAndSelect() {
    auto w = Create();
    w->AddImages({"/1.jpg", "/2.jpg", "/3.jpg"}, false);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QListView* list = w->CheckListBox1;
    const QRect row1 = list->visualRect(list->model()->index(1, 0));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row1.left() + 100, row1.center().y()));
    QCOMPARE(w->LastClickedIndex, 1);
    QCOMPARE(Marks(*w), QList<bool>({false, false, false}));

    // The check box sits at the start of the row.
    const QRect row2 = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row2.left() + 10, row2.center().y()));
    QCOMPARE(Marks(*w), QList<bool>({false, false, true}));
    QCOMPARE(w->LastClickedIndex, 1);  // the check box toggles, the selection stays

    QTest::keyClick(list, Qt::Key_Space);  // toggles the selected entry
    QCOMPARE(Marks(*w), QList<bool>({false, true, true}));

    list->selectionModel()->clearSelection();
    QCOMPARE(w->LastClickedIndex, -1);
  }

  void folderTreeAddsJpgInAnyCase() {
    auto w = Create();
    Touch("tree/a.JPG");
    Touch("tree/b.jpeg");
    Touch("tree/sub/c.jpg");
    Touch("tree/d.NEF");
    Touch("tree/sub/e.cr3");
    Touch("tree/f.Jpe");
    Touch("tree/g.png");
    Touch("tree/d.xmp");
    FDialogs.BrowseFolderAnswers = {FFolders->Root() + QStringLiteral("/tree")};
    w->ToolButton3->trigger();
    QCOMPARE(FDialogs.BrowseTitles, QStringList({"Ordner auswählen ..."}));
    QStringList entries = Entries(*w);
    entries.sort();
    const QString tree = FFolders->Root() + "/tree/";
    // JPEG and raw files in any letter case; sidecars and other pictures not.
    QCOMPARE(entries, QStringList({tree + "a.JPG", tree + "b.jpeg", tree + "d.NEF", tree + "f.Jpe", tree + "sub/c.jpg",
                                   tree + "sub/e.cr3"}));
    QCOMPARE(Marks(*w), QList<bool>(6, true));
    QCOMPARE(w->StatusText(), Status(6, 6));
    QVERIFY(!QApplication::overrideCursor());  // the wait cursor is gone again

    // "Nur JPEG-Dateien": the JPEG files alone, from folders, drops and the open dialog's filter.
    TSettings jpegOnly = w->Settings();
    jpegOnly.NurJpeg = true;
    w->ApplySettings(jpegOnly);
    w->Entfernen1->trigger();
    FDialogs.BrowseFolderAnswers = {FFolders->Root() + QStringLiteral("/tree")};
    w->ToolButton3->trigger();
    entries = Entries(*w);
    entries.sort();
    QCOMPARE(entries, QStringList({tree + "a.JPG", tree + "b.jpeg", tree + "f.Jpe", tree + "sub/c.jpg"}));
    w->DropUrls({QUrl::fromLocalFile(tree + "d.NEF")});
    QCOMPARE(Entries(*w).size(), 4);
    FDialogs.OpenFileNamesAnswers = {{}};
    w->ToolButton1->trigger();
    QCOMPARE(FDialogs.Filters.last(), QString::fromStdString(PictureFilter(true)));

    // Cancelled or empty: nothing is added, the status line is rewritten.
    FDialogs.BrowseFolderAnswers = {FFolders->Root() + QStringLiteral("/tree/sub/leer")};
    w->StatusPanel->setText(QStringLiteral("?"));
    w->Ordnerhinzufgen1->trigger();
    QCOMPARE(w->StatusText(), Status(4, 4));
    w->StatusPanel->setText(QStringLiteral("?"));
    w->Ordnerhinzufgen1->trigger();
    QCOMPARE(w->StatusText(), Status(4, 4));
  }

  // A folder's pictures come in name order as people read names, whatever
  // order the file system keeps them in.
  void folderEntriesInNameOrder() {
    auto w = Create();
    for (const char* name : {"IMG_9.jpg", "IMG_10.jpg", "img_2.jpg"}) Touch(QStringLiteral("serie/") + name);
    w->AddFolderImages(FFolders->Root() + QStringLiteral("/serie"), true);
    const QString folder = FFolders->Root() + QStringLiteral("/serie/");
    QCOMPARE(Entries(*w), QStringList({folder + "img_2.jpg", folder + "IMG_9.jpg", folder + "IMG_10.jpg"}));
  }

  // A hand-off list that is there but cannot be read is shown as the error
  // of a data file and left for the program that wrote it.
  void unreadableHandOffListIsShownAndKept() {
    if (::geteuid() == 0) QSKIP("root reads every file");
    TTestFolders::Write(FFolders->HandOffFile(), "/a.jpg\r\n");
    QFile::setPermissions(FFolders->HandOffFile(), QFileDevice::Permissions());
    {
      auto w = Create();
      QCOMPARE(FDialogs.Exceptions.size(), 1);
      QVERIFY(FDialogs.Exceptions[0].contains(QStringLiteral("lorvik.dat")));
      QCOMPARE(w->ImageCount(), 0);
    }
    QVERIFY(QFileInfo::exists(FFolders->HandOffFile()));
  }

  // A large tree goes into the list in a few batches, not entry by entry.
  void folderTreeFillsTheListInBatches() {
    auto w = Create();
    for (int i = 0; i < 2500; ++i) Touch(QStringLiteral("big/d%1/%2.jpg").arg(i % 25).arg(i));
    QSignalSpy inserted(w->CheckListBox1->Model(), &QAbstractItemModel::rowsInserted);
    w->AddFolderImages(FFolders->Root() + QStringLiteral("/big"), true);
    QCOMPARE(w->ImageCount(), 2500);
    QVERIFY2(inserted.count() <= 3, qPrintable(QString::number(inserted.count())));
  }

  void droppedFilesAndFoldersAreAdded() {
    auto w = Create();
    const QString a = Touch("drop/a.jpg");
    const QString png = Touch("drop/b.png");
    Touch("drop/folder/c.JPG");
    Touch("drop/folder/d.txt");
    const QString last = Touch("drop/e.Jpg");
    w->DropUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(png), QUrl(QStringLiteral("https://example.org/x.jpg")),
                 QUrl::fromLocalFile(FFolders->Root() + QStringLiteral("/drop/folder/")), QUrl::fromLocalFile(last)});
    QCOMPARE(Entries(*w), QStringList({a, FFolders->Root() + QStringLiteral("/drop/folder/c.JPG"), last}));
    QCOMPARE(Marks(*w), QList<bool>({true, true, true}));
    QCOMPARE(w->StatusText(), Status(3, 3));

    // Through the list view, as a file manager drops: Qt delivers the drop to
    // the widget that accepted the drag's entry.
    const QString f = Touch("drop/f.jpg");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(f)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->CheckListBox1->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->CheckListBox1->viewport(), &drop);
    QTRY_COMPARE(w->ImageCount(), 4);
    QCOMPARE(w->ImagePath(3), f);
  }

  void exitAsksUnlessBeendenIsSet_data() {
    QTest::addColumn<bool>("beenden");
    QTest::addColumn<TModalResult>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::newRow("no question") << true << TModalResult::mrNo << false << true;
    QTest::newRow("answer yes") << false << TModalResult::mrYes << true << true;
    QTest::newRow("answer no") << false << TModalResult::mrNo << true << false;
  }
  void exitAsksUnlessBeendenIsSet() {
    QFETCH(bool, beenden);
    QFETCH(TModalResult, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    TTestFolders::Write(FFolders->DataDir() + QStringLiteral("/Kelvane.ini"),
                        beenden ? "[Allgemein]\nBeenden=1\n" : "[Allgemein]\nBeenden=0\n");
    auto w = Create();
    w->show();
    FDialogs.YesNoAnswers = {answer};
    w->Programmbeenden1->trigger();
    QCOMPARE(FDialogs.Boxes.size(), asked ? 1 : 0);
    if (asked) {
      QCOMPARE(FDialogs.Boxes[0].Text, QStringLiteral("Wollen Sie das Programm wirklich beenden ?"));
      QCOMPARE(FDialogs.Boxes[0].Type, TMsgDlgType::mtConfirmation);
      QCOMPARE(FDialogs.Boxes[0].Buttons, TMsgDlgButtons::mbYesNo);
    }
    QCOMPARE(w->isVisible(), !closed);

    // Closing the window any other way does not ask.
    FDialogs.Boxes.clear();
    w->show();
    QVERIFY(w->close());
    QVERIFY(FDialogs.Boxes.isEmpty());
  }

  // F1 opens the CHM file where the desktop has a viewer for it, else the
  // start page of the HTML help in the browser; what cannot be shown is
  // named in an error box.
  void helpOpensChmOrHtmlPage_data() {
    QTest::addColumn<bool>("chm");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QStringList>("viewerTypes");
    QTest::addColumn<QList<bool>>("openResults");
    QTest::addColumn<QStringList>("opened");  // "chm", "html"
    QTest::addColumn<QString>("box");         // part of the error box's text, or empty
    const QStringList none, chmViewer{"application/x-chm"}, htmlHelpViewer{"application/vnd.ms-htmlhelp"};
    QTest::newRow("no CHM viewer: HTML page") << true << true << none << QList<bool>{true} << QStringList{"html"}
                                              << QString();
    QTest::newRow("CHM viewer") << true << true << chmViewer << QList<bool>{true} << QStringList{"chm"} << QString();
    QTest::newRow("CHM viewer by its other type")
        << true << true << htmlHelpViewer << QList<bool>{true} << QStringList{"chm"} << QString();
    QTest::newRow("CHM viewer does not start: HTML page")
        << true << true << chmViewer << QList<bool>{false, true} << QStringList{"chm", "html"} << QString();
    QTest::newRow("HTML help only") << false << true << chmViewer << QList<bool>{true} << QStringList{"html"}
                                    << QString();
    QTest::newRow("no browser") << true << true << none << QList<bool>{false} << QStringList{"html"}
                                << "kein Programm zum Anzeigen von HTML-Seiten";
    QTest::newRow("CHM only, no viewer") << true << false << none << QList<bool>{} << QStringList{}
                                         << "kein Programm zum Anzeigen von CHM-Dateien";
    QTest::newRow("no help installed") << false << false << chmViewer << QList<bool>{} << QStringList{}
                                       << "nicht gefunden";
  }
  void helpOpensChmOrHtmlPage() {
    QFETCH(bool, chm);
    QFETCH(bool, html);
    QFETCH(QStringList, viewerTypes);
    QFETCH(QList<bool>, openResults);
    QFETCH(QStringList, opened);
    QFETCH(QString, box);
    auto w = Create();
    w->HelpFile = FFolders->Root() + QStringLiteral("/help/kelvane.chm");
    const QString page = FFolders->Root() + QStringLiteral("/help/html/index.html");
    if (chm) Touch("help/kelvane.chm");
    if (html) Touch("help/html/index.html");
    FDialogs.ViewerTypes = viewerTypes;
    FDialogs.OpenDocumentAnswers = openResults;

    w->Hilfe2->trigger();
    QCOMPARE(w->HelpTopic, 100);
    QList<QUrl> urls;
    for (const QString& kind : opened) urls << QUrl::fromLocalFile(kind == "chm" ? w->HelpFile : page);
    QCOMPARE(FDialogs.OpenedDocuments, urls);
    QCOMPARE(FDialogs.Boxes.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) {
      QCOMPARE(FDialogs.Boxes[0].Type, TMsgDlgType::mtError);
      QVERIFY2(FDialogs.Boxes[0].Text.contains(box), qPrintable(FDialogs.Boxes[0].Text));
      QVERIFY(FDialogs.Boxes[0].Text.contains(html ? page : w->HelpFile));
    }
  }

  // Files and folders from the command line ("Öffnen mit"): in the order
  // given, marked, folders searched for *.jpg, relative paths made absolute;
  // what does not exist is named once.
  void commandLineFilesFillTheList() {
    const QString first = Touch("shoot/z.jpg");
    Touch("shoot/folder/1.jpg");
    Touch("shoot/folder/sub/2.JPG");
    Touch("shoot/folder/notes.txt");
    const QString jpeg = Touch("shoot/b.jpeg");  // named on purpose: the folder is not searched for it
    const QString viaUrl = Touch("shoot/ä c.jpg");
    // A name in Latin-1, as old archives hold them: its bytes are its name.
    const std::string latin1 = FFolders->Root().toStdString() + "/shoot/caf\xE9.jpg";
    std::ofstream(latin1) << "x";
    // Qt cannot name it to remove it with the test folder.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removeLatin1(
        &latin1, [](const std::string* path) { std::remove(path->c_str()); });
    auto w = Create();
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(FFolders->Root() + QStringLiteral("/shoot"));
    w->OpenFiles({first.toStdString(), "folder/", "./b.jpeg", "fehlt.jpg",
                  QUrl::fromLocalFile(viaUrl).toString().toStdString(), first.toStdString(), "caf\xE9.jpg",
                  "file://" + QByteArray::fromStdString(latin1).toPercentEncoding("/").toStdString()});
    QDir::setCurrent(cwd);

    // Each file once, the second naming of a file left out.
    const QStringList entries = Entries(*w);
    QCOMPARE(entries.size(), 6);
    QCOMPARE(entries[0], first);
    QStringList folder = entries.mid(1, 2);
    folder.sort();
    QCOMPARE(folder, QStringList({FFolders->Root() + "/shoot/folder/1.jpg", FFolders->Root() + "/shoot/folder/sub/2.JPG"}));
    QCOMPARE(entries.mid(3, 2), QStringList({jpeg, viaUrl}));
    QCOMPARE(w->ImageFileName(5), latin1);
    QCOMPARE(Marks(*w), QList<bool>(6, true));
    QCOMPARE(w->StatusText(), Status(6, 6));
    QCOMPARE(FDialogs.Boxes.size(), 1);
    QCOMPARE(FDialogs.Boxes[0].Type, TMsgDlgType::mtError);
    QVERIFY(FDialogs.Boxes[0].Text.endsWith(QStringLiteral("\nfehlt.jpg")));

    FDialogs.Boxes.clear();
    w->OpenFiles({});  // started without files: nothing happens
    QCOMPARE(w->ImageCount(), 6);
    QVERIFY(FDialogs.Boxes.isEmpty());
  }

  // A hand-off list keeps its rules: the list holds what was handed over.
  void commandLineFilesAreRefusedInHandOffMode() {
    TTestFolders::Write(FFolders->HandOffFile(), "/bilder/a.jpg\n");
    auto w = Create();
    w->OpenFiles({Touch("neu.jpg").toStdString()});
    QCOMPARE(Entries(*w), QStringList({"/bilder/a.jpg"}));
    QCOMPARE(Marks(*w), QList<bool>({false}));
    QCOMPARE(FDialogs.Boxes.size(), 1);
    QCOMPARE(FDialogs.Boxes[0].Type, TMsgDlgType::mtInformation);
  }

  void outputFolderButtonTakesTheTrimmedChoice() {
    auto w = Create();
    FDialogs.BrowseFolderAnswers = {QStringLiteral("/srv/Ausgabe ")};
    w->SpeedButton1->click();
    QCOMPARE(w->Edit1->text(), QStringLiteral("/srv/Ausgabe"));
    w->SpeedButton1->click();  // cancelled: unchanged
    QCOMPARE(w->Edit1->text(), QStringLiteral("/srv/Ausgabe"));
  }
};

QTEST_MAIN(HauptTest)
#include "HauptTest.moc"
