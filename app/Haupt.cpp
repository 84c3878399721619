#include "app/Haupt.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "app/Controls.h"
#include "app/Einstellungen.h"
#include "app/ErrorHandler.h"
#include "app/Fortschritt.h"
#include "app/Icons.h"
#include "app/ImageList.h"
#include "app/UserDialogs.h"
#include "core/IptcCharset.h"
#include "core/TagRun.h"
#include "exif/Errors.h"
#include "exif/IPTC.h"
#include "fs/IniFile.h"
#include "fs/PathMask.h"
#include "fs/SearchTool.h"
#include "fs/TextFiles.h"
#include "fs/eFileTools.h"

namespace kelvane {

namespace {

constexpr const char* ImageMask = "*.jpg";
constexpr const char* ImageFilter = "JPG (*.jpg)|*.jpg";
constexpr const char* BrowseTitle = "Ordner auswählen ...";
// Entries added between two rounds of event processing while a folder tree
// is added: the window stays responsive, and each round costs one insert
// notification instead of one per entry.
constexpr int AddBatchSize = 1000;

// Shows the wait cursor while it lives.
class TWaitCursor {
public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Runs an action when the scope ends, or earlier through Run; once either way.
template <class F>
class TFinally {
public:
  explicit TFinally(F action) : FAction(std::move(action)) {}
  ~TFinally() { Run(); }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;
  void Run() noexcept {
    if (!FArmed) return;
    FArmed = false;
    FAction();
  }

private:
  F FAction;
  bool FArmed = true;
};

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QStringList FromUtf8(const std::vector<std::string>& texts) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string& text : texts) out << FromUtf8(text);
  return out;
}

std::vector<std::string> ToUtf8(const QStringList& texts) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(texts.size()));
  for (const QString& text : texts) out.push_back(text.toStdString());
  return out;
}

// Lets the window repaint and the progress window's indicator turn. User
// input is processed too: the window stays usable, and what could change
// the image list is disabled while a run lasts.
void ProcessPendingEvents() { QCoreApplication::processEvents(); }

// The event processing of a run, between its steps: at most every 20 ms,
// which keeps the window and the indicator moving without a repaint for
// every image.
class TEventPump {
public:
  TEventPump() { FLast.start(); }
  void Pump() {
    if (FLast.elapsed() < 20) return;
    ProcessPendingEvents();
    FLast.restart();
  }

private:
  QElapsedTimer FLast;
};

QString TrimQ(const QString& text) { return FromUtf8(Trim(text.toStdString())); }


void CreateFolderIfMissing(const std::string& path, mode_t mode = 0777) {
  if (DirectoryExists(path)) return;
  if (::mkdir(path.c_str(), mode) != 0 && !(errno == EEXIST && DirectoryExists(path)))
    throw zelk::Exception(
        zelk::Format("Der Ordner \"%s\" kann nicht erstellt werden. %s", path.c_str(), std::strerror(errno)));
}

// The per-user configuration folder itself may be missing on a fresh
// account (unlike the application-data folder of other platforms); it is
// created with its parents, private to the user as the XDG rules ask.
void CreateFolderPath(const std::string& path) {
  for (std::size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
    if (!DirectoryExists(path.substr(0, pos))) CreateFolderIfMissing(path.substr(0, pos), 0700);
  if (!path.empty() && path.back() != '/') CreateFolderIfMissing(path, 0700);
}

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

const QStringList TfrmHaupt::DefaultCopyrightItems = {QString(), QStringLiteral("©"), QStringLiteral("(c)"),
                                                      QStringLiteral("copyright"), QStringLiteral("(c)opyright")};

TfrmHaupt::TfrmHaupt(IUserDialogs& dialogs, QWidget* parent) : QMainWindow(parent), FDialogs(dialogs) {
  setObjectName(QStringLiteral("frmHaupt"));
  setWindowIcon(MakeIcon(TIconKind::ikProgram));
  CreateActions();
  CreateControls();
  CreateMenus();
  CreateToolBar();
  ConnectCommands();
  resize(1016, 738);
  move(219, 119);
  Guarded(FDialogs, [this] { FormCreate(); });
}

TfrmHaupt::~TfrmHaupt() { FormDestroy(); }

void TfrmHaupt::SetWindows(TfrmFortschritt* fortschritt, TfrmXMP* xmp, TfrmEinstellungen* einstellungen) {
  FFortschritt = fortschritt;
  FXMP = xmp;
  FEinstellungen = einstellungen;
}

// ------------------------------------------------------------------ building

void TfrmHaupt::CreateActions() {
  auto action = [this](const QString& text, TIconKind* icon = nullptr) {
    auto* a = new QAction(text, this);
    if (icon) a->setIcon(MakeIcon(*icon));
    return a;
  };
  TIconKind addImage = TIconKind::ikAddImage, addFolder = TIconKind::ikAddFolder;
  TIconKind setTags = TIconKind::ikSetTags, xmpFile = TIconKind::ikXmpFile;

  Bildhinzufgen1 = action(QStringLiteral("Bild hinzufügen"), &addImage);
  Bildhinzufgen1->setShortcut(QKeySequence(Qt::Key_F5));
  Ordnerhinzufgen1 = action(QStringLiteral("Ordner hinzufügen"), &addFolder);
  Ordnerhinzufgen1->setShortcut(QKeySequence(Qt::Key_F6));
  Programmbeenden1 = action(QStringLiteral("Programm beenden"));
  Programmbeenden1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  Einstellungen1 = action(QStringLiteral("Einstellungen"));
  Info1 = action(QStringLiteral("Info ..."));
  Hilfe2 = action(QStringLiteral("Hilfe"));
  Hilfe2->setShortcut(QKeySequence(Qt::Key_F1));

  ToolButton1 = action(QStringLiteral("Einzelne Bilder hinzufügen"), &addImage);
  ToolButton3 = action(QStringLiteral("Ordner mit Bildern hinzufügen"), &addFolder);
  ToolButton5 = action(QStringLiteral("IPTC-Tag bei ausgewählten Bildern setzen"), &setTags);
  ToolButton7 = action(QStringLiteral("XMP-Datei aus erzeugen"), &xmpFile);
  for (QAction* a : {ToolButton1, ToolButton3, ToolButton5, ToolButton7}) a->setToolTip(a->text());

  IPTCTagsderDateialsVorlageverwenden1 = action(QStringLiteral("IPTC-Tags der Datei als Vorlage verwenden"));
  Allesmarkieren1 = action(QStringLiteral("Alles markieren"));
  AlleMarkierungenaufheben1 = action(QStringLiteral("Alle Markierungen aufheben"));
  Markierungenumkehren1 = action(QStringLiteral("Markierungen umkehren"));
  Entfernen1 = action(QStringLiteral("Auswahl komplett entfernen"));
}

void TfrmHaupt::CreateMenus() {
  QMenu* datei = menuBar()->addMenu(QStringLiteral("&Datei"));
  datei->addAction(Bildhinzufgen1);
  datei->addAction(Ordnerhinzufgen1);
  datei->addSeparator();
  datei->addAction(Programmbeenden1);
  QMenu* optionen = menuBar()->addMenu(QStringLiteral("&Optionen"));
  optionen->addAction(Einstellungen1);
  QMenu* hilfe = menuBar()->addMenu(QStringLiteral("&Hilfe"));
  hilfe->addAction(Info1);
  hilfe->addSeparator();
  hilfe->addAction(Hilfe2);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction(IPTCTagsderDateialsVorlageverwenden1);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(Allesmarkieren1);
  PopupMenu1->addAction(AlleMarkierungenaufheben1);
  PopupMenu1->addAction(Markierungenumkehren1);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(Entfernen1);
  CheckListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(CheckListBox1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu1->popup(CheckListBox1->viewport()->mapToGlobal(pos)); });
}

void TfrmHaupt::CreateToolBar() {
  QToolBar* bar = addToolBar(QStringLiteral("Werkzeugleiste"));
  bar->setObjectName(QStringLiteral("ToolBar1"));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setIconSize(QSize(24, 24));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  bar->toggleViewAction()->setEnabled(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  const QList<QAction*> buttons = {ToolButton1, ToolButton3, ToolButton5, ToolButton7};
  for (QAction* a : buttons) {
    if (a != buttons.front()) bar->addSeparator();
    bar->addAction(a);
    if (QWidget* button = bar->widgetForAction(a)) button->setFixedSize(31, 30);
  }
}

void TfrmHaupt::CreateControls() {
  CheckListBox1 = new TCheckListBox;
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));

  vleBylines = new TValueListEditor(QStringLiteral("Name"), QStringLiteral("Title"));
  vleBylines->setColumnWidth(0, 84);
  vleBylines->setColumnWidth(1, 569);
  vleBylines->setMinimumHeight(72);

  CheckBox2 = new QCheckBox(QStringLiteral("Exif-Datum verwenden"));
  CheckBox2->setLayoutDirection(Qt::RightToLeft);  // text left of the box
  // The capture date comes with the Exif engine; until then the option
  // cannot be chosen.
  CheckBox2->setEnabled(false);
  CheckBox2->setToolTip(QStringLiteral("Das Aufnahmedatum aus den Exif-Daten folgt mit einer späteren Version."));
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
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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

  // Page "Copyright".
  TabSheet1 = new QWidget;
  QGridLayout* copyright = FieldPage(TabSheet1);
  auto* hint = new QLabel(QStringLiteral("(%Y setzt aus dem Exif-Datum das Jahr ein)"));
  hint->setEnabled(false);  // a note, drawn in the muted text colour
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

  // The field panel, top to bottom in screen order.
  auto* panel = new QWidget;
  FFieldPanel = panel;
  auto* fields = new QVBoxLayout(panel);
  fields->setContentsMargins(6, 4, 8, 6);
  fields->setSpacing(3);

  fields->addWidget(FieldLabel(QStringLiteral("Author (ByLine):"), vleBylines));
  fields->addWidget(vleBylines, 3);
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
  fields->addWidget(Memo3, 3);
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

  auto* splitter = new QSplitter(Qt::Horizontal);
  splitter->setObjectName(QStringLiteral("Splitter1"));
  splitter->addWidget(CheckListBox1);
  splitter->addWidget(panel);
  splitter->setChildrenCollapsible(false);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({329, 1016 - 329});
  setCentralWidget(splitter);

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

template <class Sender, class Signal>
void TfrmHaupt::ConnectCommand(Sender* sender, Signal signal, void (TfrmHaupt::*command)()) {
  connect(sender, signal, this, [this, command] { Guarded(FDialogs, [this, command] { (this->*command)(); }); });
}

void TfrmHaupt::ConnectCommands() {
  ConnectCommand(Bildhinzufgen1, &QAction::triggered, &TfrmHaupt::Bildhinzufgen1Click);
  ConnectCommand(Ordnerhinzufgen1, &QAction::triggered, &TfrmHaupt::Ordnerhinzufgen1Click);
  ConnectCommand(Programmbeenden1, &QAction::triggered, &TfrmHaupt::Programmbeenden1Click);
  ConnectCommand(Einstellungen1, &QAction::triggered, &TfrmHaupt::Einstellungen1Click);
  ConnectCommand(Info1, &QAction::triggered, &TfrmHaupt::Info1Click);
  ConnectCommand(Hilfe2, &QAction::triggered, &TfrmHaupt::Hilfe2Click);
  ConnectCommand(ToolButton1, &QAction::triggered, &TfrmHaupt::ToolButton1Click);
  ConnectCommand(ToolButton3, &QAction::triggered, &TfrmHaupt::ToolButton3Click);
  ConnectCommand(ToolButton5, &QAction::triggered, &TfrmHaupt::ToolButton5Click);
  // ToolButton7 (sidecar files) gets its handler with that command.
  ConnectCommand(IPTCTagsderDateialsVorlageverwenden1, &QAction::triggered,
                 &TfrmHaupt::IPTCTagsderDateialsVorlageverwenden1Click);
  ConnectCommand(SpeedButton2, &QToolButton::clicked, &TfrmHaupt::SpeedButton2Click);
  ConnectCommand(Allesmarkieren1, &QAction::triggered, &TfrmHaupt::Allesmarkieren1Click);
  ConnectCommand(AlleMarkierungenaufheben1, &QAction::triggered, &TfrmHaupt::AlleMarkierungenaufheben1Click);
  ConnectCommand(Markierungenumkehren1, &QAction::triggered, &TfrmHaupt::Markierungenumkehren1Click);
  ConnectCommand(Entfernen1, &QAction::triggered, &TfrmHaupt::Entfernen1Click);
  ConnectCommand(SpeedButton1, &QToolButton::clicked, &TfrmHaupt::SpeedButton1Click);
  ConnectCommand(CheckListBox1, &QAbstractItemView::clicked, &TfrmHaupt::CheckListBox1Click);
  ConnectCommand(CheckListBox1->selectionModel(), &QItemSelectionModel::selectionChanged,
                 &TfrmHaupt::CheckListBox1Click);
  connect(CheckListBox1, &TCheckListBox::UrlsDropped, this,
          [this](const QList<QUrl>& urls) { Guarded(FDialogs, [this, &urls] { DropUrls(urls); }); });
}

// ------------------------------------------------------------ start and end

std::string TfrmHaupt::DataDir() { return AddBackslash(TDirInfo().GetAppDataDir()) + "Tarnwick/Kelvane/"; }
std::string TfrmHaupt::SettingsFileName() { return DataDir() + "Kelvane.ini"; }
std::string TfrmHaupt::CopyrightFileName() { return DataDir() + "copyr.dat"; }
std::string TfrmHaupt::HandOffFileName() { return TDirInfo().GetTempDir() + "lorvik.dat"; }

void TfrmHaupt::FormCreate() {
  setWindowTitle(QString::fromUtf8(Caption));
  ReadSettings();
  if (FSettings.FullScreen) setWindowState(windowState() | Qt::WindowMaximized);
  if (FSettings.AutoVoll) ComboBox1->SetAutoComplete(false);

  const std::string appData = AddBackslash(TDirInfo().GetAppDataDir());
  CreateFolderPath(appData);
  CreateFolderIfMissing(appData + "Tarnwick");
  CreateFolderIfMissing(appData + "Tarnwick/Kelvane");

  if (const auto handOff = ReadHandOffList(HandOffFileName())) {
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(handOff->size()));
    for (const std::string& line : *handOff) paths << FromUtf8(line);
    CheckListBox1->Model()->Clear();
    AddImages(paths, false);
    UpdateStatusBar();
    FHandOffMode = true;
    for (QAction* a : {Bildhinzufgen1, Ordnerhinzufgen1, ToolButton1, ToolButton3}) a->setEnabled(false);
    CheckListBox1->SetAcceptFileDrops(false);
  } else {
    StatusPanel->setText(QString::fromUtf8(StatusPrefix) + u'0');
  }

  HelpFile = QCoreApplication::applicationDirPath() + QStringLiteral("/kelvane.chm");

  if (const auto items = ReadLineFile(CopyrightFileName())) {
    ComboBox1->clear();
    for (const std::string& item : *items) ComboBox1->addItem(FromUtf8(item));
    ComboBox1->setEditText(QString());
  }

  DateTimePicker1->SetDate(QDate::currentDate());
  DateTimePicker1->SetChecked(true);
}

void TfrmHaupt::FormDestroy() { DeleteHandOffList(HandOffFileName()); }

void TfrmHaupt::ReadSettings() {
  const TIniFile ini(SettingsFileName());
  FSettings.Beenden = ini.ReadBool(SettingsSection, "Beenden", FSettings.Beenden);
  FSettings.FullScreen = ini.ReadBool(SettingsSection, "FullScreen", FSettings.FullScreen);
  FSettings.AutoVoll = ini.ReadBool(SettingsSection, "AutoVoll", FSettings.AutoVoll);
}

void TfrmHaupt::ApplySettings(const TSettings& settings) {
  FSettings = settings;
  ComboBox1->SetAutoComplete(!settings.AutoVoll);
}

// --------------------------------------------------------------- image list

int TfrmHaupt::ImageCount() const { return CheckListBox1->Model()->Count(); }
QString TfrmHaupt::ImagePath(int index) const { return CheckListBox1->Model()->Path(index); }
bool TfrmHaupt::IsMarked(int index) const { return CheckListBox1->Model()->Checked(index); }
void TfrmHaupt::SetMarked(int index, bool marked) { CheckListBox1->Model()->SetChecked(index, marked); }
void TfrmHaupt::AddImages(const QStringList& paths, bool marked) { CheckListBox1->Model()->Append(paths, marked); }

void TfrmHaupt::ClearImages() {
  CheckListBox1->Model()->Clear();
  UpdateStatusBar();
}

void TfrmHaupt::UpdateStatusBar() { StatusPanel->setText(QString::fromUtf8(StatusPrefix) + QString::number(ImageCount())); }

QString TfrmHaupt::StatusText() const { return StatusPanel->text(); }

void TfrmHaupt::ToolButton1Click() {
  const QStringList files = FDialogs.GetOpenFileNames(QString::fromUtf8(ImageFilter));
  AddImages(files, true);
  UpdateStatusBar();
}

void TfrmHaupt::ToolButton3Click() {
  const QString folder = FDialogs.BrowseFolder(QString::fromUtf8(BrowseTitle));
  if (!folder.isEmpty()) AddFolderImages(folder, true);
  UpdateStatusBar();
}

void TfrmHaupt::AddFolderImages(const QString& folder, bool recursive) {
  const TWaitCursor wait;
  TSearchTool search;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  search.Start(Trim(folder.toStdString()), ImageMask, false, recursive);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  // In batches: the window repaints between them, but user input waits, so
  // no other command runs while the list grows.
  const std::vector<std::string>& files = search.Files();
  QStringList batch;
  batch.reserve(std::min<qsizetype>(AddBatchSize, static_cast<qsizetype>(files.size())));
  for (const std::string& file : files) {
    batch << FromUtf8(Trim(file));
    if (batch.size() == AddBatchSize) {
      AddImages(batch, true);
      batch.clear();
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  }
  AddImages(batch, true);
}

void TfrmHaupt::Allesmarkieren1Click() { CheckListBox1->Model()->SetAllChecked(true); }
void TfrmHaupt::AlleMarkierungenaufheben1Click() { CheckListBox1->Model()->SetAllChecked(false); }
void TfrmHaupt::Markierungenumkehren1Click() { CheckListBox1->Model()->InvertChecks(); }
void TfrmHaupt::Entfernen1Click() { ClearImages(); }
void TfrmHaupt::CheckListBox1Click() { LastClickedIndex = CheckListBox1->ItemIndex(); }

void TfrmHaupt::DropUrls(const QList<QUrl>& urls) {
  if (FHandOffMode || FRunning) return;
  const TPathMask mask(ImageMask);
  QStringList files;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    const QFileInfo info(path);
    if (info.isDir()) {
      // Files dropped before the folder come first, in drop order.
      AddImages(files, true);
      files.clear();
      AddFolderImages(path, true);
    } else if (info.isFile() && mask.Matches(path.toStdString())) {
      files << path;
    }
  }
  AddImages(files, true);
  UpdateStatusBar();
}

// ---------------------------------------------------------------- field set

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
  fields.Source = trimmed(Edit7->text());
  fields.Credit = trimmed(Edit8->text());
  fields.Keywords = ToUtf8(GetMemoLines(*Memo1));
  fields.Contacts = ToUtf8(GetMemoLines(*Memo2));
  fields.Headline = trimmed(Edit2->text());
  // Inner line breaks stay as the field holds them: LF.
  fields.CaptionOrAbstract = trimmed(Memo3->toPlainText());
  return fields;
}

QStringList TfrmHaupt::GetMemoLines(const TMemo& memo) { return memo.Lines(); }
void TfrmHaupt::SetMemoLines(TMemo& memo, const QStringList& lines) { memo.SetLines(lines); }
QStringList TfrmHaupt::GetBylineValues() const { return vleBylines->Strings(); }
void TfrmHaupt::SetBylineValues(const QStringList& rows) { vleBylines->SetStrings(rows); }

// ---------------------------------------------------------- other commands

void TfrmHaupt::Programmbeenden1Click() {
  if (FSettings.Beenden ||
      FDialogs.MessageDlg(QStringLiteral("Wollen Sie das Programm wirklich beenden ?"), TMsgDlgType::mtConfirmation,
                          TMsgDlgButtons::mbYesNo) == TModalResult::mrYes)
    close();
}

void TfrmHaupt::Einstellungen1Click() {
  if (!FEinstellungen) return;
  FEinstellungen->CheckBox1->setChecked(FSettings.FullScreen);
  FEinstellungen->CheckBox2->setChecked(FSettings.AutoVoll);
  FEinstellungen->CheckBox3->setChecked(FSettings.Beenden);
  FDialogs.ShowModal(*FEinstellungen);
}

void TfrmHaupt::Info1Click() {
  FDialogs.MessageDlg(QString::fromUtf8(Caption) +
                          QStringLiteral("\n\nIPTC-Daten für viele JPEG-Bilder auf einmal setzen, "
                                         "Vorlagen aus getaggten Bildern übernehmen und "
                                         "XMP-Sidecar-Dateien erzeugen."),
                      TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
}

void TfrmHaupt::Hilfe2Click() {
  HelpTopic = 100;
  if (!QFileInfo(HelpFile).isFile()) {
    FDialogs.MessageDlg(QStringLiteral("Die Hilfedatei \"%1\" wurde nicht gefunden.").arg(HelpFile),
                        TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    return;
  }
  // The desktop's viewer for CHM files opens the file at its start page,
  // which is the page of context 100.
  if (!FDialogs.OpenDocument(HelpFile))
    FDialogs.MessageDlg(QStringLiteral("Die Hilfedatei \"%1\" kann nicht angezeigt werden: Es ist kein Programm "
                                       "zum Anzeigen von CHM-Dateien eingerichtet.")
                            .arg(HelpFile),
                        TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

void TfrmHaupt::SpeedButton1Click() {
  const QString folder = FDialogs.BrowseFolder(QString::fromUtf8(BrowseTitle));
  if (!folder.isEmpty()) Edit1->setText(TrimQ(folder));
}

void TfrmHaupt::closeEvent(QCloseEvent* event) {
  // The run's loop lives in a command handler; the window stays until it ends.
  if (FRunning) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

// ------------------------------------------------------------- tagging run

void TfrmHaupt::SetRunning(bool running) {
  FRunning = running;
  const bool idle = !running;
  for (QAction* a : {Bildhinzufgen1, Ordnerhinzufgen1, ToolButton1, ToolButton3}) a->setEnabled(idle && !FHandOffMode);
  for (QAction* a : {ToolButton5, ToolButton7, Allesmarkieren1, AlleMarkierungenaufheben1, Markierungenumkehren1,
                     Entfernen1, IPTCTagsderDateialsVorlageverwenden1, Programmbeenden1})
    a->setEnabled(idle);
  CheckListBox1->SetAcceptFileDrops(idle && !FHandOffMode);
  CheckListBox1->Model()->SetChecksLocked(running);
  // The fields were read when the run started; the panel shows them
  // unchanged until it ends (the copyright text joins the history then).
  FFieldPanel->setEnabled(idle);
}

void TfrmHaupt::ToolButton5Click() {
  if (FRunning) return;
  if (ImageCount() == 0) {
    FDialogs.MessageDlg(QString::fromUtf8(NoImagesMessage), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    return;
  }

  int counter = 0;
  std::optional<TWaitCursor> wait;
  // Whatever ends the run, also a failure that the top-level handler shows:
  // the progress window is closed, the cursor restored and the commands
  // enabled before anything else is shown.
  TFinally endRun([this, &wait]() noexcept {
    if (FFortschritt) FFortschritt->CloseProgress();
    wait.reset();
    SetRunning(false);
  });

  if (FDialogs.MessageDlg(QString::fromUtf8(ConfirmTaggingMessage), TMsgDlgType::mtConfirmation,
                          TMsgDlgButtons::mbYesNo) == TModalResult::mrYes) {
    // The output option and folder, like the field set, hold for the whole run.
    const bool inPlace = RadioButton1->isChecked();
    const std::string folder = Edit1->text().toStdString();
    if (!inPlace && Trim(folder).empty()) {
      FDialogs.MessageDlg(QString::fromUtf8(NoOutputFolderMessage), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
      return;
    }
    TFieldSet fields = GetFieldSet();
    if (UsesYearPlaceholder(fields)) {
      FDialogs.MessageDlg(QString::fromUtf8(kYearPlaceholderUnavailable), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
      return;
    }
    // Values longer than IIM allows are written whole, after one question
    // for the whole run.
    if (const std::vector<TOverlongField> overlong = OverlongFields(fields); !overlong.empty()) {
      QString text = QString::fromUtf8(OverlongMessage) + u'\n';
      for (const TOverlongField& field : overlong) text += u'\n' + QString::fromUtf8(field.Text());
      text += QStringLiteral("\n\n") + QString::fromUtf8(OverlongQuestion);
      if (FDialogs.MessageDlg(text, TMsgDlgType::mtInformation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes) return;
    }

    wait.emplace();
    SetRunning(true);
    ProcessPendingEvents();
    // The marked entries, read when the loop starts: the list cannot change
    // while the run goes on.
    std::vector<TTagRunEntry> entries;
    const int count = ImageCount();
    for (int i = 0; i < count; ++i)
      if (IsMarked(i)) entries.push_back({i, ImagePath(i).toStdString()});
    if (FFortschritt) {
      FFortschritt->AdvCircularProgress1->SetRange(0, static_cast<int>(entries.size()));
      FFortschritt->SetText(QString::fromUtf8(ProgressMessage));
      FFortschritt->ShowProgress();
    }

    // Every box of the run comes in list order, a failure when its image's
    // write is done; a read failure is not caught here: it ends the run once
    // the writes in hand are done, and the top-level handler shows it.
    class THost : public ITagRunHost {
    public:
      explicit THost(TfrmHaupt& w) : W(w) {}
      bool MayGoOn() override {
        FEvents.Pump();
        return true;
      }
      bool MayOverwrite(const std::string&, const std::string&) override {
        return W.FDialogs.MessageDlg(QString::fromUtf8(TargetExistsMessage), TMsgDlgType::mtConfirmation,
                                     TMsgDlgButtons::mbYesNo) == TModalResult::mrYes;
      }
      void ImageDone(const TImageResult& result) override {
        if (result.Outcome == TImageOutcome::ioWritten) W.SetMarked(result.Index, false);
        if (result.Outcome == TImageOutcome::ioFailed) {
          try {
            std::rethrow_exception(result.Error);
          } catch (const std::exception& e) {
            W.FDialogs.MessageDlg(QString::fromUtf8(WriteFailedMessage) + u'\r' + QString::fromUtf8(e.what()),
                                  TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
          }
        }
        if (W.FFortschritt) W.FFortschritt->StepIt();
      }

    private:
      TfrmHaupt& W;
      TEventPump FEvents;
    } host(*this);
    TTagRunOptions options;
    // The output option and folder, like the field set, hold for the whole run.
    if (!inPlace) options.OutputFolder = Trim(AddBackslash(folder));
    options.ReadFailureEndsRun = true;
    counter = TTagRun(std::move(fields), options).Run(entries, host).Counter;
  }

  // Closing steps.
  if (FFortschritt) FFortschritt->CloseProgress();
  const QString copyright = TrimQ(ComboBox1->currentText());
  ComboBox1->setEditText(copyright);
  if (!copyright.isEmpty() && ComboBox1->findText(copyright, Qt::MatchFixedString) < 0) {
    ComboBox1->addItem(copyright);
    ComboBox1->setEditText(copyright);
  }
  if (CheckBox1->isChecked()) ClearImages();
  DeleteHandOffList(HandOffFileName());
  WriteCopyrightFile();
  endRun.Run();
  FDialogs.MessageDlg(QString::fromUtf8(ClosingText(counter)), TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
}

// --------------------------------------------------------------- template

void TfrmHaupt::LoadTemplate(const QString& path) {
  // Read first: a file that cannot be read leaves every field as it was.
  zelk::TIPTCData data;
  data.LoadFromJPEG(path.toStdString());
  const TFieldSet fields = ReadFieldSet(data);

  QList<TValueListEditor::TPair> rows;
  for (const auto& [name, title] : *fields.Bylines) rows.append({FromUtf8(name), FromUtf8(title)});
  vleBylines->SetPairs(rows);
  ComboBox1->setEditText(FromUtf8(*fields.CopyrightNotice));
  Edit4->setText(FromUtf8(*fields.City));
  Edit5->setText(FromUtf8(*fields.CountryName));
  SetMemoLines(*Memo1, FromUtf8(*fields.Keywords));
  SetPickerDate(*fields.DateCreated);
  Edit7->setText(FromUtf8(*fields.Source));
  Edit8->setText(FromUtf8(*fields.Credit));
  SetMemoLines(*Memo2, FromUtf8(*fields.Contacts));
  Edit2->setText(FromUtf8(*fields.Headline));
  // Captions break lines with CR, LF or CR LF; the field takes each as one break.
  QString caption = FromUtf8(*fields.CaptionOrAbstract);
  caption.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  SetMemoLines(*Memo3, caption.split(u'\n'));
  Edit3->setText(FromUtf8(*fields.ProvinceOrState));
  Edit6->setText(FromUtf8(*fields.SubLocation));
}

void TfrmHaupt::IPTCTagsderDateialsVorlageverwenden1Click() {
  // The selected entry, which LastClickedIndex remembers.
  const int index = CheckListBox1->ItemIndex();
  if (index < 0) {
    FDialogs.MessageDlg(QString::fromUtf8(NoTemplateEntryMessage), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    return;
  }
  LoadTemplate(ImagePath(index));
}

void TfrmHaupt::SpeedButton2Click() {
  const QString file = FDialogs.GetOpenPicture(QString::fromUtf8(TemplateDialogTitle), QString::fromUtf8(ImageFilter));
  if (!file.isEmpty()) LoadTemplate(file);
}

}  // namespace kelvane
