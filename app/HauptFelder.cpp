// The main window's field set: building the field panel (the author grid,
// the date, the tab pages "Copyright" and "Location", headline, caption,
// keywords and contacts, and the group "Optionen") beside the image list, and
// reading and filling the field set.
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/Controls.h"
#include "app/Haupt.h"
#include "app/Icons.h"
#include "app/ImageList.h"
#include "app/PicturePane.h"
#include "core/FieldSet.h"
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

void AddFieldRow(QGridLayout* grid, const QString& caption, QWidget* field) {
  const int row = grid->rowCount();
  grid->addWidget(FieldLabel(caption, field), row, 0);
  grid->addWidget(field, row, 1);
}

// Days since 30 December 1899, the date type of the field set.
const QDate DateBase(1899, 12, 30);

}  // namespace

void TfrmHaupt::CreateControls() {
  CreateFieldControls();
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

// The tab pages "Copyright" and "Location".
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
  AddFieldRow(copyright, QStringLiteral("Copyright:"), ComboBox1);
  copyright->addWidget(hint, copyright->rowCount(), 1);
  AddFieldRow(copyright, QStringLiteral("Source - Verbreiter des Bildes:"), Edit7);
  AddFieldRow(copyright, QStringLiteral("Credit - Vermerk bei Publikation:"), Edit8);
  copyright->setRowStretch(copyright->rowCount(), 1);

  // Page "Location".
  TabSheet2 = new QWidget;
  QGridLayout* location = FieldPage(TabSheet2);
  AddFieldRow(location, QStringLiteral("City - Aufnahmeort:"), Edit4);
  AddFieldRow(location, QStringLiteral("Country - Land:"), Edit5);
  AddFieldRow(location, QStringLiteral("ProvinceOrState:"), Edit3);
  AddFieldRow(location, QStringLiteral("SubLocation:"), Edit6);
  location->setRowStretch(location->rowCount(), 1);

  PageControl1 = new QTabWidget;
  PageControl1->addTab(TabSheet1, QStringLiteral("Copyright"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Location"));
  PageControl1->setCurrentIndex(0);
  PageControl1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The field panel, top to bottom in screen order, ending with the group
// "Optionen".
QWidget* TfrmHaupt::CreateFieldPanel() {
  auto* panel = new QWidget;
  FFieldPanel = panel;
  auto* fields = new QVBoxLayout(panel);
  fields->setContentsMargins(6, 4, 8, 6);
  fields->setSpacing(3);

  fields->addWidget(FieldLabel(QStringLiteral("Author (ByLine):"), vleBylines));
  // What grows with the window: the authors a little, the caption and the
  // keyword and contact lists most, as they hold the most lines.
  fields->addWidget(vleBylines, 2);
  fields->addSpacing(3);

  auto* dateRow = new QHBoxLayout;
  dateRow->setSpacing(8);
  dateRow->addWidget(CheckBox2);
  dateRow->addSpacing(24);
  dateRow->addWidget(FieldLabel(QStringLiteral("Date - Aufnahmedatum:"), DateTimePicker1));
  dateRow->addWidget(DateTimePicker1);
  dateRow->addStretch(1);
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
  fields->addLayout(headlineRow);
  fields->addSpacing(3);

  fields->addWidget(FieldLabel(QStringLiteral("Caption - Beschreibung der Bilder:"), Memo3));
  fields->addWidget(Memo3, 2);
  fields->addSpacing(3);

  auto* memoGrid = new QGridLayout;
  memoGrid->setHorizontalSpacing(8);
  memoGrid->setVerticalSpacing(3);
  memoGrid->addWidget(FieldLabel(QStringLiteral("Keywords - Schlagwörter, durch Komma getrennt:"), Memo1), 0, 0);
  memoGrid->addWidget(Memo1, 1, 0);
  memoGrid->addWidget(FieldLabel(QStringLiteral("Kontakt - je eine Zeile:"), Memo2), 0, 1);
  memoGrid->addWidget(Memo2, 1, 1);
  memoGrid->setColumnStretch(0, 1);
  memoGrid->setColumnStretch(1, 1);
  fields->addLayout(memoGrid, 3);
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
                      PageControl1, ComboBox1, Edit7, Edit8, Edit4, Edit5, Edit3, Edit6, SpeedButton2, Edit2,
                      Memo3, Memo1, Memo2, CheckBox1, RadioButton1, RadioButton2, Edit1, SpeedButton1};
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

TFieldSet TfrmHaupt::GetFieldSet() const {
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
  fields.Headline = trimmed(Edit2->text());
  // Inner line breaks stay as the field holds them: LF.
  fields.CaptionOrAbstract = trimmed(Memo3->toPlainText());
  // Pictures with XMP get the values there too; with "XMP-Daten immer
  // schreiben" so do those without.
  fields.Xmp = FSettings.XmpImmer ? TXmpWriting::xwAlways : TXmpWriting::xwExisting;
  return fields;
}

QStringList TfrmHaupt::GetMemoLines(const TMemo& memo) { return memo.Lines(); }
void TfrmHaupt::SetMemoLines(TMemo& memo, const QStringList& lines) { memo.SetLines(lines); }
QStringList TfrmHaupt::GetBylineValues() const { return vleBylines->Strings(); }
void TfrmHaupt::SetBylineValues(const QStringList& rows) { vleBylines->SetStrings(rows); }

}  // namespace kelvane
