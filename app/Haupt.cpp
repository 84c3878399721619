#include "app/Haupt.h"

#include <sys/stat.h>

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QSplitter>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/Controls.h"
#include "app/Einstellungen.h"
#include "app/ErrorHandler.h"
#include "app/Fortschritt.h"
#include "app/Help.h"
#include "app/Icons.h"
#include "app/ImageList.h"
#include "app/PicturePane.h"
#include "app/RunHelpers.h"
#include "app/Thumbnails.h"
#include "app/UserDialogs.h"
#include "app/Vorschau.h"
#include "app/Xmpsidecar.h"
#include "core/Counts.h"
#include "core/FieldSetFile.h"
#include "core/Journal.h"
#include "core/PictureRead.h"
#include "core/Preview.h"
#include "core/TagRun.h"
#include "exif/base/Errors.h"
#include "fs/PathMask.h"
#include "fs/SearchTool.h"
#include "fs/TextFiles.h"
#include "fs/eFileTools.h"

namespace kelvane {

namespace {

constexpr const char* BrowseTitle = "Ordner auswählen ...";
// Entries added between two rounds of event processing while a folder tree
// is added: the window stays responsive, and each round costs one insert
// notification instead of one per entry.
constexpr int AddBatchSize = 1000;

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

// ------------------------------------------------------------ start and end

std::string TfrmHaupt::DataDir() { return KelvaneDataDir(); }
std::string TfrmHaupt::SettingsFileName() { return DataDir() + "Kelvane.ini"; }
std::string TfrmHaupt::CopyrightFileName() { return DataDir() + "copyr.dat"; }
std::string TfrmHaupt::HandOffFileName() { return TDirInfo().GetTempDir() + "lorvik.dat"; }

void TfrmHaupt::FormCreate() {
  setWindowTitle(QString::fromUtf8(Caption));
  ReadSettings();
  FWindowState = ReadWindowState(SettingsFileName(), FWindowState);
  ApplyWindowState();
  if (FSettings.FullScreen) setWindowState(windowState() | Qt::WindowMaximized);
  if (FSettings.AutoVoll) ComboBox1->SetAutoComplete(false);

  CreateDataFolder();
  // A run cut off while it changed pictures where they lay (a power cut, a
  // killed program) gets their old header bytes back before anything reads
  // them.
  try {
    const TRecoveryReport recovered = RecoverRuns(JournalFolder(DataDir()));
    if (!recovered.Empty()) {
      QString text;
      for (const std::string& line : recovered.Lines()) {
        if (!text.isEmpty()) text += u'\n';
        text += QString::fromUtf8(line);
      }
      FDialogs.MessageDlg(text, recovered.LeftAlone.empty() ? TMsgDlgType::mtInformation : TMsgDlgType::mtError,
                          TMsgDlgButtons::mbOK);
    }
  } catch (const std::exception& e) {
    FDialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
  }

  std::optional<std::vector<std::string>> handOff;
  try {
    handOff = ReadHandOffList(HandOffFileName());
  } catch (...) {
    // The list another program left is kept for it to look at; the error
    // ends the start sequence.
    FKeepHandOffList = true;
    throw;
  }
  if (handOff) {
    CheckListBox1->Model()->Clear();
    CheckListBox1->Model()->Append(std::move(*handOff), false);
    UpdateStatusBar();
    FHandOffMode = true;
    for (QAction* a : {Bildhinzufgen1, Ordnerhinzufgen1, ToolButton1, ToolButton3}) a->setEnabled(false);
    CheckListBox1->SetAcceptFileDrops(false);
  } else {
    UpdateStatusBar();
  }

  HelpFile = HelpFileName();

  if (const auto items = ReadLineFile(CopyrightFileName())) {
    ComboBox1->clear();
    for (const std::string& item : *items) ComboBox1->addItem(FromUtf8(item));
    ComboBox1->setEditText(QString());
  }

  DateTimePicker1->SetDate(QDate::currentDate());
  DateTimePicker1->SetChecked(true);

  // The form as it was when the program closed, and the ticks as saved.
  RestoreForm();
  if (FWindowState.Anwenden) SetTicks(*FWindowState.Anwenden);
}

void TfrmHaupt::FormDestroy() { RemoveHandOffList(); }

void TfrmHaupt::RemoveHandOffList() {
  if (!FKeepHandOffList) DeleteHandOffList(HandOffFileName());
}

void TfrmHaupt::ReadSettings() { FSettings = kelvane::ReadSettings(SettingsFileName(), FSettings); }

void TfrmHaupt::ApplySettings(const TSettings& settings) {
  FSettings = settings;
  ComboBox1->SetAutoComplete(!settings.AutoVoll);
}

void TfrmHaupt::ApplyWindowState() {
  UpdateRecentFieldSets();
  (FWindowState.Miniaturen ? Miniaturen1 : Liste1)->setChecked(true);
  CheckListBox1->SetThumbnails(FWindowState.Miniaturen);
  Bilddaten1->setChecked(FWindowState.Bilddaten);
  PicturePane1->setVisible(FWindowState.Bilddaten);
  CurrentEntryChanged();
}

void TfrmHaupt::SetThumbnails(bool on) {
  (on ? Miniaturen1 : Liste1)->setChecked(true);
  CheckListBox1->SetThumbnails(on);
  if (FWindowState.Miniaturen == on) return;
  FWindowState.Miniaturen = on;
  SaveWindowState();
}

void TfrmHaupt::Bilddaten1Click() {
  const bool on = Bilddaten1->isChecked();
  PicturePane1->setVisible(on);
  // A pane pushed closed by its splitter opens again at its size.
  if (on && Splitter2->sizes().value(1) == 0) Splitter2->setSizes({400, 300});
  const bool changed = FWindowState.Bilddaten != on;
  FWindowState.Bilddaten = on;
  CurrentEntryChanged();
  if (changed) SaveWindowState();
}

void TfrmHaupt::CurrentEntryChanged() {
  // A hidden pane reads nothing; it catches up when it is shown.
  if (!FWindowState.Bilddaten) return;
  const QModelIndex current = CheckListBox1->currentIndex();
  if (current.isValid() && current.row() < ImageCount())
    PicturePane1->ShowFile(ImageFileName(current.row()), ImagePath(current.row()));
  else
    PicturePane1->ShowFile({}, {});
}

void TfrmHaupt::PicturePaneTemplate() {
  if (FRunning || PicturePane1->FileName().empty()) return;
  LoadTemplate(PicturePane1->FileName());
}

void TfrmHaupt::SaveWindowState() {
  // What the window looks like is no work of the user's: when the settings
  // file cannot be written, the window keeps its state for this run.
  try {
    WriteWindowState(SettingsFileName(), FWindowState);
  } catch (const std::exception&) {
  }
}

QString TfrmHaupt::StartFolder() const {
  QString folder = FromUtf8(FWindowState.LetzterOrdner);
  // A folder that is gone (a card taken out): the nearest one above it.
  while (folder.startsWith(u'/') && folder != QStringLiteral("/")) {
    if (QFileInfo(folder).isDir()) return folder;
    folder = QFileInfo(folder).path();
  }
  return QDir::homePath();
}

void TfrmHaupt::RememberFolder(const QString& folder) {
  const std::string name = QFile::encodeName(QDir::cleanPath(folder)).toStdString();
  // The settings file holds one value per line and trims it.
  if (name.empty() || name.front() != '/' || name != Trim(name) || name.find_first_of("\r\n") != std::string::npos)
    return;
  if (name == FWindowState.LetzterOrdner) return;
  FWindowState.LetzterOrdner = name;
  SaveWindowState();
}

// --------------------------------------------------------------- image list

int TfrmHaupt::ImageCount() const { return CheckListBox1->Model()->Count(); }
int TfrmHaupt::MarkedCount() const { return CheckListBox1->Model()->CheckedCount(); }
QString TfrmHaupt::ImagePath(int index) const { return CheckListBox1->Model()->Path(index); }
std::string TfrmHaupt::ImageFileName(int index) const { return CheckListBox1->Model()->FileName(index); }
bool TfrmHaupt::IsMarked(int index) const { return CheckListBox1->Model()->Checked(index); }
void TfrmHaupt::SetMarked(int index, bool marked) { CheckListBox1->Model()->SetChecked(index, marked); }

std::vector<TTagRunEntry> TfrmHaupt::MarkedEntries() const {
  std::vector<TTagRunEntry> entries;
  const int count = ImageCount();
  for (int i = 0; i < count; ++i)
    if (IsMarked(i)) entries.push_back({i, ImageFileName(i)});
  return entries;
}
void TfrmHaupt::AddImages(const QStringList& paths, bool marked) { CheckListBox1->Model()->Append(paths, marked); }

void TfrmHaupt::ClearImages() {
  CheckListBox1->Model()->Clear();
  UpdateStatusBar();
}

void TfrmHaupt::UpdateStatusBar() {
  // The marked entries are what a run works on; the total beside them.
  QString text = QString::fromUtf8(StatusPrefix) + QString::number(MarkedCount());
  if (ImageCount() > 0) text += QStringLiteral(" von ") + QString::number(ImageCount());
  StatusPanel->setText(text);
}

QString TfrmHaupt::StatusText() const { return StatusPanel->text(); }

void TfrmHaupt::ToolButton1Click() {
  const QStringList files =
      FDialogs.GetOpenFileNames(QString::fromUtf8(PictureFilter(FSettings.NurJpeg)), StartFolder());
  if (!files.isEmpty()) RememberFolder(QFileInfo(files.first()).absolutePath());
  AddImages(files, true);
  UpdateStatusBar();
}

void TfrmHaupt::ToolButton3Click() {
  const QString folder = FDialogs.BrowseFolder(QString::fromUtf8(BrowseTitle), StartFolder());
  if (!folder.isEmpty()) {
    RememberFolder(folder);
    AddFolderImages(folder, true);
  }
  UpdateStatusBar();
}

void TfrmHaupt::AddFolderImages(const QString& folder, bool recursive) {
  AddFolderImages(Trim(QFile::encodeName(folder).toStdString()), recursive);
}

void TfrmHaupt::AddFolderImages(const std::string& folder, bool recursive) {
  const TWaitCursor wait;
  TSearchTool search;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  search.Start(folder, PictureMask(FSettings.NurJpeg), false, recursive);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  // In batches: the window repaints between them, but user input waits, so
  // no other command runs while the list grows. The names are taken as the
  // file system gives them, byte for byte. The search tells which files are
  // links; the others need no look at the file to be told apart from those
  // listed.
  const std::vector<std::string>& files = search.Files();
  const std::vector<bool>& links = search.FileLinks();
  for (std::size_t from = 0; from < files.size(); from += AddBatchSize) {
    const std::size_t to = std::min(files.size(), from + AddBatchSize);
    const auto first = static_cast<std::ptrdiff_t>(from), last = static_cast<std::ptrdiff_t>(to);
    std::vector<bool> batchLinks;
    if (links.size() == files.size()) batchLinks.assign(links.begin() + first, links.begin() + last);
    CheckListBox1->Model()->Append(std::vector<std::string>(files.begin() + first, files.begin() + last), batchLinks,
                                   true);
    if (to != files.size()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

void TfrmHaupt::Allesmarkieren1Click() { CheckListBox1->Model()->SetAllChecked(true); }
void TfrmHaupt::AlleMarkierungenaufheben1Click() { CheckListBox1->Model()->SetAllChecked(false); }
void TfrmHaupt::Markierungenumkehren1Click() { CheckListBox1->Model()->InvertChecks(); }
void TfrmHaupt::Entfernen1Click() { ClearImages(); }
void TfrmHaupt::CheckListBox1Click() { LastClickedIndex = CheckListBox1->ItemIndex(); }

void TfrmHaupt::DropUrls(const QList<QUrl>& urls) {
  if (FHandOffMode || FRunning) return;
  const TPathMask mask(PictureMask(FSettings.NurJpeg));
  std::vector<std::string> files;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    // The path's bytes as the file manager sent them, percent-encoded: a
    // name that is no UTF-8 stays the file's name.
    std::string path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (DirectoryExists(path)) {
      // Files dropped before the folder come first, in drop order.
      CheckListBox1->Model()->Append(files, true);
      files.clear();
      AddFolderImages(path, true);
    } else if (FileExists(path) && mask.Matches(path)) {
      files.push_back(path);
    }
  }
  CheckListBox1->Model()->Append(files, true);
  UpdateStatusBar();
}

// ---------------------------------------------------------- other commands

void TfrmHaupt::Programmbeenden1Click() {
  if (FSettings.Beenden ||
      FDialogs.MessageDlg(QStringLiteral("Wollen Sie das Programm wirklich beenden ?"), TMsgDlgType::mtConfirmation,
                          TMsgDlgButtons::mbYesNo) == TModalResult::mrYes)
    close();
}

void TfrmHaupt::Einstellungen1Click() {
  if (!FEinstellungen) return;
  FEinstellungen->SetSettings(FSettings);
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
  HelpTopic = HelpStartContext;
  ShowHelp(FDialogs, HelpFile, HelpTopic);
}

void TfrmHaupt::SpeedButton1Click() {
  const QString folder = FDialogs.BrowseFolder(QString::fromUtf8(BrowseTitle), StartFolder());
  if (folder.isEmpty()) return;
  RememberFolder(folder);
  Edit1->setText(TrimQ(folder));
}

void TfrmHaupt::closeEvent(QCloseEvent* event) {
  // The run's loop lives in a command handler; the window stays until it ends.
  if (FRunning) {
    event->ignore();
    return;
  }
  SaveForm();
  QMainWindow::closeEvent(event);
}

// ------------------------------------------------------------- tagging run

void TfrmHaupt::SetRunning(bool running) {
  FRunning = running;
  const bool idle = !running;
  for (QAction* a : {Bildhinzufgen1, Ordnerhinzufgen1, ToolButton1, ToolButton3}) a->setEnabled(idle && !FHandOffMode);
  for (QAction* a : {ToolButton5, ToolButton7, Vorschau1, LetztenLaufrueckgaengigmachen1, Allesmarkieren1,
                     AlleMarkierungenaufheben1, Markierungenumkehren1, Entfernen1,
                     IPTCTagsderDateialsVorlageverwenden1, Programmbeenden1, Feldsatzladen1})
    a->setEnabled(idle);
  for (QAction* a : LetzteFeldsaetze) a->setEnabled(idle);
  CheckListBox1->SetAcceptFileDrops(idle && !FHandOffMode);
  CheckListBox1->Model()->SetChecksLocked(running);
  PicturePane1->SetTemplateAllowed(idle);
  // The fields were read when the run started; the panel shows them
  // unchanged until it ends (the copyright text joins the history then).
  FFieldPanel->setEnabled(idle);
}

void TfrmHaupt::ToolButton5Click() { RunTagging(nullptr); }

TfrmHaupt::TRunPlan TfrmHaupt::PlanRun() const {
  TRunPlan plan;
  plan.Fields = GetFieldSet();
  plan.InPlace = RadioButton1->isChecked();
  plan.Folder = Edit1->text().toStdString();
  plan.Entries = MarkedEntries();
  return plan;
}

void TfrmHaupt::RunTagging(const TRunPlan* preview) {
  if (FRunning) return;
  if (ImageCount() == 0) {
    FDialogs.MessageDlg(QString::fromUtf8(NoImagesMessage), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    return;
  }

  TTagRunSummary summary;
  int total = 0;
  std::optional<TWaitCursor> wait;
  // The files the run wrote: the list and the picture pane show them anew.
  std::vector<std::string> written;
  // Whatever ends the run, also a failure that the top-level handler shows:
  // the progress window is closed, the cursor restored and the commands
  // enabled before anything else is shown.
  TFinally endRun([this, &wait, &written]() noexcept {
    if (FFortschritt) FFortschritt->CloseProgress();
    wait.reset();
    SetRunning(false);
    if (!written.empty()) {
      CheckListBox1->Pictures()->Forget(written);
      PicturePane1->Refresh();
    }
  });

  // "Schreiben" in the preview has answered the question already.
  if (preview || FDialogs.MessageDlg(QString::fromUtf8(ConfirmTaggingMessage), TMsgDlgType::mtConfirmation,
                                     TMsgDlgButtons::mbYesNo) == TModalResult::mrYes) {
    // The output option and folder, like the field set, hold for the whole run.
    const bool inPlace = preview ? preview->InPlace : RadioButton1->isChecked();
    const std::string folder = preview ? preview->Folder : Edit1->text().toStdString();
    if (!inPlace && Trim(folder).empty()) {
      FDialogs.MessageDlg(QString::fromUtf8(NoOutputFolderMessage), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
      return;
    }
    // A folder that is not there would fail every picture, one box each:
    // one box names it before anything is read.
    if (!inPlace && !DirectoryExists(Trim(folder))) {
      FDialogs.MessageDlg(QString::fromUtf8(OutputFolderMissingMessage) + u'\n' + FromUtf8(Trim(folder)),
                          TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
      return;
    }
    TFieldSet fields = preview ? preview->Fields : GetFieldSet();
    if (!CheckTimeField(fields)) return;
    // A keyword line is one keyword, commas and all; the label has said
    // otherwise for years, so a line with a comma is asked about once.
    for (const std::string& keyword : fields.Keywords.value_or(std::vector<std::string>{})) {
      if (keyword.find(',') == std::string::npos) continue;
      if (FDialogs.MessageDlg(QString::fromUtf8(KeywordCommaQuestion).arg(FromUtf8(keyword)),
                              TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
        return;
      break;
    }
    // Values longer than IIM allows are written whole, after one question
    // for the whole run.
    if (const std::vector<TOverlongField> overlong = OverlongFields(fields); !overlong.empty()) {
      QString text = QString::fromUtf8(OverlongMessage) + u'\n';
      for (const TOverlongField& field : overlong) text += u'\n' + QString::fromUtf8(field.Text());
      text += QStringLiteral("\n\n") + QString::fromUtf8(OverlongQuestion);
      if (FDialogs.MessageDlg(text, TMsgDlgType::mtInformation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes) return;
    }

    TTagRunOptions options;
    // The output option and folder, like the field set, hold for the whole run.
    if (!inPlace) options.OutputFolder = Trim(AddBackslash(folder));
    options.ReadFailureEndsRun = true;
    options.Naming = FSettings.SidecarName;
    options.WholeFiles = FSettings.GanzeDateien;
    // The journal is on the disk before the first image is touched.
    const std::unique_ptr<TRunJournal> journal = TRunJournal::Create(JournalFolder(DataDir()), options.OutputFolder);
    options.Journal = journal.get();

    wait.emplace();
    SetRunning(true);
    ProcessPendingEvents();
    // The marked entries, read when the loop starts: the list cannot change
    // while the run goes on. After the preview, the entries it showed.
    const std::vector<TTagRunEntry> entries = preview ? preview->Entries : MarkedEntries();
    total = static_cast<int>(entries.size());
    if (FFortschritt) {
      FFortschritt->AdvCircularProgress1->SetRange(0, total);
      FFortschritt->SetText(QString::fromUtf8(ProgressMessage));
      FFortschritt->ShowProgress();
    }

    // Every box of the run comes in list order, a failure when its image's
    // write is done; a read failure is not caught here: it ends the run once
    // the writes in hand are done, and the top-level handler shows it.
    class THost : public ITagRunHost {
    public:
      THost(TfrmHaupt& w, std::vector<std::string>& written) : W(w), FWritten(written) {}
      // "Abbrechen" in the progress window stops the run before the next
      // image; the images handed over are finished.
      bool MayStart(int position) override {
        if (W.FFortschritt) W.FFortschritt->SetImage(position + 1);
        emit W.ImageStarting(position);
        FEvents.Pump();
        return !(W.FFortschritt && W.FFortschritt->Cancelled());
      }
      void Waiting() override { FEvents.Pump(); }
      // Each box about an image names it on a line of its own.
      bool MayOverwrite(const std::string&, const std::string& target) override {
        return W.FDialogs.MessageDlg(QString::fromUtf8(TargetExistsMessage) + u'\n' + FromUtf8(target),
                                     TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) == TModalResult::mrYes;
      }
      void ImageDone(const TImageResult& result) override {
        if (result.Outcome == TImageOutcome::ioWritten || result.Outcome == TImageOutcome::ioUnchanged)
          W.SetMarked(result.Index, false);
        // A raw file shows its sidecar's fields: its own entry is what changed.
        if (result.Outcome == TImageOutcome::ioWritten)
          FWritten.push_back(result.Target.empty() || IsRawFileName(result.Path) ? result.Path : result.Target);
        if (result.Outcome == TImageOutcome::ioFailed) {
          try {
            std::rethrow_exception(result.Error);
          } catch (const std::exception& e) {
            W.FDialogs.MessageDlg(QString::fromUtf8(WriteFailedMessage) + u'\r' + QString::fromUtf8(e.what()) +
                                      u'\n' + FromUtf8(result.Path),
                                  TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
          }
        }
        if (W.FFortschritt) W.FFortschritt->StepIt();
      }

    private:
      TfrmHaupt& W;
      std::vector<std::string>& FWritten;
      TEventPump FEvents;
    } host(*this, written);
    summary = TTagRun(std::move(fields), options).Run(entries, host);
  }

  // Closing steps.
  if (FFortschritt) FFortschritt->CloseProgress();
  const QString copyright = TrimQ(ComboBox1->currentText());
  ComboBox1->setEditText(copyright);
  // A notice the run did not write does not join the history.
  if (Tick("CopyrightNotice")->isChecked() && !copyright.isEmpty() &&
      ComboBox1->findText(copyright, Qt::MatchFixedString) < 0) {
    ComboBox1->addItem(copyright);
    ComboBox1->setEditText(copyright);
  }
  // A stopped run keeps the list: its unwritten entries are still marked.
  if (CheckBox1->isChecked() && !summary.Stopped) ClearImages();
  RemoveHandOffList();
  WriteCopyrightFile();
  endRun.Run();
  // A run the journal stopped says so as the error it is.
  FDialogs.MessageDlg(QString::fromUtf8(ClosingText(summary, total)),
                      summary.JournalFailure ? TMsgDlgType::mtError : TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
}

void TfrmHaupt::ToolButton7Click() {
  if (FRunning) return;
  if (ImageCount() == 0) {
    FDialogs.MessageDlg(QString::fromUtf8(NoImagesMessage), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    return;
  }
  // Marks are looked at by the dialog's command.
  if (FXMP) FDialogs.ShowModal(*FXMP);
}

void TfrmHaupt::Vorschau1Click() {
  if (FRunning) return;
  if (ImageCount() == 0) {
    FDialogs.MessageDlg(QString::fromUtf8(NoImagesMessage), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    return;
  }
  // What the run would take, kept: "Schreiben" starts exactly this run.
  const TRunPlan plan = PlanRun();
  if (!CheckTimeField(plan.Fields)) return;
  TRunPreview preview;
  {
    const TWaitCursor wait;
    // The run's own output option: copies into the folder, where an
    // existing target is asked about.
    TPreviewOptions options;
    if (!plan.InPlace && !Trim(plan.Folder).empty()) options.OutputFolder = Trim(AddBackslash(plan.Folder));
    options.OverwriteAsked = true;
    options.Naming = FSettings.SidecarName;
    preview = PreviewRun(plan.Fields, plan.Entries, options);
  }
  TfrmVorschau dialog(this);
  dialog.ShowPreview(preview);
  if (FDialogs.ShowModal(dialog) == TfrmVorschau::WriteResult) RunTagging(&plan);
}

void TfrmHaupt::LetztenLaufrueckgaengigmachen1Click() {
  if (FRunning) return;
  // Asked only when there is something to undo; the question names the run.
  const std::optional<TJournalInfo> run = FindJournal(JournalFolder(DataDir()));
  if (NewestRun(JournalFolder(DataDir())) == 0) {
    FDialogs.MessageDlg(QString::fromUtf8(kNothingToUndo), TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
    return;
  }
  const QString question = run ? FromUtf8(UndoQuestion(*run)) : QString::fromUtf8(UndoQuestionText);
  if (FDialogs.MessageDlg(question, TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
    return;
  TUndoReport report;
  {
    const TWaitCursor wait;
    // The run asked about, even if another has been made meanwhile.
    report = UndoRun(JournalFolder(DataDir()), run ? run->Number : 0);
  }
  // The pictures put back show what they hold again.
  CheckListBox1->Pictures()->ForgetAll();
  PicturePane1->Refresh();
  QString text = QStringLiteral("Lauf %1 rückgängig gemacht: %2 wiederhergestellt, %3 entfernt.")
                     .arg(report.Number)
                     .arg(FromUtf8(CountText(static_cast<long long>(report.Restored.size()), "Datei", "Dateien")))
                     .arg(FromUtf8(CountText(static_cast<long long>(report.Removed.size()), "Kopie", "Kopien")));
  if (!report.ChangedSince.empty()) {
    text += QStringLiteral("\n\nSeit dem Lauf geändert und nicht angetastet:");
    for (const std::string& file : report.ChangedSince) text += u'\n' + FromUtf8(file);
  }
  for (const auto& [file, reason] : report.Failed)
    text += QStringLiteral("\n\nNicht zurückgenommen: ") + FromUtf8(reason) + u'\n' + FromUtf8(file);
  if (const std::string kept = UndoKeptText(report); !kept.empty()) text += QStringLiteral("\n\n") + FromUtf8(kept);
  const bool complete = report.Complete();
  FDialogs.MessageDlg(text, complete ? TMsgDlgType::mtInformation : TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

// --------------------------------------------------------------- template

void TfrmHaupt::LoadTemplate(const QString& path) { LoadTemplate(QFile::encodeName(path).toStdString()); }

void TfrmHaupt::LoadTemplate(const std::string& fileName) {
  // Read first: a file that cannot be read leaves every field as it was. The
  // error box names the file, as for every image of a run.
  TFieldSet fields;
  try {
    // What MWG readers show of it: also a picture captioned in XMP alone
    // fills the form.
    fields = ReadPictureFields(fileName);
  } catch (const std::exception& error) {
    throw EImageFailure(error.what(), fileName);
  }

  // Every field of the form, with what the picture holds or emptiness.
  SetFormFields(fields);
}

void TfrmHaupt::IPTCTagsderDateialsVorlageverwenden1Click() {
  // The selected entry, which LastClickedIndex remembers.
  const int index = CheckListBox1->ItemIndex();
  if (index < 0) {
    FDialogs.MessageDlg(QString::fromUtf8(NoTemplateEntryMessage), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    return;
  }
  LoadTemplate(ImageFileName(index));
}

void TfrmHaupt::SpeedButton2Click() {
  const QString file = FDialogs.GetOpenPicture(QString::fromUtf8(TemplateDialogTitle),
                                               QString::fromUtf8(PictureFilter(FSettings.NurJpeg)), StartFolder());
  if (file.isEmpty()) return;
  RememberFolder(QFileInfo(file).absolutePath());
  LoadTemplate(file);
}

// ----------------------------------------------------------- field sets

bool TfrmHaupt::CheckTimeField(const TFieldSet& fields) {
  if (!fields.TimeCreated || fields.TimeCreated->empty() || IsTimeText(*fields.TimeCreated)) return true;
  FDialogs.MessageDlg(QString::fromUtf8(BadTimeMessage).arg(FromUtf8(*fields.TimeCreated)), TMsgDlgType::mtError,
                      TMsgDlgButtons::mbOK);
  return false;
}

std::string TfrmHaupt::FormFileName() { return DataDir() + "Formular.xmp"; }

void TfrmHaupt::SaveForm() {
  // The form is no document of the user's: when it cannot be saved, the
  // next start begins with an empty one.
  try {
    SaveFieldSetFile(FormFileName(), GetFormFields(), TickedKeys());
  } catch (const std::exception&) {
  }
}

void TfrmHaupt::RestoreForm() {
  if (!FileExists(FormFileName())) return;
  try {
    const TFieldSetFile form = LoadFieldSetFile(FormFileName());
    SetFormFields(form.Values);
    if (!form.Values.DateCreated && form.IsApplied("DateCreated")) SetPickerDate(0);
    std::vector<std::string> keys;
    for (const TFieldKey& key : FieldKeys())
      if (form.IsApplied(key.Key)) keys.push_back(key.Key);
    SetTicks(keys);
    CheckBox2->setChecked(form.Values.DateFromExif);
    (form.Values.AddKeywords ? rbKeywordsAdd : rbKeywordsReplace)->setChecked(true);
    (form.Values.AddContacts ? rbContactsAdd : rbContactsReplace)->setChecked(true);
  } catch (const std::exception&) {
    // A form file that cannot be read: the form starts as it would without.
  }
}

void TfrmHaupt::SaveFieldSet(const std::string& fileName) {
  SaveFieldSetFile(fileName, GetFormFields(), TickedKeys());
  RememberFieldSet(fileName);
}

void TfrmHaupt::LoadFieldSet(const std::string& fileName) {
  // Read first: a file that cannot be read leaves the form as it was.
  const TFieldSetFile file = LoadFieldSetFile(fileName);
  TFieldSet values = TFieldSet::Cleared();
  values.DateCreated.reset();  // a file without a date leaves the date field's day
  SetFormFields(values);
  SetFormFields(file.Values);
  // A ticked date without a date: the date field's "no date".
  if (!file.Values.DateCreated && file.IsApplied("DateCreated")) SetPickerDate(0);
  std::vector<std::string> keys;
  for (const TFieldKey& key : FieldKeys())
    if (file.IsApplied(key.Key)) keys.push_back(key.Key);
  SetTicks(keys);
  CheckBox2->setChecked(file.Values.DateFromExif);
  (file.Values.AddKeywords ? rbKeywordsAdd : rbKeywordsReplace)->setChecked(true);
  (file.Values.AddContacts ? rbContactsAdd : rbContactsReplace)->setChecked(true);
  RememberFieldSet(fileName);
}

void TfrmHaupt::Feldsatzspeichern1Click() {
  const QString file =
      FDialogs.GetSaveFile(QString::fromUtf8(SaveFieldSetTitle), QString::fromUtf8(FieldSetFilter), StartFolder());
  if (file.isEmpty()) return;
  RememberFolder(QFileInfo(file).absolutePath());
  SaveFieldSet(QFile::encodeName(file).toStdString());
}

void TfrmHaupt::Feldsatzladen1Click() {
  const QString file =
      FDialogs.GetOpenFile(QString::fromUtf8(LoadFieldSetTitle), QString::fromUtf8(FieldSetFilter), StartFolder());
  if (file.isEmpty()) return;
  RememberFolder(QFileInfo(file).absolutePath());
  LoadFieldSet(QFile::encodeName(file).toStdString());
}

void TfrmHaupt::RememberFieldSet(const std::string& fileName) {
  // The settings file holds one value per line.
  if (fileName.find_first_of("\r\n") != std::string::npos || fileName != Trim(fileName)) return;
  std::vector<std::string>& files = FWindowState.Feldsaetze;
  files.erase(std::remove(files.begin(), files.end(), fileName), files.end());
  files.insert(files.begin(), fileName);
  if (files.size() > MaxRecentFieldSets) files.resize(MaxRecentFieldSets);
  UpdateRecentFieldSets();
  SaveWindowState();
}

void TfrmHaupt::UpdateRecentFieldSets() {
  for (std::size_t i = 0; i < MaxRecentFieldSets; ++i) {
    QAction* action = LetzteFeldsaetze[i];
    const bool used = i < FWindowState.Feldsaetze.size();
    action->setVisible(used);
    if (!used) continue;
    const QString file = FromUtf8(FWindowState.Feldsaetze[i]);
    action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(file).fileName()));
    action->setToolTip(file);
    action->setStatusTip(file);
  }
}

}  // namespace kelvane
