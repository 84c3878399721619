// The main window's tagging run and template commands on small JPEG files:
// the order of questions, messages and closing steps, the field set in the
// images, the copyright history, failures, what the window allows while a
// run lasts, and the field set filled from a tagged image.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "FakeDialogs.h"
#include "HauptQueries.h"
#include "TestFolders.h"
#include "app/Controls.h"
#include "app/Fortschritt.h"
#include "app/Haupt.h"
#include "app/ImageList.h"
#include "app/Vorschau.h"
#include "core/TagRun.h"
#include "exif/iptc/IPTC.h"
#include "tests/Corpus.h"
#include "tests/core/ExifDateFixtures.h"
#include "tests/core/TagTestData.h"

using namespace kelvane;
using kelvane_test::Describe;
using zelk::TIPTCData;

Q_DECLARE_METATYPE(kelvane::TModalResult)

namespace {

// The closing box: "Es wurden 2 Dateien bearbeitet." ("Es wurde 1 Datei
// bearbeitet."), with what became of the images when some failed or were
// skipped: "...bearbeitet: 1 geschrieben, 1 fehlgeschlagen."
QString Information(int n, const QString& outcome = {}) {
  const QString done = n == 1 ? QStringLiteral("Es wurde 1 Datei bearbeitet") : QStringLiteral("Es wurden %1 Dateien bearbeitet").arg(n);
  return done + (outcome.isEmpty() ? QString() : QStringLiteral(": ") + outcome) + u'.';
}

QStringList BoxTexts(const TFakeDialogs& dialogs) {
  QStringList out;
  for (const auto& box : dialogs.Boxes) out << box.Text;
  return out;
}

// The date field's value as the engine stores it (CCYYMMDD).
std::string Ccyymmdd(const QDate& date) { return date.toString(QStringLiteral("yyyyMMdd")).toStdString(); }

// The record version a write puts first into an application record that
// has none, then rest.
std::string V(const std::string& rest) { return std::string("2:0=\0\4", 6) + " " + rest; }

std::string Iptc(const QString& file) {
  TIPTCData data;
  data.LoadFromJPEG(file.toStdString());
  return Describe(data);
}

}  // namespace

class TaggingTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TTestFolders> FFolders;
  TFakeDialogs FDialogs;

  std::unique_ptr<TfrmHaupt> Create() {
    auto w = std::make_unique<TfrmHaupt>(FDialogs);
    w->SetWindows(new TfrmFortschritt(w.get()), nullptr, nullptr);
    return w;
  }
  QString Path(const QString& relative) const { return FFolders->Root() + u'/' + relative; }
  // A small JPEG, with IPTC data when fill sets any.
  QString Image(const QString& relative, const std::function<void(TIPTCData&)>& fill = {}) {
    const QString path = Path(relative);
    TTestFolders::Write(path, QByteArray::fromStdString(kelvane_test::MinimalJpeg()));
    if (fill) {
      TIPTCData data;
      fill(data);
      data.SaveToJPEG(path.toStdString());
    }
    return path;
  }
  // Runs the tagging command, answering Yes (or the given answers).
  void Run(TfrmHaupt& w, QList<TModalResult> answers = {TModalResult::mrYes}) {
    FDialogs.YesNoAnswers = answers;
    w.ToolButton5->trigger();
  }
  void FillEveryField(TfrmHaupt& w) {
    w.SetBylineValues({"Anna=Fotografin"});
    w.ComboBox1->setEditText("(c) Anna");
    for (TLimitedEdit* edit : {w.Edit2, w.Edit3, w.Edit4, w.Edit5, w.Edit6, w.Edit7, w.Edit8}) edit->setText("x");
    for (TMemo* memo : {w.Memo1, w.Memo2, w.Memo3}) memo->setPlainText("y");
    w.SetPickerDate(zelk::EncodeDate(2001, 2, 3));
  }

private slots:
  void init() {
    FFolders.reset();
    FFolders = std::make_unique<TTestFolders>();
    FDialogs = TFakeDialogs();
  }
  void cleanup() { FFolders.reset(); }

  void emptyListStopsAtOnce() {
    auto w = Create();
    Run(*w);
    QCOMPARE(FDialogs.Boxes.size(), 1);
    QCOMPARE(FDialogs.Boxes[0].Text, QStringLiteral("Bitte wählen Sie zuerst eine Datei aus !"));
    QCOMPARE(FDialogs.Boxes[0].Type, TMsgDlgType::mtError);
    QCOMPARE(FDialogs.Boxes[0].Buttons, TMsgDlgButtons::mbOK);
    QVERIFY(!QFileInfo::exists(FFolders->DataDir() + "/copyr.dat"));  // no closing steps
  }

  // No: nothing is written, the closing steps run with the count 0. The
  // hand-off list goes, hand-off mode stays.
  void answerNoRunsOnlyTheClosingSteps() {
    const QString a = Image("a.jpg");
    TTestFolders::Write(FFolders->HandOffFile(), a.toUtf8() + "\r\n" + a.toUtf8() + "\r\n");
    auto w = Create();
    QVERIFY(w->HandOffMode());
    w->Allesmarkieren1->trigger();
    w->CheckBox1->setChecked(true);
    w->ComboBox1->setEditText(QStringLiteral(" Neu %Y "));
    const QByteArray before = TTestFolders::Read(a);

    Run(*w, {TModalResult::mrNo});
    QCOMPARE(BoxTexts(FDialogs), QStringList({"Wollen Sie wirklich die IPTC-Tags bei den Dateien setzen ?",
                                              Information(0)}));
    QCOMPARE(FDialogs.Boxes[0].Type, TMsgDlgType::mtConfirmation);
    QCOMPARE(FDialogs.Boxes[0].Buttons, TMsgDlgButtons::mbYesNo);
    QCOMPARE(FDialogs.Boxes[1].Type, TMsgDlgType::mtInformation);
    QCOMPARE(TTestFolders::Read(a), before);
    QCOMPARE(w->ImageCount(), 0);
    QCOMPARE(w->StatusText(), QStringLiteral("Zu bearbeitende Dateien: 0"));
    QVERIFY(!QFileInfo::exists(FFolders->HandOffFile()));
    QVERIFY(!w->ToolButton1->isEnabled() && !w->Ordnerhinzufgen1->isEnabled());
    QVERIFY(w->ToolButton5->isEnabled());
    QCOMPARE(w->ComboBox1->currentText(), QStringLiteral("Neu %Y"));  // as typed, placeholder and all
    QCOMPARE(TTestFolders::Read(FFolders->DataDir() + "/copyr.dat"),
             QByteArray("\r\n©\r\n(c)\r\ncopyright\r\n(c)opyright\r\nNeu %Y\r\n"));
  }

  // The whole field set goes into every marked image in place, over what the
  // image held; unmarked entries are left alone.
  void wholeFieldSetInPlace() {
    const auto old = [](TIPTCData& d) {
      d.SetObjectName("Objekt");
      d.SetCity("Alt");
      d.SetKeywords({"alt1", "alt2", "alt3"});
    };
    const QString a = Image("a.jpg", old), b = Image("b.jpg"), c = Image("c.jpg", old);
    auto w = Create();
    w->AddImages({a, b}, true);
    w->AddImages({c}, false);
    w->SetBylineValues({"Jörg Weiß=Fotograf", "Ben="});
    w->ComboBox1->setEditText(QStringLiteral("  © Jörg Weiß "));
    w->Edit4->setText(QStringLiteral(" Köln "));
    w->Edit5->setText(QStringLiteral("Deutschland"));
    w->Edit3->setText(QStringLiteral("NRW"));
    w->Edit6->setText(QStringLiteral("Altstadt"));
    w->SetPickerDate(zelk::EncodeDate(2011, 5, 4));
    w->Edit7->setText(QStringLiteral("Agentur"));
    w->Edit8->setText(QStringLiteral("Foto: J. Weiß"));
    w->Memo1->setPlainText(QStringLiteral("Dom\nRhein"));
    w->Memo2->setPlainText(QStringLiteral("Tel 1\nmail@example.org"));
    w->Edit2->setText(QStringLiteral("Straße am Dom"));
    w->Memo3->setPlainText(QStringLiteral("\n  Erste Zeile\nZweite Zeile  \n"));

    Run(*w);
    QCOMPARE(BoxTexts(FDialogs), QStringList({"Wollen Sie wirklich die IPTC-Tags bei den Dateien setzen ?",
                                              Information(2)}));
    QVERIFY(FDialogs.Exceptions.isEmpty());
    const std::string fields =
        "2:25=Dom 2:25=Rhein 2:55=20110504 2:80=Jörg Weiß 2:85=Fotograf 2:80=Ben 2:90=Köln 2:92=Altstadt "
        "2:95=NRW 2:101=Deutschland 2:105=Straße am Dom 2:110=Foto: J. Weiß 2:115=Agentur 2:116=© Jörg Weiß "
        "2:118=Tel 1 2:118=mail@example.org 2:120=Erste Zeile\nZweite Zeile";
    QCOMPARE(Iptc(a), "1:90=\x1B%G " + V("2:5=Objekt " + fields));
    QCOMPARE(Iptc(b), "1:90=\x1B%G " + V(fields));
    QCOMPARE(Iptc(c), std::string("2:5=Objekt 2:25=alt1 2:25=alt2 2:25=alt3 2:90=Alt"));
    QCOMPARE(Marks(*w), QList<bool>({false, false, false}));
    QCOMPARE(w->ImageCount(), 3);  // CheckBox1 is not marked
    QVERIFY(w->CheckBox2->isEnabled() && !w->CheckBox2->isChecked());  // the date option is off at start
    QVERIFY(!w->frmFortschritt()->isVisible());
    QCOMPARE(w->frmFortschritt()->Label1->text(), QStringLiteral("IPTC-Tags werden in Dateien gesetzt. Bitte warten ..."));
    QCOMPARE(w->frmFortschritt()->AdvCircularProgress1->Position(), 2);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(w->ComboBox1->currentText(), QStringLiteral("© Jörg Weiß"));
    QCOMPARE(ComboItems(*w->ComboBox1).last(), QStringLiteral("© Jörg Weiß"));
  }

  // Keyword lines are taken as they are, one keyword per line.
  void keywordLines_data() {
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two lines") << "Berg\nSee" << "2:25=Berg 2:25=See";
    QTest::newRow("one line with a comma, after the question") << "Berg, See" << "2:25=Berg, See";
    QTest::newRow("empty line kept, last break ignored") << "Berg\n\nSee\n" << "2:25=Berg 2:25= 2:25=See";
    QTest::newRow("not trimmed") << " Berg " << "2:25= Berg ";
    QTest::newRow("empty") << "" << "";
  }
  void keywordLines() {
    QFETCH(QString, memo);
    QFETCH(QString, expected);
    const QString a = Image("a.jpg", [](TIPTCData& d) { d.SetKeywords({"alt"}); });
    auto w = Create();
    w->AddImages({a}, true);
    w->SetPickerDate(0);
    w->Memo1->setPlainText(memo);
    Run(*w, {TModalResult::mrYes, TModalResult::mrYes});
    QCOMPARE(QString::fromStdString(Iptc(a)), expected.isEmpty() ? expected : QString::fromStdString(V(expected.toStdString())));
    QCOMPARE(BoxTexts(FDialogs).contains(QStringLiteral("Die Zeile \"Berg, See\" enthält ein Komma und wird als ein "
                                                        "Schlagwort geschrieben. Fortfahren ?")),
             memo.contains(u','));
  }

  // Empty fields remove their items; datasets the field set does not name
  // stay. The date field gives the date created, or removes it in its
  // no-date state.
  void emptyFieldsClearEveryItem_data() {
    QTest::addColumn<bool>("dateSet");
    QTest::newRow("date set") << true;
    QTest::newRow("no date") << false;
  }
  void emptyFieldsClearEveryItem() {
    QFETCH(bool, dateSet);
    const QString a = Image("a.jpg", [](TIPTCData& d) {
      d.Sections(1).SetStringValue(90, "\x1B%G");
      d.SetObjectName("Objekt");
      d.SetSpecialInstructions("Anweisung");
      d.SetBylines({"A"});
      d.SetBylineTitles({"T"});
      d.SetCopyrightNotice("(c)");
      d.SetCity("C");
      d.SetCountryName("L");
      d.SetProvinceOrState("P");
      d.SetSubLocation("S");
      d.SetDateCreated(zelk::EncodeDate(2000, 1, 1));
      d.SetSource("Q");
      d.SetCredit("K");
      d.SetKeywords({"k1", "k2"});
      d.SetContacts({"c1"});
      d.SetHeadline("H");
      d.SetCaptionOrAbstract("Text");
    });
    auto w = Create();
    w->AddImages({a}, true);
    if (!dateSet) w->SetPickerDate(0);
    Run(*w);
    const std::string date = dateSet ? " 2:55=" + Ccyymmdd(QDate::currentDate()) : "";
    QCOMPARE(Iptc(a), "1:90=\x1B%G " + V("2:5=Objekt 2:40=Anweisung" + date));
    // The emptied fields leave room in the old segment: the file is changed
    // where it lies, which the closing box counts.
    QCOMPARE(FDialogs.Boxes.last().Text, QStringLiteral("Es wurde 1 Datei bearbeitet (1 davon nur im Dateikopf)."));
  }

  // The copyright text is trimmed and joins the history unless the history
  // holds it already, letter case aside.
  void copyrightHistory_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("added");
    QTest::newRow("sign between blanks") << "  ©  " << "©" << "";
    QTest::newRow("capitals") << "COPYRIGHT" << "COPYRIGHT" << "";
    QTest::newRow("mixed case") << "(C)Opyright" << "(C)Opyright" << "";
    QTest::newRow("empty") << "   " << "" << "";
    QTest::newRow("new text") << "\t© Anna Berg " << "© Anna Berg" << "© Anna Berg";
  }
  void copyrightHistory() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, added);
    auto w = Create();
    w->AddImages({Path("fehlt.jpg")}, true);
    w->ComboBox1->setEditText(typed);
    Run(*w, {TModalResult::mrNo});
    QStringList items = TfrmHaupt::DefaultCopyrightItems;
    if (!added.isEmpty()) items << added;
    QCOMPARE(ComboItems(*w->ComboBox1), items);
    QCOMPARE(w->ComboBox1->currentText(), shown);
    QCOMPARE(QString::fromUtf8(TTestFolders::Read(FFolders->DataDir() + "/copyr.dat")), items.join("\r\n") + "\r\n");
  }

  // "%Y" takes each picture's capture year, every occurrence, and the date
  // option its capture date; a picture without one takes the date field's.
  // The history keeps the text as typed, the closing box tells how many had
  // no capture date. "%y" is no placeholder.
  void yearAndDateFromExif() {
    if (!kelvane_test::ExiftoolInstalled()) QSKIP("exiftool is not installed");
    QVERIFY(kelvane_test::WriteDatedFixtures(FFolders->Root().toStdString()));
    auto w = Create();
    for (const auto& f : kelvane_test::DatedFixtures()) w->AddImages({Path(QString::fromStdString(f.Name))}, true);
    w->ComboBox1->setEditText(QStringLiteral(" © %Y/%Y %y Studio "));
    QVERIFY(w->CheckBox2->isEnabled());
    w->CheckBox2->setChecked(true);
    w->SetPickerDate(zelk::EncodeDate(2001, 2, 3));
    Run(*w);
    const QStringList boxes = {"Wollen Sie wirklich die IPTC-Tags bei den Dateien setzen ?",
                               Information(5) + "\n1 Datei hatte kein Exif-Aufnahmedatum; dort galt das "
                                                    "angegebene Aufnahmedatum."};
    QCOMPARE(BoxTexts(FDialogs), boxes);
    for (const auto& f : kelvane_test::DatedFixtures()) {
      const std::string year = f.Year.empty() ? "2001" : f.Year;
      const std::string date = f.Date.empty() ? "2001:02:03" : f.Date;
      QCOMPARE(QString::fromStdString(kelvane_test::ExiftoolIptcDate(Path(QString::fromStdString(f.Name)).toStdString())),
               QString::fromStdString("© " + year + "/" + year + " %y Studio|" + date));
    }
    QCOMPARE(ComboItems(*w->ComboBox1), TfrmHaupt::DefaultCopyrightItems + QStringList{"© %Y/%Y %y Studio"});

    // Without the date option and with no date in the field, "%Y" of a
    // picture without capture date is the year of its own date created
    // (noexif.jpg holds 2001-02-03 from the run above), and the date created
    // goes as the field says; the next run, without any date in it, takes
    // the current year.
    FDialogs.Boxes.clear();
    w->CheckBox2->setChecked(false);
    w->SetPickerDate(0);
    w->Allesmarkieren1->trigger();
    Run(*w);
    QCOMPARE(QString::fromStdString(kelvane_test::ExiftoolIptcDate(Path("noexif.jpg").toStdString())),
             QStringLiteral("© 2001/2001 %y Studio|-"));
    QVERIFY2(BoxTexts(FDialogs).last().endsWith(
                 QStringLiteral("1 Datei hatte kein Exif-Aufnahmedatum; dort galt das eigene IPTC-Aufnahmedatum.")),
             qPrintable(BoxTexts(FDialogs).last()));
    FDialogs.Boxes.clear();
    w->Allesmarkieren1->trigger();
    Run(*w);
    const QString year = QString::number(QDate::currentDate().year());
    QCOMPARE(QString::fromStdString(kelvane_test::ExiftoolIptcDate(Path("noexif.jpg").toStdString())),
             QStringLiteral("© %1/%1 %y Studio|-").arg(year));
    QVERIFY2(BoxTexts(FDialogs).last().endsWith(
                 QStringLiteral("1 Datei hatte kein Exif-Aufnahmedatum; dort galt das laufende Jahr.")),
             qPrintable(BoxTexts(FDialogs).last()));
    QCOMPARE(QString::fromStdString(kelvane_test::ExiftoolIptcDate(Path("plain.jpg").toStdString())),
             QStringLiteral("© 1999/1999 %y Studio|-"));
  }

  // An Exif block whose TIFF header is broken ends the run as a failed IPTC
  // read does: the pictures before it are written, the top-level handler
  // names the file, nothing after it is touched.
  void malformedExifEndsTheRun() {
    const QString a = Image("a.jpg");
    std::string bad = kelvane_test::MinimalJpeg();
    // APP1 "Exif\0\0", then a TIFF header whose byte-order mark is "XX".
    const std::string app1 = std::string("\xFF\xE1\x00\x10" "Exif\x00\x00" "XX\x00\x2A\x00\x00\x00\x08", 18);
    bad.insert(2, app1);
    const QString b = Path("b.jpg");
    TTestFolders::Write(b, QByteArray::fromStdString(bad));
    const QString c = Image("c.jpg");
    const QByteArray cBefore = TTestFolders::Read(c);
    auto w = Create();
    w->AddImages({a, b, c}, true);
    w->ComboBox1->setEditText(QStringLiteral("(c) %Y"));
    Run(*w);
    QCOMPARE(FDialogs.Exceptions, QStringList({"Malformed TIFF data\n" + b}));  // the file named
    QCOMPARE(Marks(*w), QList<bool>({false, true, true}));
    QVERIFY(Iptc(a).find("2:116=(c) ") != std::string::npos);
    QCOMPARE(TTestFolders::Read(c), cBefore);
    QVERIFY(w->ToolButton5->isEnabled() && !w->Running());
  }

  // Values longer than IIM allows: one question before the run lists each
  // such field once; No stops before anything is written, Yes writes them
  // whole.
  void overlongFieldsAskFirst_data() {
    QTest::addColumn<TModalResult>("answer");
    QTest::newRow("no") << TModalResult::mrNo;
    QTest::newRow("yes") << TModalResult::mrYes;
  }
  void overlongFieldsAskFirst() {
    QFETCH(TModalResult, answer);
    const QString a = Image("a.jpg");
    const QByteArray before = TTestFolders::Read(a);
    auto w = Create();
    w->AddImages({a}, true);
    const QString city = QString(20, u'ü');  // 40 bytes in UTF-8, 20 characters
    w->Edit4->setText(city);
    w->Memo1->setPlainText(QString(65, u'k') + u'\n' + QString(70, u'k'));
    w->Edit2->setText(QString(256, u'h'));  // just at the limit
    Run(*w, {TModalResult::mrYes, answer});
    QCOMPARE(FDialogs.Boxes.size(), answer == TModalResult::mrYes ? 3 : 2);
    QCOMPARE(FDialogs.Boxes[1].Text,
             QStringLiteral("Diese Felder sind länger, als IPTC erlaubt; Programme, die sich an die Grenzen von IPTC "
                            "halten, kürzen sie:\n\n"
                            "Aufnahmeort (City, 2:90): 40 Bytes, IPTC erlaubt 32\n"
                            "Schlagwort (Keywords, 2:25): 70 Bytes, IPTC erlaubt 64\n\n"
                            "Trotzdem schreiben ?"));
    QCOMPARE(FDialogs.Boxes[1].Buttons, TMsgDlgButtons::mbYesNo);
    if (answer == TModalResult::mrYes) {
      QVERIFY(Iptc(a).find("2:90=" + city.toStdString()) != std::string::npos);
      QCOMPARE(Marks(*w), QList<bool>({false}));
    } else {
      QCOMPARE(TTestFolders::Read(a), before);
      QCOMPARE(Marks(*w), QList<bool>({true}));
      QVERIFY(w->ToolButton5->isEnabled() && !w->Running());
    }
  }

  void copyOptionWithoutFolderStops() {
    const QString a = Image("a.jpg");
    auto w = Create();
    w->AddImages({a}, true);
    w->RadioButton2->setChecked(true);
    w->Edit1->setText(QStringLiteral("  "));
    Run(*w);
    QCOMPARE(BoxTexts(FDialogs), QStringList({"Wollen Sie wirklich die IPTC-Tags bei den Dateien setzen ?",
                                              "Bitte geben Sie einen neuen Ordner für die Dateien an !"}));
    QCOMPARE(FDialogs.Boxes[1].Type, TMsgDlgType::mtError);
    QVERIFY(!QFileInfo::exists(FFolders->DataDir() + "/copyr.dat"));
    QCOMPARE(Marks(*w), QList<bool>({true}));
  }

  // A missing output folder is not made, and the run does not start: one
  // box names the folder (rather than a box for each image), nothing is
  // read or written, every entry keeps its mark. The sidecar dialog does
  // the same.
  void copyOptionWithMissingFolder() {
    const QString a = Image("a.jpg"), b = Image("b.jpg"), c = Image("c.jpg");
    const QByteArray before = TTestFolders::Read(a);
    auto w = Create();
    w->AddImages({a, b}, true);
    w->AddImages({c}, false);
    w->RadioButton2->setChecked(true);
    w->Edit1->setText(QStringLiteral(" ") + Path("fehlt") + QStringLiteral(" "));
    Run(*w);
    QCOMPARE(BoxTexts(FDialogs),
             QStringList({"Wollen Sie wirklich die IPTC-Tags bei den Dateien setzen ?",
                          "Der angegebene Ordner wurde nicht gefunden, es wurde nichts geschrieben:\n" + Path("fehlt")}));
    QCOMPARE(FDialogs.Boxes[1].Type, TMsgDlgType::mtError);
    QCOMPARE(Marks(*w), QList<bool>({true, true, false}));
    QVERIFY(!QFileInfo::exists(Path("fehlt")));
    QCOMPARE(TTestFolders::Read(a), before);
    QVERIFY(FDialogs.Exceptions.isEmpty());
  }

  // Images that fail to be written are named one by one and counted: the
  // closing box does not report them as done. The system's reason is German.
  void failedWritesAreCounted() {
    const QString a = Image("a.jpg"), b = Image("b.jpg");
    QDir().mkpath(Path("aus/b.jpg"));  // a folder where the copy of b would go
    auto w = Create();
    w->AddImages({a, b}, true);
    w->RadioButton2->setChecked(true);
    w->Edit1->setText(Path("aus"));
    Run(*w);
    const QStringList boxes = BoxTexts(FDialogs);
    QVERIFY2(boxes.size() == 3, qPrintable(boxes.join("\n---\n")));
    QVERIFY2(boxes[1].startsWith(QStringLiteral("Die IPTC-Daten konnten nicht in die Datei geschrieben werden !\r")),
             qPrintable(boxes[1]));
    QVERIFY2(boxes[1].contains(QStringLiteral("Ist ein Verzeichnis")), qPrintable(boxes[1]));
    QCOMPARE(boxes[2], Information(2, "1 geschrieben, 1 fehlgeschlagen"));
    QCOMPARE(Marks(*w), QList<bool>({false, true}));
  }

  // An image whose declared character set cannot be read is not written: its
  // texts would come out garbled under the UTF-8 declaration. It is reported
  // as a write failure is, stays marked, and the run goes on.
  void unreadableCharacterSetSkipsTheImage() {
    const QString a = Image("a.jpg");
    const QString b = Image("b.jpg", [](TIPTCData& d) {
      d.Sections(1).SetStringValue(90, "\x1B-Z");
      d.SetCaptionOrAbstract("\xBC\xDE");
    });
    const QByteArray before = TTestFolders::Read(b);
    auto w = Create();
    w->AddImages({a, b}, true);
    w->Edit4->setText(QStringLiteral("Köln"));
    Run(*w);
    QCOMPARE(BoxTexts(FDialogs),
             QStringList({"Wollen Sie wirklich die IPTC-Tags bei den Dateien setzen ?",
                          "Die IPTC-Daten konnten nicht in die Datei geschrieben werden !\r"
                          "Zeichensatz \"ESC - Z\" (1:90) wird nicht unterstützt\n" + b,
                          Information(2, "1 geschrieben, 1 fehlgeschlagen")}));
    QCOMPARE(Marks(*w), QList<bool>({false, true}));
    QCOMPARE(TTestFolders::Read(b), before);
    QVERIFY(Iptc(a).find("2:90=Köln") != std::string::npos);
    QVERIFY(FDialogs.Exceptions.isEmpty());
  }

  // A target that exists is replaced only on Yes, by the source with the new
  // IPTC data; on No it stays and the entry stays marked.
  void copyTargetExists_data() {
    QTest::addColumn<TModalResult>("answer");
    QTest::newRow("yes") << TModalResult::mrYes;
    QTest::newRow("no") << TModalResult::mrNo;
  }
  void copyTargetExists() {
    QFETCH(TModalResult, answer);
    const QString a = Image("a.jpg", [](TIPTCData& d) { d.SetObjectName("Quelle"); });
    const QString fresh = Image("b.jpg");
    const QString existing = Image("out/a.jpg", [](TIPTCData& d) { d.SetObjectName("Ziel"); });
    const QByteArray source = TTestFolders::Read(a), target = TTestFolders::Read(existing);
    auto w = Create();
    w->AddImages({a, fresh}, true);
    w->RadioButton2->setChecked(true);
    w->Edit1->setText(Path("out"));
    w->Edit4->setText(QStringLiteral("Bonn"));
    w->SetPickerDate(0);
    Run(*w, {TModalResult::mrYes, answer});

    QCOMPARE(BoxTexts(FDialogs),
             QStringList({"Wollen Sie wirklich die IPTC-Tags bei den Dateien setzen ?",
                          "Die ausgewählte Datei existiert bereits im angegebenen Ordner!\n\r"
                          "Wollen Sie die Datei überschreiben ?\n" + Path("out/a.jpg"),
                          Information(2, answer == TModalResult::mrYes ? "" : "1 geschrieben, 1 übersprungen")}));
    QCOMPARE(FDialogs.Boxes[1].Buttons, TMsgDlgButtons::mbYesNo);
    QCOMPARE(TTestFolders::Read(a), source);  // the source is never written
    QCOMPARE(Iptc(Path("out/b.jpg")), V("2:90=Bonn"));
    if (answer == TModalResult::mrYes) {
      QCOMPARE(Iptc(existing), V("2:5=Quelle 2:90=Bonn"));
      QCOMPARE(Marks(*w), QList<bool>({false, false}));
    } else {
      QCOMPARE(TTestFolders::Read(existing), target);
      QCOMPARE(Marks(*w), QList<bool>({true, false}));
    }
  }

  // The list holds a file once: named again, or through a symbolic link to
  // it, it is not listed again. A link listed alone is not written through
  // (its box names the link, its entry stays marked); a copy whose target an
  // earlier entry of the run just wrote meets the overwrite question.
  void sameFileTwice() {
    const QString a = Image("a.jpg", [](TIPTCData& d) { d.SetKeywords({"alt"}); });
    QFile::link(a, Path("verweis.jpg"));
    const QString b = Image("unter/a.jpg");
    auto w = Create();
    w->AddImages({a, Path("verweis.jpg"), a}, true);
    QCOMPARE(Entries(*w), QStringList({a}));
    w->Memo1->setPlainText(QStringLiteral("neu"));
    w->SetPickerDate(0);
    Run(*w);
    QCOMPARE(Iptc(a), V("2:25=neu"));
    QCOMPARE(FDialogs.Boxes.last().Text, Information(1));

    FDialogs.Boxes.clear();
    const QByteArray written = TTestFolders::Read(a);
    w->ClearImages();
    w->AddImages({Path("verweis.jpg")}, true);
    w->Memo1->setPlainText(QStringLiteral("anders"));
    Run(*w);
    QCOMPARE(Marks(*w), QList<bool>({true}));
    QCOMPARE(QFileInfo(Path("verweis.jpg")).symLinkTarget(), a);
    QCOMPARE(TTestFolders::Read(a), written);
    const QStringList boxes = BoxTexts(FDialogs);
    QVERIFY2(boxes.size() == 3 && boxes[1].contains(QStringLiteral("Die Datei ") + Path("verweis.jpg") +
                                                    QStringLiteral(" ist eine symbolische Verknüpfung")),
             qPrintable(boxes.join(u'\n')));
    QCOMPARE(FDialogs.Boxes.last().Text, Information(1, "0 geschrieben, 1 fehlgeschlagen"));

    FDialogs.Boxes.clear();
    w->ClearImages();
    w->Memo1->setPlainText(QStringLiteral("neu"));
    w->AddImages({a, b}, true);
    w->RadioButton2->setChecked(true);
    w->Edit1->setText(Path("aus"));
    QDir().mkpath(Path("aus"));
    Run(*w, {TModalResult::mrYes, TModalResult::mrNo});
    QCOMPARE(BoxTexts(FDialogs).size(), 3);
    QVERIFY(FDialogs.Boxes[1].Text.startsWith(QStringLiteral("Die ausgewählte Datei existiert bereits")));
    QCOMPARE(Marks(*w), QList<bool>({false, true}));
    QCOMPARE(TTestFolders::Read(Path("aus/a.jpg")), TTestFolders::Read(a));
  }

  // A read failure ends the run at that image through the top-level handler:
  // the progress window is closed and the cursor back before its box shows,
  // later entries are not processed, the closing steps do not run.
  void readFailureEndsTheRun() {
    const QString a = Image("a.jpg"), broken = Path("kaputt.jpg"), c = Image("c.jpg");
    TTestFolders::Write(broken, "GIF89a");
    const QByteArray cBefore = TTestFolders::Read(c);
    auto w = Create();
    w->AddImages({a, broken, c}, true);
    w->CheckBox1->setChecked(true);
    w->ComboBox1->setEditText(QStringLiteral("Neu"));
    bool progressHidden = false, cursorRestored = false, commandsBack = false;
    FDialogs.OnException = [&](const QString&) {
      progressHidden = !w->frmFortschritt()->isVisible();
      cursorRestored = !QApplication::overrideCursor();
      commandsBack = w->ToolButton5->isEnabled() && !w->Running();
    };
    Run(*w);
    QCOMPARE(FDialogs.Exceptions, QStringList({"JPEG header is not valid\n" + broken}));  // the file named
    QVERIFY(progressHidden && cursorRestored && commandsBack);
    QCOMPARE(BoxTexts(FDialogs), QStringList({"Wollen Sie wirklich die IPTC-Tags bei den Dateien setzen ?"}));
    QCOMPARE(Marks(*w), QList<bool>({false, true, true}));
    QVERIFY(Iptc(a).find("1:90") == std::string::npos && !Iptc(a).empty());
    QCOMPARE(TTestFolders::Read(c), cBefore);
    QCOMPARE(w->ImageCount(), 3);
    QCOMPARE(ComboItems(*w->ComboBox1), TfrmHaupt::DefaultCopyrightItems);
    QVERIFY(!QFileInfo::exists(FFolders->DataDir() + "/copyr.dat"));
  }

  // A folder of bad entries added with the folder command, between two good
  // images. A file the engine cannot read (empty, garbage) or a folder named
  // like an image ends the run at that entry through the top-level error
  // handler with the engine's message, as any read or open failure does:
  // this is the designed behaviour, the user sees which file stopped the run
  // and the entries after it stay marked for the next one. One error box, the
  // earlier image written, the bad entry and the later image as they were,
  // and no temporary file anywhere.
  void badFolderEndsTheRunAtTheBadEntry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // a folder when null
    QTest::addColumn<QString>("message");     // %1: the entry's path
    QTest::newRow("zero-byte file") << "leer.jpg" << QByteArray("") << "Stream-Lesefehler";
    QTest::newRow("garbage") << "muell.jpg" << QByteArray("\x12\x34 kein Bild \xFF\xD8") << "JPEG header is not valid";
    QTest::newRow("folder named x.jpg") << "x.jpg" << QByteArray()
                                        << "Datei %1 kann nicht geöffnet werden. Ist ein Verzeichnis";
  }
  void badFolderEndsTheRunAtTheBadEntry() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString a = Image("a.jpg"), c = Image("c.jpg");
    const QString bad = Path("schlecht/") + name;
    if (content.isNull()) {
      QDir().mkpath(bad);
    } else {
      QDir().mkpath(Path("schlecht"));
      TTestFolders::Write(bad, content);
    }
    const QByteArray cBefore = TTestFolders::Read(c);
    auto w = Create();
    w->AddImages({a}, true);
    if (content.isNull()) {
      w->AddFolderImages(Path("schlecht"), true);  // a folder is no image, whatever its name
      QCOMPARE(w->ImageCount(), 1);
      w->AddImages({bad}, true);
    } else {
      w->AddFolderImages(Path("schlecht"), true);
    }
    w->AddImages({c}, true);
    QCOMPARE(w->ImageCount(), 3);
    QCOMPARE(w->ImagePath(1), bad);
    w->Memo1->setPlainText(QStringLiteral("neu"));
    w->SetPickerDate(0);
    Run(*w);
    QCOMPARE(FDialogs.Exceptions, QStringList({(message.contains(u'%') ? message.arg(bad) : message) + u'\n' + bad}));
    QCOMPARE(BoxTexts(FDialogs), QStringList({"Wollen Sie wirklich die IPTC-Tags bei den Dateien setzen ?"}));
    QCOMPARE(Marks(*w), QList<bool>({false, true, true}));
    QVERIFY(Iptc(a).find("2:25=neu") != std::string::npos);
    QCOMPARE(TTestFolders::Read(c), cBefore);
    if (!content.isNull()) QCOMPARE(TTestFolders::Read(bad), content);
    QCOMPARE(QDir(Path("schlecht")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({name}));
    QCOMPARE(QDir(FFolders->Root()).entryList({"*.jpg", ".*tmp"}, QDir::Files | QDir::Hidden),
             QStringList({"a.jpg", "c.jpg"}));
  }

  // While the run lasts nothing can change the list under it; the progress
  // window is up and turns. Everything is back when the run ends.
  void theListIsLockedWhileTheRunLasts() {
    const QString a = Image("a.jpg");
    Image("out/a.jpg");
    auto w = Create();
    w->show();
    w->AddImages({a}, true);
    w->RadioButton2->setChecked(true);
    w->Edit1->setText(Path("out"));
    QList<QAction*> locked = {w->ToolButton1, w->ToolButton3, w->Bildhinzufgen1, w->Ordnerhinzufgen1,
                              w->ToolButton5, w->ToolButton7, w->Allesmarkieren1, w->AlleMarkierungenaufheben1,
                              w->Markierungenumkehren1, w->Entfernen1, w->IPTCTagsderDateialsVorlageverwenden1,
                              w->Programmbeenden1};
    QStringList during;
    // The overwrite question comes in the middle of the run.
    FDialogs.OnMessage = [&](const QString& text) {
      if (!text.startsWith(QStringLiteral("Die ausgewählte Datei"))) return;
      if (!w->Running()) during << "not running";
      for (QAction* a : locked)
        if (a->isEnabled()) during << a->text();
      if (w->SpeedButton2->isEnabled() || w->Edit2->isEnabled()) during << "field panel";
      if (!w->CheckListBox1->Model()->ChecksLocked()) during << "marks";
      if (w->CheckListBox1->AcceptFileDrops()) during << "drops";
      if (!w->frmFortschritt()->isVisible()) during << "progress hidden";
      if (!w->frmFortschritt()->AdvCircularProgress1->Turning()) during << "indicator still";
      if (!QApplication::overrideCursor()) during << "no wait cursor";
      if (w->close()) during << "closed";
      w->DropUrls({QUrl::fromLocalFile(a)});
      if (w->ImageCount() != 1) during << "dropped";
    };
    Run(*w, {TModalResult::mrYes, TModalResult::mrNo});
    QCOMPARE(during, QStringList());
    QCOMPARE(FDialogs.Boxes.size(), 3);
    QVERIFY(w->isVisible());
    for (QAction* a : locked) QVERIFY2(a->isEnabled(), qPrintable(a->text()));
    QVERIFY(w->SpeedButton2->isEnabled() && w->Edit2->isEnabled());
    QVERIFY(!w->CheckListBox1->Model()->ChecksLocked());
    QVERIFY(w->CheckListBox1->AcceptFileDrops());
  }

  // ---------------------------------------------------------------- template

  void templateFillsEveryField() {
    const QString longHeadline(300, u'h');
    const QString a = Image("a.jpg", [&](TIPTCData& d) {
      d.SetBylines({"Anna", "Ben"});
      d.SetBylineTitles({"Fotografin"});
      d.SetCopyrightNotice("(c) Studio");
      d.SetCity("K\xF6ln");  // Windows-1252, no declaration
      d.SetCountryName("Deutschland");
      d.SetKeywords({"eins", "zwei", "drei"});
      d.SetDateCreated(zelk::EncodeDate(2011, 5, 4));
      d.SetSource("Agentur");
      d.SetCredit("Kredit");
      d.SetContacts({"Tel", "Mail"});
      d.SetHeadline(longHeadline.toStdString());
      d.SetCaptionOrAbstract("Zeile 1\rZeile 2\r\nZeile 3");
      d.SetProvinceOrState("NRW");
      d.SetSubLocation("Altstadt");
    });
    auto w = Create();
    w->CheckBox1->setChecked(true);
    w->Edit1->setText(QStringLiteral("/ausgabe"));
    w->LoadTemplate(a);
    QCOMPARE(w->GetBylineValues(), QStringList({"Anna=Fotografin", "Ben="}));
    QCOMPARE(w->ComboBox1->currentText(), QStringLiteral("(c) Studio"));
    QCOMPARE(ComboItems(*w->ComboBox1), TfrmHaupt::DefaultCopyrightItems);
    QCOMPARE(w->Edit4->text(), QStringLiteral("Köln"));
    QCOMPARE(w->Edit5->text(), QStringLiteral("Deutschland"));
    QCOMPARE(TfrmHaupt::GetMemoLines(*w->Memo1), QStringList({"eins", "zwei", "drei"}));
    QCOMPARE(w->GetPickerDate(), zelk::EncodeDate(2011, 5, 4));
    QVERIFY(w->DateTimePicker1->DateEdit->isEnabled());
    QCOMPARE(w->Edit7->text(), QStringLiteral("Agentur"));
    QCOMPARE(w->Edit8->text(), QStringLiteral("Kredit"));
    QCOMPARE(TfrmHaupt::GetMemoLines(*w->Memo2), QStringList({"Tel", "Mail"}));
    QCOMPARE(w->Edit2->text(), longHeadline);  // in full, beyond the field's limit
    QCOMPARE(TfrmHaupt::GetMemoLines(*w->Memo3), QStringList({"Zeile 1", "Zeile 2", "Zeile 3"}));
    QCOMPARE(w->Edit3->text(), QStringLiteral("NRW"));
    QCOMPARE(w->Edit6->text(), QStringLiteral("Altstadt"));
    QVERIFY(w->CheckBox1->isChecked());
    QCOMPARE(w->Edit1->text(), QStringLiteral("/ausgabe"));

    // The next run writes the template back: three keywords, two by-lines,
    // and the headline too long for IIM after the question about it.
    w->CheckBox1->setChecked(false);
    w->AddImages({a}, true);
    Run(*w, {TModalResult::mrYes, TModalResult::mrYes});
    TIPTCData back;
    back.LoadFromJPEG(a.toStdString());
    QCOMPARE(back.GetKeywords(), (std::vector<std::string>{"eins", "zwei", "drei"}));
    QCOMPARE(back.GetBylines(), (std::vector<std::string>{"Anna", "Ben"}));
    QCOMPARE(back.GetCity(), std::string("Köln"));
    QCOMPARE(back.GetHeadline(), longHeadline.toStdString());
  }

  void templateWithoutIptcEmptiesEveryField() {
    const QString a = Image("a.jpg");
    auto w = Create();
    FillEveryField(*w);
    w->LoadTemplate(a);
    QCOMPARE(w->GetBylineValues(), QStringList());
    QCOMPARE(w->ComboBox1->currentText(), QString());
    for (TLimitedEdit* edit : {w->Edit2, w->Edit3, w->Edit4, w->Edit5, w->Edit6, w->Edit7, w->Edit8})
      QCOMPARE(edit->text(), QString());
    for (TMemo* memo : {w->Memo1, w->Memo2, w->Memo3}) QCOMPARE(memo->toPlainText(), QString());
    QCOMPARE(w->GetPickerDate(), 0.0);
    QCOMPARE(w->DateTimePicker1->Date(), QDate::currentDate());
    QVERIFY(!w->DateTimePicker1->DateEdit->isEnabled());
  }

  // A file that cannot be read changes no field; the top-level handler
  // shows why and names the file on a line of its own.
  void templateFailureChangesNothing() {
    const QString broken = Path("kaputt.jpg");
    TTestFolders::Write(broken, "GIF89a");
    auto w = Create();
    FillEveryField(*w);
    FDialogs.OpenPictureAnswers = {broken, Path("fehlt.jpg")};
    w->SpeedButton2->click();
    w->SpeedButton2->click();
    QCOMPARE(FDialogs.Exceptions.size(), 2);
    QCOMPARE(FDialogs.Exceptions[0], QStringLiteral("JPEG header is not valid\n") + broken);
    QVERIFY(FDialogs.Exceptions[1].endsWith(QStringLiteral("\n") + Path("fehlt.jpg")));
    QCOMPARE(w->GetBylineValues(), QStringList({"Anna=Fotografin"}));
    QCOMPARE(w->Edit4->text(), QStringLiteral("x"));
    QCOMPARE(w->Memo3->toPlainText(), QStringLiteral("y"));
    QCOMPARE(w->GetPickerDate(), zelk::EncodeDate(2001, 2, 3));
  }

  void templateCommands() {
    const QString a = Image("a.jpg", [](TIPTCData& d) { d.SetCity("A"); });
    const QString b = Image("b.jpg", [](TIPTCData& d) { d.SetCity("B"); });
    auto w = Create();

    // The picture dialog: cancelled, nothing happens; a file is taken.
    w->SpeedButton2->click();
    QCOMPARE(FDialogs.PictureTitles, QStringList({"Datei suchen ..."}));
    QCOMPARE(FDialogs.Filters, QStringList({QString::fromStdString(PictureFilter(false))}));
    QCOMPARE(w->Edit4->text(), QString());
    FDialogs.OpenPictureAnswers = {b};
    w->SpeedButton2->click();
    QCOMPARE(w->Edit4->text(), QStringLiteral("B"));

    // The context menu: the selected entry, or an error box without one.
    w->AddImages({a, b}, false);
    w->Edit4->setText(QStringLiteral("x"));
    w->IPTCTagsderDateialsVorlageverwenden1->trigger();
    QCOMPARE(BoxTexts(FDialogs), QStringList({"Bitte fügen Sie zuerst eine Datei zur Auswahl hinzu !"}));
    QCOMPARE(FDialogs.Boxes[0].Type, TMsgDlgType::mtError);
    QCOMPARE(w->Edit4->text(), QStringLiteral("x"));
    w->CheckListBox1->SetItemIndex(0);
    QCOMPARE(w->LastClickedIndex, 0);
    w->IPTCTagsderDateialsVorlageverwenden1->trigger();
    QCOMPARE(w->Edit4->text(), QStringLiteral("A"));
    QCOMPARE(Marks(*w), QList<bool>({false, false}));
  }

  // Latin-1 text written by another program shows as typed there.
  void templateFromAnImageTaggedInLatin1() {
    if (std::system("command -v exiftool >/dev/null 2>&1") != 0) QSKIP("exiftool is not on PATH");
    const QString a = Image("a.jpg");
    const QString command = QStringLiteral("exiftool -q -overwrite_original -charset iptc=Latin "
                                           "'-IPTC:City=Köln' '-IPTC:Headline=Grüße aus Düsseldorf' '%1'")
                                .arg(a);
    QCOMPARE(std::system(command.toUtf8().constData()), 0);
    QVERIFY(Iptc(a).find("2:90=K\xF6ln") != std::string::npos);  // one byte per letter, no declaration
    auto w = Create();
    w->LoadTemplate(a);
    QCOMPARE(w->Edit4->text(), QStringLiteral("Köln"));
    QCOMPARE(w->Edit2->text(), QStringLiteral("Grüße aus Düsseldorf"));
  }

  // A keyword line with commas is one keyword: asked about once before the
  // run (the first such line named), written as it stands on Ja, nothing
  // written on Nein.
  void keywordLineWithCommaAsksOnce_data() {
    QTest::addColumn<TModalResult>("answer");
    QTest::newRow("ja") << TModalResult::mrYes;
    QTest::newRow("nein") << TModalResult::mrNo;
  }
  void keywordLineWithCommaAsksOnce() {
    QFETCH(TModalResult, answer);
    const QString a = Image("a.jpg");
    const QByteArray before = TTestFolders::Read(a);
    auto w = Create();
    w->AddImages({a}, true);
    w->SetPickerDate(0);
    w->Memo1->setPlainText(QStringLiteral("Straße, Brücke\nDom\nRhein, Ufer"));
    QCOMPARE(w->Memo1->toolTip(), QStringLiteral("Ein Schlagwort je Zeile"));
    Run(*w, {TModalResult::mrYes, answer});
    const QString question = QStringLiteral(
        "Die Zeile \"Straße, Brücke\" enthält ein Komma und wird als ein Schlagwort geschrieben. Fortfahren ?");
    QCOMPARE(BoxTexts(FDialogs).count(question), 1);
    QCOMPARE(BoxTexts(FDialogs).filter(QStringLiteral("Komma")).size(), 1);
    if (answer == TModalResult::mrYes) {
      TIPTCData back;
      back.LoadFromJPEG(a.toStdString());
      QCOMPARE(back.GetKeywords(), (std::vector<std::string>{"Straße, Brücke", "Dom", "Rhein, Ufer"}));
    } else {
      QCOMPARE(TTestFolders::Read(a), before);
      QCOMPARE(Marks(*w), QList<bool>({true}));
    }
  }

  // "Abbrechen" in the progress window: the run stops before the next image;
  // what was handed over is written, the rest stays as it was and marked,
  // and the closing message says how many of how many were done.
  void cancelStopsBeforeTheNextImage() {
    QStringList images;
    for (int i = 1; i <= 5; ++i) images << Image(QStringLiteral("serie/bild%1.jpg").arg(i));
    const QByteArray before = TTestFolders::Read(images[2]);
    auto w = Create();
    w->AddImages(images, true);
    w->Edit4->setText(QStringLiteral("Ulm"));
    connect(w.get(), &TfrmHaupt::ImageStarting, w.get(), [&](int position) {
      QCOMPARE(w->frmFortschritt()->Label2->text(), QStringLiteral("Bild %1 von 5").arg(position + 1));
      if (position == 2) QTest::mouseClick(w->frmFortschritt()->Button1, Qt::LeftButton);
    });
    Run(*w);
    QCOMPARE(BoxTexts(FDialogs), QStringList({"Wollen Sie wirklich die IPTC-Tags bei den Dateien setzen ?",
                                              "Abgebrochen: Es wurden 2 von 5 Dateien bearbeitet."}));
    QCOMPARE(Marks(*w), QList<bool>({false, false, true, true, true}));
    for (int i : {0, 1}) QVERIFY(Iptc(images[i]).find("2:90=Ulm") != std::string::npos);
    for (int i : {2, 3, 4}) QCOMPARE(TTestFolders::Read(images[i]), before);
    QCOMPARE(QDir(Path("serie")).entryList(QDir::Files | QDir::Hidden).size(), 5);  // no temporary file
    QVERIFY(w->ToolButton5->isEnabled() && !w->Running());
  }

  // A file name that is no UTF-8 (a card written elsewhere) is kept byte for
  // byte from the folder search to the write.
  void fileNameThatIsNoUtf8IsTagged() {
    const std::string folder = Path("alt").toStdString();
    QDir().mkpath(Path("alt"));
    const std::string name = folder + "/caf\xE9.jpg";
    {
      std::ofstream out(name, std::ios::binary);
      out << kelvane_test::MinimalJpeg();
    }
    auto w = Create();
    w->AddFolderImages(Path("alt"), true);
    QCOMPARE(w->ImageCount(), 1);
    QCOMPARE(w->ImageFileName(0), name);
    QVERIFY(w->ImagePath(0).contains(QChar::ReplacementCharacter));
    w->Edit4->setText(QStringLiteral("Köln"));
    Run(*w);
    QCOMPARE(BoxTexts(FDialogs).last(), Information(1));
    TIPTCData back;
    back.LoadFromJPEG(name);
    QCOMPARE(back.GetCity(), std::string("Köln"));
    QCOMPARE(Marks(*w), QList<bool>({false}));
    // Qt's removal of the test folder knows names only as text.
    std::remove(name.c_str());
  }

  // The preview shows what the run would change, writing nothing; after the
  // run, "Letzten Lauf rückgängig machen" puts every file back byte for byte.
  void previewThenRunThenUndo() {
    const QString a = Image("a.jpg", [](TIPTCData& d) {
      d.SetCity("Alt");
      d.SetHeadline("Titel");
    });
    const QString b = Image("b.jpg");
    const QByteArray aBefore = TTestFolders::Read(a), bBefore = TTestFolders::Read(b);
    auto w = Create();
    w->AddImages({a, b}, true);
    w->SetPickerDate(0);
    w->Edit4->setText(QStringLiteral("Neu"));
    QStringList rows;
    QString counts;
    FDialogs.OnShowModal = [&](QDialog& dialog) {
      auto& preview = static_cast<TfrmVorschau&>(dialog);
      counts = preview.Label1->text();
      preview.Table1->sortItems(0);
      for (int r = 0; r < preview.Table1->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < preview.Table1->columnCount(); ++c) cells << preview.Table1->item(r, c)->text();
        rows << cells.join(u'|');
      }
      return int(QDialog::Accepted);
    };
    w->Vorschau1Click();
    QCOMPARE(TTestFolders::Read(a), aBefore);
    QVERIFY2(rows.contains(a + "|Aufnahmeort (2:90)|Alt|Neu|ersetzt"), qPrintable(rows.join(u'\n')));
    QVERIFY2(rows.contains(a + "|Titel der Bilder (2:105)|Titel||entfernt"), qPrintable(rows.join(u'\n')));
    QVERIFY2(rows.contains(b + "|Aufnahmeort (2:90)||Neu|neu"), qPrintable(rows.join(u'\n')));
    QVERIFY2(counts.startsWith(QStringLiteral("Bei 1 von 2 Dateien würden vorhandene Werte entfernt oder ersetzt.")),
             qPrintable(counts));

    Run(*w);
    QVERIFY(TTestFolders::Read(a) != aBefore && TTestFolders::Read(b) != bBefore);
    FDialogs.Boxes.clear();
    FDialogs.YesNoAnswers = {TModalResult::mrYes};
    w->LetztenLaufrueckgaengigmachen1Click();
    QCOMPARE(TTestFolders::Read(a), aBefore);
    QCOMPARE(TTestFolders::Read(b), bBefore);
    // The question names the run: its number, when it ran, how many
    // pictures in which folder.
    const QStringList boxes = BoxTexts(FDialogs);
    QCOMPARE(boxes.size(), 2);
    const QRegularExpression question(QStringLiteral("^Lauf 1 vom \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d: 2 Bilder in (.*) "
                                                     "rückgängig machen\\?$"));
    const QRegularExpressionMatch match = question.match(boxes[0]);
    QVERIFY2(match.hasMatch(), qPrintable(boxes[0]));
    QCOMPARE(QFileInfo(match.captured(1)).canonicalFilePath(), QFileInfo(QFileInfo(a).path()).canonicalFilePath());
    QCOMPARE(boxes[1], QStringLiteral("Lauf 1 rückgängig gemacht: 2 Dateien wiederhergestellt, 0 Kopien entfernt."));

    // Nothing left to undo: said at once, without asking first.
    FDialogs.Boxes.clear();
    w->LetztenLaufrueckgaengigmachen1Click();
    QCOMPARE(BoxTexts(FDialogs), QStringList({"Es gibt keinen Lauf, der rückgängig gemacht werden kann."}));
    QCOMPARE(FDialogs.Boxes[0].Type, TMsgDlgType::mtInformation);
  }

  // "Schreiben" in the preview starts the run it shows: its fields, output
  // option and entries as they were when it was made, without asking again.
  // With nothing marked there is nothing to write.
  void previewWritesTheRunItShows() {
    const QString a = Image("a.jpg"), b = Image("b.jpg"), c = Image("c.jpg");
    const QByteArray cBefore = TTestFolders::Read(c);
    auto w = Create();
    w->AddImages({a, b, c}, true);
    w->SetMarked(2, false);
    w->SetPickerDate(0);
    w->Edit4->setText(QStringLiteral("Ulm"));
    bool writable = false, closeIsDefault = false;
    QString writeText;
    FDialogs.OnShowModal = [&](QDialog& dialog) {
      auto& preview = static_cast<TfrmVorschau&>(dialog);
      writable = preview.Button2->isEnabled();
      writeText = preview.Button2->text();
      closeIsDefault = preview.Button1->isDefault();
      // Whatever changed behind the preview, the run is the one it showed.
      w->Edit4->setText(QStringLiteral("Bonn"));
      w->SetMarked(1, false);
      w->SetMarked(2, true);
      preview.Button2->click();
      return preview.result();
    };
    w->Vorschau1->trigger();
    QVERIFY(writable);
    QCOMPARE(writeText, QStringLiteral("Schreiben"));
    QVERIFY(closeIsDefault);  // Enter writes nothing
    QVERIFY(!BoxTexts(FDialogs).contains(QString::fromUtf8(TfrmHaupt::ConfirmTaggingMessage)));
    QCOMPARE(BoxTexts(FDialogs), QStringList({Information(2)}));
    QVERIFY(Iptc(a).find("2:90=Ulm") != std::string::npos);
    QVERIFY(Iptc(b).find("2:90=Ulm") != std::string::npos);
    QCOMPARE(TTestFolders::Read(c), cBefore);
    QCOMPARE(Marks(*w), QList<bool>({false, false, true}));

    // Closed: nothing written.
    FDialogs.Boxes.clear();
    const QByteArray aBefore = TTestFolders::Read(a);
    FDialogs.OnShowModal = [](QDialog& dialog) {
      static_cast<TfrmVorschau&>(dialog).Button1->click();
      return dialog.result();
    };
    w->Vorschau1->trigger();
    QCOMPARE(TTestFolders::Read(a), aBefore);
    QVERIFY(FDialogs.Boxes.isEmpty());

    w->AlleMarkierungenaufheben1->trigger();
    FDialogs.OnShowModal = [&](QDialog& dialog) {
      writable = static_cast<TfrmVorschau&>(dialog).Button2->isEnabled();
      return int(QDialog::Accepted);
    };
    w->Vorschau1->trigger();
    QVERIFY(!writable);
  }

  // Over tagged camera files: the fields the preview lists for a file are
  // exactly the datasets that differ when the file is read back after the run.
  void previewMatchesTheRunOnCameraFiles() {
    const QString corpus = QStringLiteral(KELVANE_CORPUS_DIR);
    QStringList files;
    for (const char* name : {"IPTC.jpg", "Reagan.jpg", "exiv2-bug501.jpg", "DSC_3079.jpg", "PhotoMechanic.jpg"})
      if (QFile::exists(corpus + u'/' + name)) {
        files << Path(QString::fromLatin1(name));
        TTestFolders::Write(files.back(), TTestFolders::Read(corpus + u'/' + name));
      }
    if (files.isEmpty()) {
      if (kelvane_test::CorpusRequired()) QFAIL("no camera files at hand, and KELVANE_REQUIRE_CORPUS=1 requires them");
      QSKIP("no camera files at hand");
    }
    const auto datasets = [](const QString& file) {
      TIPTCData data;
      data.LoadFromJPEG(file.toStdString());
      std::map<QString, QStringList> sets;
      for (int record : {1, 2})
        for (const zelk::TIPTCTag& tag : data.Sections(record).Tags())
          sets[QStringLiteral("%1:%2").arg(record).arg(int(tag.ID()))] << QString::fromStdString(tag.GetRawString());
      return sets;
    };
    std::map<QString, std::map<QString, QStringList>> before;
    for (const QString& file : files) before[file] = datasets(file);

    auto w = Create();
    w->AddImages(files, true);
    w->SetPickerDate(0);
    w->Edit4->setText(QStringLiteral("Ulm"));
    w->SetBylineValues({"Anna Berg=Fotografin"});
    std::map<QString, std::set<QString>> previewed;
    FDialogs.OnShowModal = [&](QDialog& dialog) {
      auto& table = *static_cast<TfrmVorschau&>(dialog).Table1;
      for (int r = 0; r < table.rowCount(); ++r) {
        const QString field = table.item(r, 1)->text();
        const qsizetype open = field.lastIndexOf(u'(');
        const QString where = field.mid(open + 1, field.size() - open - 2);
        // The IIM datasets; their XMP and Exif counterparts are TagXmpTest's.
        if (open < 0 || where.startsWith(QStringLiteral("XMP ")) || where.startsWith(QStringLiteral("Exif "))) continue;
        previewed[table.item(r, 0)->text()].insert(where);
      }
      return int(QDialog::Accepted);
    };
    w->Vorschau1Click();
    QCOMPARE(previewed.size(), std::size_t(files.size()));
    Run(*w);
    for (const QString& file : files) {
      const auto now = datasets(file);
      std::set<QString> changed;
      for (const auto& [tag, values] : now)
        if (!before[file].contains(tag) || before[file][tag] != values) changed.insert(tag);
      for (const auto& [tag, values] : before[file])
        if (!now.contains(tag)) changed.insert(tag);
      // By-line and by-line title are one field.
      if (changed.erase(QStringLiteral("2:85"))) changed.insert(QStringLiteral("2:80"));
      QSet<QString> want(changed.begin(), changed.end()), got(previewed[file].begin(), previewed[file].end());
      QVERIFY2(want == got, qPrintable(file + ": " + QStringList(want.values()).join(u',') + " / " +
                                       QStringList(got.values()).join(u',')));
    }
  }

  // A by-line name may hold "=": it goes from the image into the grid and
  // back into the next image as a pair, never split again.
  void bylineWithEqualsSignRoundTrips() {
    const QString a = Image("a.jpg", [](TIPTCData& d) {
      d.SetBylines({"Foto=Agentur Nord", "Ben"});
      d.SetBylineTitles({"Fotografin", "Redakteur"});
    });
    const QString b = Image("b.jpg");
    auto w = Create();
    w->LoadTemplate(a);
    QCOMPARE(w->vleBylines->Pairs(), (QList<TValueListEditor::TPair>{{"Foto=Agentur Nord", "Fotografin"},
                                                                     {"Ben", "Redakteur"}}));
    w->AddImages({b}, true);
    Run(*w);
    TIPTCData back;
    back.LoadFromJPEG(b.toStdString());
    QCOMPARE(back.GetBylines(), (std::vector<std::string>{"Foto=Agentur Nord", "Ben"}));
    QCOMPARE(back.GetBylineTitles(), (std::vector<std::string>{"Fotografin", "Redakteur"}));
  }

  // The window and kelvane-cli run the same steps: the same inputs give the
  // same files, byte for byte, in place and as copies over an existing one.
  void sameFilesAsTheCommandLine() {
    QStringList names{"klein.jpg", "alt.jpg"};
    const QString corpus = QStringLiteral(KELVANE_CORPUS_DIR);
    const QStringList real{"IPTC.jpg", "Reagan.jpg", "exiv2-bug501.jpg", "iptc-psAPP13-wIPTC1-psAPP13-wIPTC2.jpg",
                           "iptc-psAPP13s-wIPTCs-psAPP13s-wIPTCs.jpg", "DSC_3079.jpg"};
    for (const QString& name : real)
      if (QFile::exists(corpus + u'/' + name)) names << name;
    for (const QString& side : {QStringLiteral("fenster"), QStringLiteral("cli")}) {
      Image(side + "/klein.jpg");
      Image(side + "/alt.jpg", [](TIPTCData& d) {
        d.SetObjectName("Bestand");
        d.SetCity("K\xF6ln");
      });
      for (const QString& name : names.mid(2))
        TTestFolders::Write(Path(side + u'/' + name), TTestFolders::Read(corpus + u'/' + name));
      TTestFolders::Write(Path(side + "-aus/alt.jpg"), QByteArray::fromStdString(kelvane_test::MinimalJpeg()));
    }

    auto w = Create();
    w->SetBylineValues({"Jürgen Weiß=Fotograf", "Anna Berg="});
    w->ComboBox1->setEditText(QStringLiteral("© Studio Süd"));
    w->Edit4->setText(QStringLiteral("Köln"));
    w->Edit5->setText(QStringLiteral("Deutschland"));
    w->Edit3->setText(QStringLiteral("NRW"));
    w->Edit6->setText(QStringLiteral("Altstadt"));
    w->SetPickerDate(zelk::EncodeDate(2024, 5, 17));
    w->Edit7->setText(QStringLiteral("Agentur Süd"));
    w->Edit8->setText(QStringLiteral("Foto: J. Weiß"));
    w->Memo1->setPlainText(QStringLiteral("Dom\nRhein"));
    w->Memo2->setPlainText(QStringLiteral("Tel 1"));
    w->Edit2->setText(QStringLiteral("Straße am Dom"));
    w->Memo3->setPlainText(QStringLiteral("Erste Zeile\nZweite Zeile"));
    const QStringList fields{"--all", "--byline", "Jürgen Weiß=Fotograf", "--byline", "Anna Berg", "--copyright",
                             "© Studio Süd", "--city", "Köln", "--country", "Deutschland", "--state", "NRW",
                             "--sublocation", "Altstadt", "--date", "2024-05-17", "--source", "Agentur Süd",
                             "--credit", "Foto: J. Weiß", "--keyword", "Dom", "--keyword", "Rhein", "--contact",
                             "Tel 1", "--headline", "Straße am Dom", "--caption", "Erste Zeile\nZweite Zeile"};
    const auto cli = [&](const QStringList& options) {
      QStringList args = QStringList{"tag"} + fields + options;
      for (const QString& name : names) args << Path("cli/" + name);
      QProcess process;
      process.start(QStringLiteral(KELVANE_CLI), args);
      QVERIFY(process.waitForFinished(60000));
      QCOMPARE(process.exitCode(), 0);
    };
    const auto same = [&](const QString& windowFolder, const QString& cliFolder) {
      for (const QString& name : names)
        QVERIFY2(TTestFolders::Read(Path(windowFolder + u'/' + name)) == TTestFolders::Read(Path(cliFolder + u'/' + name)),
                 qPrintable(name));
    };

    // Copies first, while the sources are as they came; the existing copy
    // is overwritten on Yes and with --overwrite.
    for (const QString& name : names) w->AddImages({Path("fenster/" + name)}, true);
    w->RadioButton2->setChecked(true);
    w->Edit1->setText(Path("fenster-aus"));
    Run(*w, {TModalResult::mrYes, TModalResult::mrYes});
    QVERIFY(FDialogs.Exceptions.isEmpty());
    cli({"--output-dir", Path("cli-aus"), "--overwrite"});
    same("fenster-aus", "cli-aus");

    w->Allesmarkieren1Click();
    w->RadioButton1->setChecked(true);
    Run(*w);
    cli({});
    same("fenster", "cli");
    // Both wrote, not just left alone alike.
    for (const QString& folder : {QStringLiteral("fenster"), QStringLiteral("fenster-aus")})
      for (const QString& name : names) QVERIFY(Iptc(Path(folder + u'/' + name)).find("2:90=Köln") != std::string::npos);
  }

  // The picture dialog previews the file under the cursor, scaled to fit.
  void pictureDialogPreview() {
    const QString picture = Path("bild.jpg");
    QDir().mkpath(FFolders->Root());
    QImage image(800, 400, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(picture, "JPG"));
    const QString text = Path("text.jpg");
    TTestFolders::Write(text, "kein Bild");

    TOpenPictureDialog dialog(nullptr, QStringLiteral("Datei suchen ..."), QStringLiteral("JPG (*.jpg)|*.jpg"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Datei suchen ..."));
    QCOMPARE(dialog.nameFilters(), QStringList({"JPG (*.jpg)"}));
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    dialog.ShowPreview(picture);
    const QPixmap shown = dialog.Preview->pixmap();
    QVERIFY(!shown.isNull());
    QVERIFY2(shown.width() <= TOpenPictureDialog::PreviewSize && shown.width() >= 150, qPrintable(QString::number(shown.width())));
    QCOMPARE(shown.height(), shown.width() / 2);
    dialog.ShowPreview(text);
    QVERIFY(dialog.Preview->pixmap().isNull());
    QCOMPARE(dialog.Preview->text(), QStringLiteral("Keine Vorschau"));
    dialog.ShowPreview(FFolders->Root());  // a folder: nothing
    QCOMPARE(dialog.Preview->text(), QString());
  }
};

QTEST_MAIN(TaggingTest)
#include "TaggingTest.moc"
