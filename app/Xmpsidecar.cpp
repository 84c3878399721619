#include "app/Xmpsidecar.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Controls.h"
#include "app/ErrorHandler.h"
#include "app/Haupt.h"
#include "app/Icons.h"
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

  // "Erstellen" gets its handler with the sidecar command.
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded(FDialogs, [this] { Button2Click(); }); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { Guarded(FDialogs, [this] { SpeedButton1Click(); }); });
}

void TfrmXMP::Button2Click() { reject(); }

void TfrmXMP::SpeedButton1Click() {
  const QString folder = FDialogs.BrowseFolder(QStringLiteral("Ordner auswählen ..."));
  if (!folder.isEmpty()) Edit1->setText(QString::fromStdString(Trim(folder.toStdString())));
}

}  // namespace kelvane
