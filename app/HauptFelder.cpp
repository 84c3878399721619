// The main window's field set: building the field panel (the author grid,
// the date, the tab pages "Copyright", "Location" and "Weitere", headline,
// caption, keywords and contacts, each field with its tick "anwenden", and the
// group "Optionen") beside the image list, and reading and filling the field
// set, from the form and from field-set files.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "app/Controls.h"
#include "app/Haupt.h"
#include "app/Icons.h"
#include "app/ImageList.h"
#include "app/PicturePane.h"
#include "core/FieldSet.h"
#include "core/FieldSetFile.h"
#include "fs/TextFiles.h"

namespace kelvane {

namespace {

QLabel* FieldLabel(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setBuddy(buddy);
  return label;
}

// A tab page of one-line fields: the caption left, the field right.
QGridLayout* FieldPage(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 8, 8, 6);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(4);
  grid->setColumnStretch(1, 1);
  return grid;
}

void AddFieldRow(QGridLayout* grid, const QString& caption, QWidget* field, QWidget* tick, int column = 0,
                 int row = -1) {
  if (row < 0) row = grid->rowCount();
  grid->addWidget(FieldLabel(caption, field), row, column);
  grid->addWidget(field, row, column + 1);
  grid->addWidget(tick, row, column + 2);
}

// A caption with the field's tick at the right end of its line.
QHBoxLayout* CaptionRow(QWidget* caption, std::initializer_list<QWidget*> right) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(caption);
  row->addStretch(1);
  for (QWidget* widget : right) row->addWidget(widget);
  return row;
}

// The fields of the tab "Weitere", ticked only once the user gives them a
// value: with them unticked a run leaves those datasets as the pictures have them.
constexpr std::string_view kMoreKeys[] = {"ObjectName",   "Instructions", "JobId",          "CountryCode",
                                          "CaptionWriter", "TimeCreated", "CreatorEmail",   "CreatorPhone",
                                          "CreatorUrl",   "CreatorAddress", "CreatorCity",  "CreatorPostalCode",
                                          "CreatorCountry", "UsageTerms"};
bool TickedAtStart(std::string_view key) {
  return std::find(std::begin(kMoreKeys), std::end(kMoreKeys), key) == std::end(kMoreKeys);
}

// Days since 30 December 1899, the date type of the field set.
const QDate DateBase(1899, 12, 30);

}  // namespace

void TfrmHaupt::CreateControls() {
  CreateFieldControls();
  CreateTicks();
  CreateFieldPages();
  CreateMainArea(CreateFieldPanel());
}

// The controls of the list and the field set, with their limits.
void TfrmHaupt::CreateFieldControls() {
  CheckListBox1 = new TCheckListBox;
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));

  vleBylines = new TValueListEditor(QStringLiteral("Name"), QStringLiteral("Title"));
  vleBylines->setColumnWidth(0, 84);
  vleBylines->setColumnWidth(1, 569);
  vleBylines->setMinimumHeight(96);  // the header and three rows

  CheckBox2 = new QCheckBox(QStringLiteral("Exif-Datum verwenden"));
  CheckBox2->setLayoutDirection(Qt::RightToLeft);  // text left of the box
  CheckBox2->setToolTip(QStringLiteral("Jedes Bild erhält als Aufnahmedatum sein eigenes Exif-Aufnahmedatum. "
                                       "Bilder ohne Exif-Aufnahmedatum behalten ihr IPTC-Aufnahmedatum; "
                                       "Bilder ohne beides erhalten das Datum dieses Feldes."));
  DateTimePicker1 = new TDatePicker;
  DateTimePicker1->DateEdit->setMinimumWidth(110);

  ComboBox1 = new TComboBox(128);
  ComboBox1->addItems(DefaultCopyrightItems);
  ComboBox1->setEditText(QString());
  Edit1 = new TLimitedEdit;
  Edit2 = new TLimitedEdit(256);
  Edit3 = new TLimitedEdit(64);
  Edit4 = new TLimitedEdit(32);
  Edit5 = new TLimitedEdit(64);
  Edit6 = new TLimitedEdit(64);
  Edit7 = new TLimitedEdit(32);
  Edit8 = new TLimitedEdit(32);
  Memo1 = new TMemo(2000);
  Memo2 = new TMemo(2000);
  Memo3 = new TMemo(2000);
  // Keywords and contacts scroll when they hold more lines than they show.
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Memo1->setToolTip(QStringLiteral("Ein Schlagwort je Zeile"));
  Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  for (TMemo* memo : {Memo1, Memo2, Memo3}) memo->setMinimumHeight(46);

  // The tab "Weitere", with the limits of their IIM datasets; the creator's
  // contact details and the usage terms go into XMP alone and have none.
  edtObjectName = new TLimitedEdit(64);
  edtInstructions = new TLimitedEdit(256);
  edtJobId = new TLimitedEdit(32);
  edtCountryCode = new TLimitedEdit(3);
  edtCaptionWriter = new TLimitedEdit(32);
  edtTimeCreated = new TLimitedEdit(14);
  edtTimeCreated->setPlaceholderText(QStringLiteral("HH:MM:SS"));
  edtTimeCreated->setToolTip(QStringLiteral("Aufnahmezeit HH:MM:SS, wahlweise mit dem Abstand zu UTC, z. B. "
                                            "14:30:00+02:00; sie wird mit dem Aufnahmedatum geschrieben"));
  edtCreatorEmail = new TLimitedEdit;
  edtCreatorPhone = new TLimitedEdit;
  edtCreatorUrl = new TLimitedEdit;
  edtCreatorAddress = new TLimitedEdit;
  edtCreatorCity = new TLimitedEdit;
  edtCreatorPostalCode = new TLimitedEdit;
  edtCreatorCountry = new TLimitedEdit;
  edtUsageTerms = new TLimitedEdit;
  for (TLimitedEdit* edit : {edtCreatorEmail, edtCreatorPhone, edtCreatorUrl, edtCreatorAddress, edtCreatorCity,
                             edtCreatorPostalCode, edtCreatorCountry, edtUsageTerms})
    edit->setToolTip(QStringLiteral("Nur im XMP-Paket: Bilder mit XMP erhalten den Wert dort"));

  rbKeywordsReplace = new QRadioButton(QStringLiteral("Schlagwörter ersetzen"));
  rbKeywordsAdd = new QRadioButton(QStringLiteral("Schlagwörter ergänzen"));
  rbContactsReplace = new QRadioButton(QStringLiteral("Kontakte ersetzen"));
  rbContactsAdd = new QRadioButton(QStringLiteral("Kontakte ergänzen"));
  rbKeywordsAdd->setToolTip(QStringLiteral("Jedes Bild behält seine Schlagwörter und erhält die hier genannten, "
                                           "die es noch nicht hat, am Ende"));
  rbContactsAdd->setToolTip(QStringLiteral("Jedes Bild behält seine Kontakte und erhält die hier genannten, "
                                           "die es noch nicht hat, am Ende"));
  for (QRadioButton* replace : {rbKeywordsReplace, rbContactsReplace}) {
    // Each pair is a choice of its own.
    auto* group = new QButtonGroup(this);
    group->addButton(replace);
    group->addButton(replace == rbKeywordsReplace ? rbKeywordsAdd : rbContactsAdd);
    replace->setChecked(true);
  }

  CheckBox1 = new QCheckBox(QStringLiteral("Nach der Verarbeitung Dateiauswahl leeren"));
  RadioButton1 = new QRadioButton(QStringLiteral("IPTC-Daten in die originalen Dateien schreiben"));
  RadioButton2 = new QRadioButton(QStringLiteral("Neue Datei mit den IPTC-Daten im folgenden Ordner erzeugen"));
  RadioButton1->setChecked(true);

  auto flatButton = [](TIconKind icon, const QString& hint) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(MakeIcon(icon));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(27, 27);
    button->setToolTip(hint);
    return button;
  };
  SpeedButton1 = flatButton(TIconKind::ikBrowseFolder, QStringLiteral("Ordner suchen"));
  SpeedButton2 = flatButton(TIconKind::ikTemplate, QStringLiteral("IPTC-Tags aus anderer Datei als Vorlage übernehmen"));
}

// A tick "anwenden" for every field of the set, in the form's order.
void TfrmHaupt::CreateTicks() {
  const std::pair<std::string_view, QWidget*> fields[] = {
      {"Bylines", vleBylines},           {"CopyrightNotice", ComboBox1},   {"City", Edit4},
      {"CountryName", Edit5},            {"ProvinceOrState", Edit3},       {"SubLocation", Edit6},
      {"DateCreated", DateTimePicker1},  {"Source", Edit7},                {"Credit", Edit8},
      {"Keywords", Memo1},               {"Contacts", Memo2},              {"Headline", Edit2},
      {"CaptionOrAbstract", Memo3},      {"ObjectName", edtObjectName},    {"Instructions", edtInstructions},
      {"JobId", edtJobId},               {"CountryCode", edtCountryCode},  {"CaptionWriter", edtCaptionWriter},
      {"TimeCreated", edtTimeCreated},   {"CreatorEmail", edtCreatorEmail}, {"CreatorPhone", edtCreatorPhone},
      {"CreatorUrl", edtCreatorUrl},     {"CreatorAddress", edtCreatorAddress}, {"CreatorCity", edtCreatorCity},
      {"CreatorPostalCode", edtCreatorPostalCode}, {"CreatorCountry", edtCreatorCountry},
      {"UsageTerms", edtUsageTerms},
  };
  for (const auto& [key, field] : fields) {
    const TFieldKey* named = FindFieldKey(key);
    auto* tick = new QCheckBox(QString::fromUtf8(TickText));
    tick->setObjectName(QStringLiteral("Tick") + QString::fromUtf8(key.data(), static_cast<int>(key.size())));
    tick->setToolTip(QStringLiteral("%1 in die Bilder schreiben; ohne Haken bleibt das Feld in jedem Bild, wie es ist")
                         .arg(QString::fromUtf8(named ? named->Label : "")));
    tick->setChecked(TickedAtStart(key));
    FTicks.emplace_back(std::string(key), tick);
    connect(tick, &QCheckBox::toggled, this, [this] { TicksChanged(); });
    // A value typed into a field is meant to be written: its tick follows.
    if (auto* edit = qobject_cast<QLineEdit*>(field))
      connect(edit, &QLineEdit::textEdited, tick, [tick] { tick->setChecked(true); });
  }
  if (QLineEdit* edit = ComboBox1->lineEdit()) {
    QCheckBox* tick = Tick("CopyrightNotice");
    connect(edit, &QLineEdit::textEdited, tick, [tick] { tick->setChecked(true); });
  }
}

QCheckBox* TfrmHaupt::Tick(std::string_view key) const {
  for (const auto& [name, tick] : FTicks)
    if (name == key) return tick;
  return nullptr;
}

std::vector<std::string> TfrmHaupt::TickedKeys() const {
  std::vector<std::string> keys;
  for (const auto& [name, tick] : FTicks)
    if (tick->isChecked()) keys.push_back(name);
  return keys;
}

void TfrmHaupt::SetTicks(const std::vector<std::string>& keys) {
  FSettingTicks = true;
  for (const auto& [name, tick] : FTicks) tick->setChecked(std::find(keys.begin(), keys.end(), name) != keys.end());
  FSettingTicks = false;
  TicksChanged();
}

void TfrmHaupt::TicksChanged() {
  if (FSettingTicks) return;
  std::vector<std::string> keys = TickedKeys();
  if (FWindowState.Anwenden == keys) return;
  FWindowState.Anwenden = std::move(keys);
  SaveWindowState();
}

// The tab pages "Copyright", "Location" and "Weitere".
void TfrmHaupt::CreateFieldPages() {
  // Page "Copyright".
  TabSheet1 = new QWidget;
  QGridLayout* copyright = FieldPage(TabSheet1);
  auto* hint = new QLabel(QStringLiteral("(%Y setzt aus dem Exif-Datum das Jahr ein)"));
  hint->setEnabled(false);  // a note, drawn in the muted text colour
  hint->setToolTip(QStringLiteral("Jedes Bild erhält das Jahr seines Exif-Aufnahmedatums. Bilder ohne "
                                  "Exif-Aufnahmedatum erhalten das Jahr ihres IPTC-Aufnahmedatums, ohne "
                                  "beides das Jahr des Aufnahmedatums im Feld Date (ohne Datum das "
                                  "laufende Jahr)."));
  AddFieldRow(copyright, QStringLiteral("Copyright:"), ComboBox1, Tick("CopyrightNotice"));
  copyright->addWidget(hint, copyright->rowCount(), 1);
  AddFieldRow(copyright, QStringLiteral("Source - Verbreiter des Bildes:"), Edit7, Tick("Source"));
  AddFieldRow(copyright, QStringLiteral("Credit - Vermerk bei Publikation:"), Edit8, Tick("Credit"));
  copyright->setRowStretch(copyright->rowCount(), 1);

  // Page "Location".
  TabSheet2 = new QWidget;
  QGridLayout* location = FieldPage(TabSheet2);
  AddFieldRow(location, QStringLiteral("City - Aufnahmeort:"), Edit4, Tick("City"));
  AddFieldRow(location, QStringLiteral("Country - Land:"), Edit5, Tick("CountryName"));
  AddFieldRow(location, QStringLiteral("ProvinceOrState:"), Edit3, Tick("ProvinceOrState"));
  AddFieldRow(location, QStringLiteral("SubLocation:"), Edit6, Tick("SubLocation"));
  location->setRowStretch(location->rowCount(), 1);

  CreateMorePage();

  PageControl1 = new QTabWidget;
  PageControl1->addTab(TabSheet1, QStringLiteral("Copyright"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Location"));
  PageControl1->addTab(TabSheet3, QStringLiteral("Weitere"));
  PageControl1->setCurrentIndex(0);
  PageControl1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// A page that scrolls its fields and asks for no height of its own: the tab
// widget, which takes the largest height its pages ask for, keeps that of
// the other pages.
class TScrollPage : public QScrollArea {
public:
  QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), 0}; }
  QSize minimumSizeHint() const override { return {QScrollArea::minimumSizeHint().width(), 0}; }
};

// Page "Weitere": the fields IIM and XMP hold for a picture desk on the
// left, the creator's contact details (XMP alone) on the right, each with
// its tick under the column's heading "anwenden".
void TfrmHaupt::CreateMorePage() {
  auto* scroll = new TScrollPage;
  scroll->setObjectName(QStringLiteral("TabSheet3"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  QGridLayout* more = FieldPage(content);
  more->setColumnMinimumWidth(3, 12);
  const struct {
    const char* Caption;
    TLimitedEdit* Edit;
    const char* Key;
  } left[] = {
      {"Objektname:", edtObjectName, "ObjectName"},          {"Anweisungen:", edtInstructions, "Instructions"},
      {"Auftragsnummer:", edtJobId, "JobId"},                {"Ländercode:", edtCountryCode, "CountryCode"},
      {"Verfasser:", edtCaptionWriter, "CaptionWriter"},     {"Aufnahmezeit:", edtTimeCreated, "TimeCreated"},
      {"Nutzungsbedingungen:", edtUsageTerms, "UsageTerms"},
  },
    right[] = {
        {"Urheber E-Mail:", edtCreatorEmail, "CreatorEmail"},   {"Urheber Telefon:", edtCreatorPhone, "CreatorPhone"},
        {"Urheber Website:", edtCreatorUrl, "CreatorUrl"},      {"Urheber Adresse:", edtCreatorAddress, "CreatorAddress"},
        {"Urheber Ort:", edtCreatorCity, "CreatorCity"},        {"Urheber PLZ:", edtCreatorPostalCode, "CreatorPostalCode"},
        {"Urheber Land:", edtCreatorCountry, "CreatorCountry"},
    };
  for (const int column : {2, 6}) {
    auto* heading = new QLabel(QString::fromUtf8(TickText));
    heading->setEnabled(false);  // a heading, drawn in the muted text colour
    more->addWidget(heading, 0, column, Qt::AlignCenter);
  }
  for (int i = 0; i < static_cast<int>(std::size(left)); ++i) {
    for (const auto* side : {&left[i], &right[i]}) {
      QCheckBox* tick = Tick(side->Key);
      // The column's heading names the tick.
      tick->setText(QString());
      tick->setAccessibleName(QString::fromUtf8(TickText));
      AddFieldRow(more, QString::fromUtf8(side->Caption), side->Edit, tick, side == &left[i] ? 0 : 4, i + 1);
      more->setAlignment(tick, Qt::AlignCenter);
    }
  }
  more->setColumnStretch(1, 1);
  more->setColumnStretch(5, 1);
  more->setRowStretch(static_cast<int>(std::size(left)) + 1, 1);
  scroll->setWidget(content);
  TabSheet3 = scroll;
}

// The field panel, top to bottom in screen order, ending with the group
// "Optionen".
QWidget* TfrmHaupt::CreateFieldPanel() {
  auto* panel = new QWidget;
  FFieldPanel = panel;
  auto* fields = new QVBoxLayout(panel);
  fields->setContentsMargins(6, 4, 8, 6);
  fields->setSpacing(3);

  fields->addLayout(CaptionRow(FieldLabel(QStringLiteral("Author (ByLine):"), vleBylines), {Tick("Bylines")}));
  // What grows with the window: the authors a little, the caption and the
  // keyword and contact lists most, as they hold the most lines.
  fields->addWidget(vleBylines, 1);
  fields->addSpacing(3);

  auto* dateRow = new QHBoxLayout;
  dateRow->setSpacing(8);
  dateRow->addWidget(CheckBox2);
  dateRow->addSpacing(24);
  dateRow->addWidget(FieldLabel(QStringLiteral("Date - Aufnahmedatum:"), DateTimePicker1));
  dateRow->addWidget(DateTimePicker1);
  dateRow->addStretch(1);
  dateRow->addWidget(Tick("DateCreated"));
  fields->addLayout(dateRow);
  fields->addSpacing(3);

  // The template button sits at the right end of the tab row.
  PageControl1->setCornerWidget(SpeedButton2, Qt::TopRightCorner);
  fields->addWidget(PageControl1);
  fields->addSpacing(3);

  auto* headlineRow = new QHBoxLayout;
  headlineRow->setSpacing(8);
  headlineRow->addWidget(FieldLabel(QStringLiteral("Headline - Titel der Bilder:"), Edit2));
  headlineRow->addWidget(Edit2, 1);
  headlineRow->addWidget(Tick("Headline"));
  fields->addLayout(headlineRow);
  fields->addSpacing(3);

  fields->addLayout(
      CaptionRow(FieldLabel(QStringLiteral("Caption - Beschreibung der Bilder:"), Memo3), {Tick("CaptionOrAbstract")}));
  fields->addWidget(Memo3, 1);
  fields->addSpacing(3);

  auto* memoGrid = new QGridLayout;
  memoGrid->setHorizontalSpacing(8);
  memoGrid->setVerticalSpacing(1);
  memoGrid->addLayout(CaptionRow(FieldLabel(QStringLiteral("Keywords - Schlagwörter, durch Komma getrennt:"), Memo1),
                                 {Tick("Keywords")}),
                      0, 0);
  memoGrid->addLayout(CaptionRow(rbKeywordsReplace, {rbKeywordsAdd}), 2, 0);
  memoGrid->addWidget(Memo1, 1, 0);
  memoGrid->addLayout(CaptionRow(FieldLabel(QStringLiteral("Kontakt - je eine Zeile:"), Memo2), {Tick("Contacts")}),
                      0, 1);
  memoGrid->addWidget(Memo2, 1, 1);
  memoGrid->addLayout(CaptionRow(rbContactsReplace, {rbContactsAdd}), 2, 1);
  memoGrid->setColumnStretch(0, 1);
  memoGrid->setColumnStretch(1, 1);
  fields->addLayout(memoGrid, 2);
  fields->addSpacing(3);

  auto* group = new QGroupBox(QStringLiteral("Optionen"));
  auto* options = new QGridLayout(group);
  options->setContentsMargins(8, 6, 8, 6);
  options->setHorizontalSpacing(6);
  options->setVerticalSpacing(3);
  options->addWidget(CheckBox1, 0, 0, 1, 3);
  options->addWidget(RadioButton1, 1, 0, 1, 3);
  options->addWidget(RadioButton2, 2, 0);
  options->addWidget(Edit1, 2, 1);
  options->addWidget(SpeedButton1, 2, 2);
  options->setColumnStretch(1, 1);
  fields->addWidget(group);
  return panel;
}

// The list with the picture pane under it beside the field panel, the
// status line and the tab order.
void TfrmHaupt::CreateMainArea(QWidget* panel) {
  PicturePane1 = new TPicturePane(*CheckListBox1->Pictures());
  Splitter2 = new QSplitter(Qt::Vertical);
  Splitter2->setObjectName(QStringLiteral("Splitter2"));
  Splitter2->addWidget(CheckListBox1);
  Splitter2->addWidget(PicturePane1);
  // The pane can be pushed out of the way; the list cannot.
  Splitter2->setCollapsible(0, false);
  Splitter2->setCollapsible(1, true);
  Splitter2->setStretchFactor(0, 3);
  Splitter2->setStretchFactor(1, 2);
  Splitter2->setSizes({400, 300});

  Splitter1 = new QSplitter(Qt::Horizontal);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->addWidget(Splitter2);
  Splitter1->addWidget(panel);
  Splitter1->setChildrenCollapsible(false);
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  // Wide enough for a thumbnail and the file name beside it.
  Splitter1->setSizes({350, 1016 - 350});
  setCentralWidget(Splitter1);

  StatusBar1 = statusBar();
  StatusBar1->setSizeGripEnabled(true);
  StatusPanel = new QLabel;
  StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  StatusPanel->setText(QString::fromUtf8(StatusPrefix) + u'0');
  StatusBar1->addWidget(StatusPanel, 1);

  // Tab order follows the screen order.
  QWidget* order[] = {CheckListBox1, vleBylines, CheckBox2, DateTimePicker1->CheckBox, DateTimePicker1->DateEdit,
                      PageControl1, ComboBox1, Edit7, Edit8, Edit4, Edit5, Edit3, Edit6, edtObjectName,
                      edtInstructions, edtJobId, edtCountryCode, edtCaptionWriter, edtTimeCreated, edtUsageTerms,
                      edtCreatorEmail, edtCreatorPhone, edtCreatorUrl, edtCreatorAddress, edtCreatorCity,
                      edtCreatorPostalCode, edtCreatorCountry, SpeedButton2, Edit2, Memo3, Memo1,
                      rbKeywordsReplace, rbKeywordsAdd, Memo2, rbContactsReplace, rbContactsAdd, CheckBox1,
                      RadioButton1, RadioButton2, Edit1, SpeedButton1};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

zelk::TDateTime TfrmHaupt::GetPickerDate() const {
  if (!DateTimePicker1->Checked()) return 0;
  return static_cast<zelk::TDateTime>(DateBase.daysTo(DateTimePicker1->Date()));
}

void TfrmHaupt::SetPickerDate(zelk::TDateTime date) {
  if (date == 0) {
    DateTimePicker1->SetDate(QDate::currentDate());
    DateTimePicker1->SetChecked(false);
    return;
  }
  DateTimePicker1->SetDate(DateBase.addDays(static_cast<qint64>(std::floor(date))));
  DateTimePicker1->SetChecked(true);
}

void TfrmHaupt::WriteCopyrightFile() const {
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(ComboBox1->count()));
  for (int i = 0; i < ComboBox1->count(); ++i) items.push_back(ComboBox1->itemText(i).toStdString());
  // Replaced as a whole, so a failed write keeps the old history.
  WriteLineFile(CopyrightFileName(), items);
}

TFieldSet TfrmHaupt::GetFormFields() const {
  const auto trimmed = [](const QString& text) { return Trim(text.toStdString()); };
  TFieldSet fields;
  auto& bylines = fields.Bylines.emplace();
  for (const auto& [name, title] : vleBylines->Pairs()) bylines.emplace_back(name.toStdString(), title.toStdString());
  fields.CopyrightNotice = trimmed(ComboBox1->currentText());
  fields.City = trimmed(Edit4->text());
  fields.CountryName = trimmed(Edit5->text());
  fields.ProvinceOrState = trimmed(Edit3->text());
  fields.SubLocation = trimmed(Edit6->text());
  fields.DateCreated = GetPickerDate();
  fields.DateFromExif = CheckBox2->isChecked();
  fields.Source = trimmed(Edit7->text());
  fields.Credit = trimmed(Edit8->text());
  fields.Keywords = ToUtf8(GetMemoLines(*Memo1));
  fields.Contacts = ToUtf8(GetMemoLines(*Memo2));
  fields.AddKeywords = rbKeywordsAdd->isChecked();
  fields.AddContacts = rbContactsAdd->isChecked();
  fields.Headline = trimmed(Edit2->text());
  // Inner line breaks stay as the field holds them: LF.
  fields.CaptionOrAbstract = trimmed(Memo3->toPlainText());
  fields.ObjectName = trimmed(edtObjectName->text());
  fields.Instructions = trimmed(edtInstructions->text());
  fields.JobId = trimmed(edtJobId->text());
  fields.CountryCode = trimmed(edtCountryCode->text());
  fields.CaptionWriter = trimmed(edtCaptionWriter->text());
  fields.TimeCreated = trimmed(edtTimeCreated->text());
  fields.CreatorEmail = trimmed(edtCreatorEmail->text());
  fields.CreatorPhone = trimmed(edtCreatorPhone->text());
  fields.CreatorUrl = trimmed(edtCreatorUrl->text());
  fields.CreatorAddress = trimmed(edtCreatorAddress->text());
  fields.CreatorCity = trimmed(edtCreatorCity->text());
  fields.CreatorPostalCode = trimmed(edtCreatorPostalCode->text());
  fields.CreatorCountry = trimmed(edtCreatorCountry->text());
  fields.UsageTerms = trimmed(edtUsageTerms->text());
  // Pictures with XMP get the values there too; with "XMP-Daten immer
  // schreiben" so do those without.
  fields.Xmp = FSettings.XmpImmer ? TXmpWriting::xwAlways : TXmpWriting::xwExisting;
  return fields;
}

TFieldSet TfrmHaupt::GetFieldSet() const {
  TFieldSet fields = GetFormFields();
  // An unticked field stays unset: the run leaves it in every picture as it is.
  for (const auto& [key, tick] : FTicks)
    if (!tick->isChecked()) SetFieldApplied(fields, key, false);
  // The date option belongs to the date created.
  if (!fields.DateCreated) fields.DateFromExif = false;
  return fields;
}

void TfrmHaupt::SetFormFields(const TFieldSet& fields) {
  const auto text = [](TLimitedEdit* edit, const std::optional<std::string>& value) {
    if (value) edit->setText(FromUtf8(*value));
  };
  if (fields.Bylines) {
    QList<TValueListEditor::TPair> rows;
    for (const auto& [name, title] : *fields.Bylines) rows.append({FromUtf8(name), FromUtf8(title)});
    vleBylines->SetPairs(rows);
  }
  if (fields.CopyrightNotice) ComboBox1->setEditText(FromUtf8(*fields.CopyrightNotice));
  text(Edit4, fields.City);
  text(Edit5, fields.CountryName);
  if (fields.Keywords) SetMemoLines(*Memo1, FromUtf8(*fields.Keywords));
  if (fields.DateCreated) SetPickerDate(*fields.DateCreated);
  text(Edit7, fields.Source);
  text(Edit8, fields.Credit);
  if (fields.Contacts) SetMemoLines(*Memo2, FromUtf8(*fields.Contacts));
  text(Edit2, fields.Headline);
  if (fields.CaptionOrAbstract) {
    // Captions break lines with CR, LF or CR LF; the field takes each as one break.
    QString caption = FromUtf8(*fields.CaptionOrAbstract);
    caption.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    SetMemoLines(*Memo3, caption.split(u'\n'));
  }
  text(Edit3, fields.ProvinceOrState);
  text(Edit6, fields.SubLocation);
  text(edtObjectName, fields.ObjectName);
  text(edtInstructions, fields.Instructions);
  text(edtJobId, fields.JobId);
  text(edtCountryCode, fields.CountryCode);
  text(edtCaptionWriter, fields.CaptionWriter);
  text(edtTimeCreated, fields.TimeCreated);
  text(edtCreatorEmail, fields.CreatorEmail);
  text(edtCreatorPhone, fields.CreatorPhone);
  text(edtCreatorUrl, fields.CreatorUrl);
  text(edtCreatorAddress, fields.CreatorAddress);
  text(edtCreatorCity, fields.CreatorCity);
  text(edtCreatorPostalCode, fields.CreatorPostalCode);
  text(edtCreatorCountry, fields.CreatorCountry);
  text(edtUsageTerms, fields.UsageTerms);
}

QStringList TfrmHaupt::GetMemoLines(const TMemo& memo) { return memo.Lines(); }
void TfrmHaupt::SetMemoLines(TMemo& memo, const QStringList& lines) { memo.SetLines(lines); }
QStringList TfrmHaupt::GetBylineValues() const { return vleBylines->Strings(); }
void TfrmHaupt::SetBylineValues(const QStringList& rows) { vleBylines->SetStrings(rows); }

}  // namespace kelvane
