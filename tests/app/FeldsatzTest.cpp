// The field set as a stationery pad in the main window: the ticks
// "anwenden", keywords added to those of each picture, the tab "Weitere"
// through a run and the template command, field sets saved and loaded, and
// the form kept from one start of the program to the next.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "FakeDialogs.h"
#include "TestFolders.h"
#include "app/Controls.h"
#include "app/Fortschritt.h"
#include "app/Haupt.h"
#include "core/FieldSetFile.h"
#include "core/PictureRead.h"
#include "core/TagRun.h"
#include "exif/iptc/IPTC.h"
#include "tests/core/TagTestData.h"

using namespace kelvane;
using zelk::TIPTCData;

namespace {

// Every dataset of the picture as "record:id=bytes", but those of the
// given numbers in record 2 and the declaration of UTF-8 (1:90), which the
// run adds with its first non-ASCII value.
std::vector<std::string> DatasetsBut(const QString& file, std::initializer_list<int> changed) {
  TIPTCData data;
  data.LoadFromJPEG(file.toStdString());
  std::vector<std::string> out;
  for (int record = 1; record <= 9; ++record)
    for (const zelk::TIPTCTag& tag : data.Sections(record).Tags()) {
      const bool left = (record == 2 && std::find(changed.begin(), changed.end(), tag.ID()) != changed.end()) ||
                        (record == 1 && tag.ID() == zelk::iptc1::CodedCharacterSet);
      if (!left) out.push_back(std::to_string(record) + ":" + std::to_string(tag.ID()) + "=" + tag.GetRawString());
    }
  return out;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += item + " | ";
  return out;
}

std::vector<std::string> Keywords(const QString& file) {
  TIPTCData data;
  data.LoadFromJPEG(file.toStdString());
  return data.GetKeywords();
}

}  // namespace

class FeldsatzTest : public QObject {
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
  // A picture that holds a value in every field, in IIM and in its XMP packet.
  QString Tagged(const QString& relative) {
    const QString path = Path(relative);
    TTestFolders::Write(path, QByteArray::fromStdString(kelvane_test::MinimalJpeg()));
    TFieldSet f = TFieldSet::Cleared();
    f.Bylines = std::vector<std::pair<std::string, std::string>>{{"Alt Autor", "Alt Titel"}};
    f.CopyrightNotice = "(c) Alt";
    f.City = "Altstadt";
    f.CountryName = "Altland";
    f.ProvinceOrState = "Altprovinz";
    f.SubLocation = "Altviertel";
    f.DateCreated = zelk::EncodeDate(2001, 2, 3);
    f.TimeCreated = "10:11:12+01:00";
    f.Source = "Alte Quelle";
    f.Credit = "Alter Vermerk";
    f.Keywords = std::vector<std::string>{"b", "a"};
    f.Contacts = std::vector<std::string>{"Alter Kontakt"};
    f.Headline = "Alter Titel";
    f.CaptionOrAbstract = "Alte Beschreibung";
    f.ObjectName = "Altes Objekt";
    f.Instructions = "Alte Anweisung";
    f.JobId = "ALT-1";
    f.CountryCode = "AUT";
    f.CaptionWriter = "alt";
    f.CreatorEmail = "alt@example.org";
    f.UsageTerms = "Alte Bedingungen";
    f.Xmp = TXmpWriting::xwAlways;
    TImageTagger tagger(f);
    tagger.Load(path.toStdString());
    tagger.Apply();
    tagger.Save(path.toStdString());
    return path;
  }
  void Run(TfrmHaupt& w) {
    FDialogs.YesNoAnswers = {TModalResult::mrYes};
    w.ToolButton5->trigger();
  }
  // Every field of the form with a new value, the further ones ticked.
  static void FillForm(TfrmHaupt& w) {
    w.SetBylineValues({"Neu Autor=Neu Titel", "Zweite="});
    w.ComboBox1->setEditText(QStringLiteral("© %Y Neu"));
    w.Edit4->setText(QStringLiteral("Köln"));
    w.Edit5->setText(QStringLiteral("Deutschland"));
    w.Edit3->setText(QStringLiteral("NRW"));
    w.Edit6->setText(QStringLiteral("Domviertel"));
    w.SetPickerDate(zelk::EncodeDate(2024, 5, 17));
    w.Edit7->setText(QStringLiteral("Agentur"));
    w.Edit8->setText(QStringLiteral("Foto: Neu"));
    w.Memo1->setPlainText(QStringLiteral("a\nc\nc"));
    w.Memo2->setPlainText(QStringLiteral("Redaktion"));
    w.Edit2->setText(QStringLiteral("Neuer Titel %F"));
    w.Memo3->setPlainText(QStringLiteral("Neue Beschreibung am %D"));
    w.edtObjectName->setText(QStringLiteral("Objekt %F"));
    w.edtInstructions->setText(QStringLiteral("Sperrfrist"));
    w.edtJobId->setText(QStringLiteral("J-2"));
    w.edtCountryCode->setText(QStringLiteral("DEU"));
    w.edtCaptionWriter->setText(QStringLiteral("neu"));
    w.edtTimeCreated->setText(QStringLiteral("14:30:00+02:00"));
    w.edtCreatorEmail->setText(QStringLiteral("neu@example.org"));
    w.edtCreatorPhone->setText(QStringLiteral("+49 221 1"));
    w.edtCreatorUrl->setText(QStringLiteral("https://example.org"));
    w.edtCreatorAddress->setText(QStringLiteral("Domplatz 1"));
    w.edtCreatorCity->setText(QStringLiteral("Köln"));
    w.edtCreatorPostalCode->setText(QStringLiteral("50667"));
    w.edtCreatorCountry->setText(QStringLiteral("Deutschland"));
    w.edtUsageTerms->setText(QStringLiteral("Nur redaktionell"));
    for (const TFieldKey& key : FieldKeys()) w.Tick(key.Key)->setChecked(true);
  }
  // The form as a field-set text: values and ticks.
  static std::string Form(const TfrmHaupt& w) { return FieldSetXmp(w.GetFormFields(), w.TickedKeys()); }

private slots:
  void init() {
    FFolders.reset();
    FFolders = std::make_unique<TTestFolders>();
    FDialogs = TFakeDialogs();
  }
  void cleanup() { FFolders.reset(); }

  // At start the fields of the first tabs, headline, caption, keywords and
  // contacts are ticked, the further ones not; typing into one ticks it.
  void ticksAtStart() {
    auto w = Create();
    for (const TFieldKey& key : FieldKeys()) {
      QCheckBox* tick = w->Tick(key.Key);
      QVERIFY(tick);
      const std::string name = key.Key;
      const bool more = name == "ObjectName" || name == "Instructions" || name == "JobId" ||
                        name == "CountryCode" || name == "CaptionWriter" || name == "TimeCreated" ||
                        name.rfind("Creator", 0) == 0 || name == "UsageTerms";
      QVERIFY2(tick->isChecked() != more, key.Key);
    }
    QCOMPARE(w->Tick("City")->text(), QStringLiteral("anwenden"));
    QVERIFY(w->rbKeywordsReplace->isChecked() && w->rbContactsReplace->isChecked());
    QCOMPARE(w->PageControl1->tabText(2), QStringLiteral("Weitere"));
    QTest::keyClicks(w->edtJobId, QStringLiteral("J"));
    QVERIFY(w->Tick("JobId")->isChecked());
    // The template fills the form, its ticks stay.
    w->Tick("City")->setChecked(false);
    w->LoadTemplate(Tagged("t.jpg"));
    QCOMPARE(w->Edit4->text(), QStringLiteral("Altstadt"));
    QVERIFY(!w->Tick("City")->isChecked());
  }

  // An unticked field is not written: its datasets and XMP values stay as
  // the picture had them, byte for byte; the closing message and the
  // copyright history leave it out.
  void untickedFieldsLeaveThePicturesValues() {
    const QString a = Tagged("a.jpg");
    const std::vector<std::string> before = DatasetsBut(a, {90, 105});
    const TFieldSet xmpBefore = ReadPictureFields(a.toStdString());
    auto w = Create();
    w->AddImages({a}, true);
    FillForm(*w);
    for (const TFieldKey& key : FieldKeys())
      w->Tick(key.Key)->setChecked(std::string(key.Key) == "City" || std::string(key.Key) == "Headline");
    const int history = w->ComboBox1->count();
    Run(*w);
    QVERIFY(FDialogs.Exceptions.isEmpty());
    // Without the "%Y" run there is no word of capture dates either.
    QCOMPARE(FDialogs.Boxes.last().Text, QStringLiteral("Es wurde 1 Datei bearbeitet."));
    QCOMPARE(w->ComboBox1->count(), history);
    const std::vector<std::string> got = DatasetsBut(a, {90, 105});
    QCOMPARE(QString::fromStdString(Join(got)), QString::fromStdString(Join(before)));
    const TFieldSet after = ReadPictureFields(a.toStdString());
    QCOMPARE(after.City, std::optional<std::string>("Köln"));
    QCOMPARE(after.Headline, std::optional<std::string>("Neuer Titel a"));  // "%F" filled
    QCOMPARE(after.CreatorEmail, xmpBefore.CreatorEmail);
    QCOMPARE(after.UsageTerms, xmpBefore.UsageTerms);
    QCOMPARE(after.ObjectName, xmpBefore.ObjectName);
    QCOMPARE(after.Keywords, xmpBefore.Keywords);
  }

  // "Schlagwörter ergänzen": each picture keeps its keywords in their order
  // and gets the new ones it lacks, once; so for contacts.
  void keywordsAdded() {
    const QString a = Tagged("a.jpg");
    const QString b = Path("b.jpg");
    TTestFolders::Write(b, QByteArray::fromStdString(kelvane_test::MinimalJpeg()));
    auto w = Create();
    w->AddImages({a, b}, true);
    w->Memo1->setPlainText(QStringLiteral("a\nc\nc"));
    w->Memo2->setPlainText(QStringLiteral("Neuer Kontakt\nAlter Kontakt"));
    w->rbKeywordsAdd->setChecked(true);
    w->rbContactsAdd->setChecked(true);
    Run(*w);
    QVERIFY(FDialogs.Exceptions.isEmpty());
    QCOMPARE(Keywords(a), (std::vector<std::string>{"b", "a", "c"}));
    QCOMPARE(Keywords(b), (std::vector<std::string>{"a", "c"}));
    QCOMPARE(*ReadPictureFields(a.toStdString()).Keywords, (std::vector<std::string>{"b", "a", "c"}));  // XMP too
    TIPTCData data;
    data.LoadFromJPEG(a.toStdString());
    QCOMPARE(data.GetContacts(), (std::vector<std::string>{"Alter Kontakt", "Neuer Kontakt"}));
  }

  // A set saved, the program started anew, the set loaded: the same run,
  // byte for byte. The file is offered among the last ones in the menu.
  void savedSetGivesTheSameRun() {
    const QString original = Tagged("original.jpg");
    const QByteArray bytes = TTestFolders::Read(original);
    const QString a = Path("eins/bild.jpg"), b = Path("zwei/bild.jpg");
    TTestFolders::Write(a, bytes);
    TTestFolders::Write(b, bytes);
    const QString set = Path("agentur.xmp");
    {
      auto w = Create();
      FillForm(*w);
      w->Tick("Credit")->setChecked(false);
      w->rbKeywordsAdd->setChecked(true);
      w->CheckBox2->setChecked(true);
      FDialogs.SaveFileAnswers = {set};
      w->Feldsatzspeichern1->trigger();
      QVERIFY(FDialogs.Exceptions.isEmpty());
      QVERIFY(QFile::exists(set));
      w->AddImages({a}, true);
      Run(*w);
    }
    auto w = Create();
    QVERIFY(w->LetzteFeldsaetze[0]->isVisible());
    QVERIFY(w->LetzteFeldsaetze[0]->text().endsWith(QStringLiteral("agentur.xmp")));
    QVERIFY(!w->LetzteFeldsaetze[1]->isVisible());
    FDialogs.OpenFileAnswers = {set};
    w->Feldsatzladen1->trigger();
    QVERIFY(FDialogs.Exceptions.isEmpty());
    QVERIFY(!w->Tick("Credit")->isChecked());
    QVERIFY(w->rbKeywordsAdd->isChecked() && w->CheckBox2->isChecked());
    w->AddImages({b}, true);
    Run(*w);
    QVERIFY(TTestFolders::Read(a) != bytes);
    QCOMPARE(TTestFolders::Read(b), TTestFolders::Read(a));

    // The entry of the menu loads it too.
    w->edtJobId->setText(QString());
    w->LetzteFeldsaetze[0]->trigger();
    QCOMPARE(w->edtJobId->text(), QStringLiteral("J-2"));
  }

  // A preset of another program (exiftool's here) fills the fields it holds
  // and ticks them; every other field is emptied and unticked.
  void presetOfAnotherProgram() {
    if (QProcess::execute(QStringLiteral("exiftool"), {QStringLiteral("-ver")}) != 0) QSKIP("exiftool is not installed");
    const QString preset = Path("preset.xmp");
    QProcess::execute(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-o"), preset,
                                                   QStringLiteral("-XMP-dc:Subject=Dom"),
                                                   QStringLiteral("-XMP-dc:Subject=Rhein"),
                                                   QStringLiteral("-XMP-photoshop:City=Köln")});
    auto w = Create();
    FillForm(*w);
    FDialogs.OpenFileAnswers = {preset};
    w->Feldsatzladen1->trigger();
    QVERIFY(FDialogs.Exceptions.isEmpty());
    QCOMPARE(w->TickedKeys(), (std::vector<std::string>{"City", "Keywords"}));
    QCOMPARE(w->Edit4->text(), QStringLiteral("Köln"));
    QCOMPARE(w->Memo1->toPlainText(), QStringLiteral("Dom\nRhein"));
    QCOMPARE(w->Edit2->text(), QString());
  }

  // The form as it was when the program closed, ticks included, is there at
  // the next start; the ticks are kept in Kelvane.ini.
  void formSurvivesARestart() {
    std::string form;
    std::vector<std::string> ticks;
    {
      auto w = Create();
      FillForm(*w);
      w->Tick("Source")->setChecked(false);
      w->Tick("UsageTerms")->setChecked(false);
      w->rbContactsAdd->setChecked(true);
      form = Form(*w);
      ticks = w->TickedKeys();
      w->close();
    }
    QVERIFY(TTestFolders::Read(FFolders->DataDir() + QStringLiteral("/Kelvane.ini")).contains("Anwenden="));
    auto w = Create();
    QCOMPARE(Form(*w), form);
    QCOMPARE(w->TickedKeys(), ticks);
    QCOMPARE(w->Edit7->text(), QStringLiteral("Agentur"));  // unticked, its text kept
    QVERIFY(w->rbContactsAdd->isChecked());

    // The date field's "no date" comes back as such.
    w->SetPickerDate(0);
    w->close();
    w = Create();
    QCOMPARE(w->GetPickerDate(), 0.0);
    QVERIFY(w->Tick("DateCreated")->isChecked());
  }

  // Every further field goes into the picture and back into the form by
  // the template command.
  void furtherFieldsThroughTheTemplate() {
    const QString a = Tagged("a.jpg");
    auto w = Create();
    w->AddImages({a}, true);
    FillForm(*w);
    Run(*w);
    QVERIFY(FDialogs.Exceptions.isEmpty());
    const std::vector<TLimitedEdit*> more = {
        w->edtObjectName,   w->edtInstructions,   w->edtJobId,          w->edtCountryCode,       w->edtCaptionWriter,
        w->edtTimeCreated,  w->edtCreatorEmail,   w->edtCreatorPhone,   w->edtCreatorUrl,        w->edtCreatorAddress,
        w->edtCreatorCity,  w->edtCreatorPostalCode, w->edtCreatorCountry, w->edtUsageTerms};
    QStringList texts;
    for (TLimitedEdit* edit : more) {
      texts << edit->text();
      edit->setText(QString());
    }
    w->LoadTemplate(a);
    texts[0] = QStringLiteral("Objekt a");  // the placeholder as the picture got it
    for (std::size_t i = 0; i < more.size(); ++i) QCOMPARE(more[i]->text(), texts[static_cast<int>(i)]);
  }

  // A time that is none stops the run before anything is written.
  void badTimeStopsTheRun() {
    const QString a = Tagged("a.jpg");
    const QByteArray before = TTestFolders::Read(a);
    auto w = Create();
    w->AddImages({a}, true);
    w->edtTimeCreated->setText(QStringLiteral("25:00"));
    w->Tick("TimeCreated")->setChecked(true);
    Run(*w);
    QVERIFY(FDialogs.Boxes.last().Text.startsWith(QStringLiteral("Die Aufnahmezeit \"25:00\" ist keine Uhrzeit")));
    QCOMPARE(TTestFolders::Read(a), before);
  }
};

QTEST_MAIN(FeldsatzTest)
#include "FeldsatzTest.moc"
