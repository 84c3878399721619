#include "app/Einstellungen.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Controls.h"
#include "app/ErrorHandler.h"
#include "app/Haupt.h"
#include "fs/IniFile.h"

namespace kelvane {

TfrmEinstellungen::TfrmEinstellungen(TfrmHaupt& frmHaupt, IUserDialogs& dialogs)
    : QDialog(&frmHaupt, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      CheckBox1(new QCheckBox(QStringLiteral("Programm maximiert starten"))),
      CheckBox2(new QCheckBox(QStringLiteral("Autovervollständigung der Copyright-Auswahl deaktivieren"))),
      CheckBox3(new QCheckBox(QStringLiteral("Programm ohne Abfrage beenden"))),
      Button1(new QPushButton(QStringLiteral("Ok"))),
      Button2(new QPushButton(QStringLiteral("Abbrechen"))),
      FHaupt(frmHaupt),
      FDialogs(dialogs) {
  setObjectName(QStringLiteral("frmEinstellungen"));
  setWindowTitle(QStringLiteral("Einstellungen"));
  setModal(true);
  setFixedSize(416, 153);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 12);
  layout->setSpacing(8);
  layout->addWidget(CheckBox1);
  layout->addWidget(CheckBox2);
  layout->addWidget(CheckBox3);
  layout->addStretch(1);
  layout->addLayout(DialogButtonRow({Button1, Button2}));

  connect(Button1, &QPushButton::clicked, this, [this] { Guarded(FDialogs, [this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded(FDialogs, [this] { Button2Click(); }); });
}

void TfrmEinstellungen::Button1Click() {
  TIniFile ini(FHaupt.SettingsFileName());
  ini.WriteBool(TfrmHaupt::SettingsSection, "FullScreen", CheckBox1->isChecked());
  ini.WriteBool(TfrmHaupt::SettingsSection, "AutoVoll", CheckBox2->isChecked());
  ini.WriteBool(TfrmHaupt::SettingsSection, "Beenden", CheckBox3->isChecked());
  ini.UpdateFile();

  TSettings settings;
  settings.FullScreen = CheckBox1->isChecked();
  settings.AutoVoll = CheckBox2->isChecked();
  settings.Beenden = CheckBox3->isChecked();
  FHaupt.ApplySettings(settings);

  FDialogs.MessageDlg(QStringLiteral("Einstellungen wurden gespeichert."), TMsgDlgType::mtInformation,
                      TMsgDlgButtons::mbOK);
  accept();
}

void TfrmEinstellungen::Button2Click() { reject(); }

}  // namespace kelvane
