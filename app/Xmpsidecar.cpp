#include "app/Xmpsidecar.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>
#include <vector>

#include "app/Controls.h"
#include "app/ErrorHandler.h"
#include "app/Fortschritt.h"
#include "app/Haupt.h"
#include "app/Icons.h"
#include "app/RunHelpers.h"
#include "core/Sidecar.h"
#include "fs/eFileTools.h"

namespace kelvane {

TfrmXMP::TfrmXMP(TfrmHaupt& frmHaupt, IUserDialogs& dialogs)
    : QDialog(&frmHaupt, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      CheckBox1(new QCheckBox(QStringLiteral("Nach der Verarbeitung die Dateiauswahl leeren"))),
      RadioButton1(new QRadioButton(QStringLiteral("XMP-Sidecar-Dateien im Ordner der Bilder erstellen"))),
      RadioButton2(new QRadioButton(QStringLiteral("XMP-Sidecar-Dateien im angegebenen Ordner erstellen"))),
      Edit1(new QLineEdit),
      SpeedButton1(new QToolButton),
      Button1(new QPushButton(QStringLiteral("Erstellen"))),
      Button2(new QPushButton(QStringLiteral("Abbrechen"))),
      FHaupt(frmHaupt),
      FDialogs(dialogs) {
  setObjectName(QStringLiteral("frmXMP"));
  setWindowTitle(QStringLiteral("XMP Sidecar-Dateien erstellen"));
  setModal(true);
  setFixedSize(440, 170);

  RadioButton1->setChecked(true);
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setIcon(MakeIcon(TIconKind::ikBrowseFolder));
  SpeedButton1->setIconSize(QSize(16, 16));
  SpeedButton1->setToolTip(QStringLiteral("Ordner suchen"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(6);
  layout->addWidget(CheckBox1);
  layout->addSpacing(4);
  layout->addWidget(RadioButton1);
  layout->addWidget(RadioButton2);
  auto* folder = new QHBoxLayout;
  folder->setContentsMargins(20, 0, 0, 0);
  folder->setSpacing(2);
  folder->addWidget(Edit1, 1);
  folder->addWidget(SpeedButton1);
  layout->addLayout(folder);
  layout->addStretch(1);
  layout->addLayout(DialogButtonRow({Button1, Button2}));

  connect(Button1, &QPushButton::clicked, this, [this] { Guarded(FDialogs, [this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded(FDialogs, [this] { Button2Click(); }); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { Guarded(FDialogs, [this] { SpeedButton1Click(); }); });
}

void TfrmXMP::Button1Click() {
  if (FHaupt.Running()) return;
  // The option and the folder hold for the whole run.
  const bool beside = RadioButton1->isChecked();
  const std::string folder = Edit1->text().toStdString();
  if (!beside && Trim(folder).empty()) {
    FDialogs.MessageDlg(QString::fromUtf8(NoOutputFolderMessage), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    return;
  }

  TfrmFortschritt* progress = FHaupt.frmFortschritt();
  std::optional<TWaitCursor> wait;
  // Whatever ends the run, also a failure that the top-level handler shows:
  // the progress window is closed, the cursor restored and the main window's
  // commands enabled before anything else is shown.
  TFinally endRun([this, progress, &wait]() noexcept {
    if (progress) progress->CloseProgress();
    wait.reset();
    FHaupt.SetRunning(false);
    for (QWidget* control : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2)}) control->setEnabled(true);
  });
  wait.emplace();
  FHaupt.SetRunning(true);
  for (QWidget* control : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2)}) control->setEnabled(false);
  ProcessPendingEvents();
  // The marked entries, read when the loop starts: the list cannot change
  // while the run goes on.
  const std::vector<TTagRunEntry> entries = FHaupt.MarkedEntries();
  const int total = static_cast<int>(entries.size());
  if (progress) {
    progress->AdvCircularProgress1->SetRange(0, total);
    progress->SetText(QString::fromUtf8(ProgressMessage));
    progress->ShowProgress();
  }

  class THost : public ISidecarRunHost {
  public:
    THost(TfrmXMP& dialog, TfrmFortschritt* progress) : D(dialog), P(progress) {}
    // "Abbrechen" in the progress window stops the run before the next image.
    bool MayStart(int position) override {
      if (P) P->SetImage(position + 1);
      emit D.ImageStarting(position);
      FEvents.Pump();
      return !(P && P->Cancelled());
    }
    void Waiting() override { FEvents.Pump(); }
    void ImageDone(const TSidecarResult& result) override {
      D.FHaupt.SetMarked(result.Index, false);
      if (P) P->StepIt();
    }

  private:
    TfrmXMP& D;
    TfrmFortschritt* P;
    TEventPump FEvents;
  } host(*this, progress);
  TSidecarRunOptions options;
  // The window trims what is typed into the folder field, as every field.
  if (!beside) options.OutputFolder = Trim(AddBackslash(folder));
  // The first failure ends the run: the top-level handler names it and the
  // image, which stays marked with every entry after it.
  options.FailureEndsRun = true;
  options.Naming = FHaupt.Settings().SidecarName;
  const TSidecarRunSummary summary = TSidecarRun(options).Run(entries, host);

  endRun.Run();
  // A stopped run keeps the list: its entries not made are still marked.
  if (CheckBox1->isChecked() && !summary.Stopped) FHaupt.ClearImages();
  FDialogs.MessageDlg(QString::fromUtf8(SidecarClosingText(summary, total)), TMsgDlgType::mtInformation,
                      TMsgDlgButtons::mbOK);
  accept();
}

void TfrmXMP::Button2Click() { reject(); }

void TfrmXMP::reject() {
  if (FHaupt.Running()) return;
  QDialog::reject();
}

bool TfrmXMP::FormKeyDown(int key) {
  if (key != Qt::Key_Escape) return false;
  Button2Click();
  return true;
}

void TfrmXMP::keyPressEvent(QKeyEvent* event) {
  if (FormKeyDown(event->key())) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmXMP::SpeedButton1Click() {
  const QString folder = FDialogs.BrowseFolder(QStringLiteral("Ordner auswählen ..."), FHaupt.StartFolder());
  if (folder.isEmpty()) return;
  FHaupt.RememberFolder(folder);
  Edit1->setText(QString::fromStdString(Trim(folder.toStdString())));
}

}  // namespace kelvane
