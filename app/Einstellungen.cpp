/*
 * Stores two groups of values in one section of the ini file and provides the dialog for the first
 * of them. The read functions start from the caller's defaults and replace what the file supplies;
 * the write functions set their own keys and finish with UpdateFile(). In the dialog,
 * SetSettings() fills the controls, and Button1Click() collects them into a fresh TSettings,
 * writes it and passes it to the callback. A new setting therefore has to be added to
 * ReadSettings(), WriteSettings(), SetSettings() and Button1Click() alike, or it is lost on the
 * way.
 */
#include "app/Einstellungen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/Controls.h"
#include "app/ErrorHandler.h"
#include "fs/IniFile.h"

namespace kelvane {

namespace {
// The values of the key SidecarName, as the rule names the sidecar of BILD.nef.
constexpr const char* kReplacedName = "BILD.xmp";
constexpr const char* kAppendedName = "BILD.nef.xmp";
}  // namespace

TSettings ReadSettings(const std::string& fileName, const TSettings& defaults) {
  const TIniFile ini(fileName);
  TSettings settings;
  settings.Beenden = ini.ReadBool(SettingsSection, "Beenden", defaults.Beenden);
  settings.FullScreen = ini.ReadBool(SettingsSection, "FullScreen", defaults.FullScreen);
  settings.AutoVoll = ini.ReadBool(SettingsSection, "AutoVoll", defaults.AutoVoll);
  settings.XmpImmer = ini.ReadBool(SettingsSection, "XmpImmer", defaults.XmpImmer);
  settings.NurJpeg = ini.ReadBool(SettingsSection, "NurJpeg", defaults.NurJpeg);
  const std::string name = ini.ReadString(SettingsSection, "SidecarName", "");
  // The name is compared exactly with the two known spellings. A missing key reads as an empty
  // string, matches neither and leaves the default, as does any other text.
  settings.SidecarName = name == kAppendedName   ? TSidecarNaming::snAppendExtension
                         : name == kReplacedName ? TSidecarNaming::snReplaceExtension
                                                 : defaults.SidecarName;
  settings.GanzeDateien = ini.ReadBool(SettingsSection, "GanzeDateien", defaults.GanzeDateien);
  return settings;
}

void WriteSettings(const std::string& fileName, const TSettings& settings) {
  TIniFile ini(fileName);
  ini.WriteBool(SettingsSection, "FullScreen", settings.FullScreen);
  ini.WriteBool(SettingsSection, "AutoVoll", settings.AutoVoll);
  ini.WriteBool(SettingsSection, "Beenden", settings.Beenden);
  ini.WriteBool(SettingsSection, "XmpImmer", settings.XmpImmer);
  ini.WriteBool(SettingsSection, "NurJpeg", settings.NurJpeg);
  // The enum is stored as its example file name, the same constants ReadSettings() compares with,
  // so changing one of them would make existing entries fall back to the default.
  ini.WriteString(SettingsSection, "SidecarName",
                  settings.SidecarName == TSidecarNaming::snAppendExtension ? kAppendedName : kReplacedName);
  ini.WriteBool(SettingsSection, "GanzeDateien", settings.GanzeDateien);
  ini.UpdateFile();
}

TWindowState ReadWindowState(const std::string& fileName, const TWindowState& defaults) {
  const TIniFile ini(fileName);
  TWindowState state;
  const std::string view = ini.ReadString(SettingsSection, "Ansicht", "");
  // Only the two exact words decide; anything else leaves the default in place.
  state.Miniaturen = view == "Miniaturen" ? true : view == "Liste" ? false : defaults.Miniaturen;
  state.Bilddaten = ini.ReadBool(SettingsSection, "Bilddaten", defaults.Bilddaten);
  state.LetzterOrdner = ini.ReadString(SettingsSection, "LetzterOrdner", defaults.LetzterOrdner);
  state.Anwenden = defaults.Anwenden;
  // A key that is present replaces the default even if its list is empty, which keeps "no field
  // ticked" apart from "never changed".
  if (const std::optional<std::string> value = ini.ReadValue(SettingsSection, "Anwenden")) {
    std::vector<std::string>& keys = state.Anwenden.emplace();
    const std::string& list = *value;
    // Splits at commas and skips empty pieces. For "a,,b" the start moves from 0 to 2 to 3 and
    // yields "a" and "b"; without a further comma, min() turns npos into the list's length, so the
    // last piece ends there and the loop stops.
    for (std::size_t from = 0; from < list.size();) {
      const std::size_t comma = std::min(list.find(',', from), list.size());
      if (comma > from) keys.push_back(list.substr(from, comma - from));
      from = comma + 1;
    }
  }
  // Empty slots are skipped and the rest move up in order, so a file with only Feldsatz2 filled
  // gives a list of one. The defaults apply only if all slots are empty.
  state.Feldsaetze.clear();
  for (std::size_t i = 1; i <= MaxRecentFieldSets; ++i) {
    const std::string file = ini.ReadString(SettingsSection, "Feldsatz" + std::to_string(i), "");
    if (!file.empty()) state.Feldsaetze.push_back(file);
  }
  if (state.Feldsaetze.empty()) state.Feldsaetze = defaults.Feldsaetze;
  return state;
}

void WriteWindowState(const std::string& fileName, const TWindowState& state) {
  TIniFile ini(fileName);
  ini.WriteString(SettingsSection, "Ansicht", state.Miniaturen ? "Miniaturen" : "Liste");
  ini.WriteBool(SettingsSection, "Bilddaten", state.Bilddaten);
  ini.WriteString(SettingsSection, "LetzterOrdner", state.LetzterOrdner);
  // While unset, the key is not touched, so an entry already in the file stays. Keys must not
  // contain a comma, since reading splits there.
  if (state.Anwenden) {
    std::string list;
    for (const std::string& key : *state.Anwenden) list += (list.empty() ? "" : ",") + key;
    ini.WriteString(SettingsSection, "Anwenden", list);
  }
  // Every slot is written, the surplus ones as empty texts: with 2 files, slots 3 to 5 are
  // cleared, so entries of an earlier, longer list do not come back. Files beyond the last slot
  // are not stored.
  for (std::size_t i = 1; i <= MaxRecentFieldSets; ++i)
    ini.WriteString(SettingsSection, "Feldsatz" + std::to_string(i),
                    i <= state.Feldsaetze.size() ? state.Feldsaetze[i - 1] : std::string());
  ini.UpdateFile();
}

// The dialogs object is held by reference and must outlive this window. The controls are created
// without a parent and become children of the dialog through its layout.
TfrmEinstellungen::TfrmEinstellungen(QWidget* parent, IUserDialogs& dialogs, std::string settingsFileName,
                                     std::function<void(const TSettings&)> onSaved)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      CheckBox1(new QCheckBox(QStringLiteral("Programm maximiert starten"))),
      CheckBox2(new QCheckBox(QStringLiteral("Autovervollständigung der Copyright-Auswahl deaktivieren"))),
      CheckBox3(new QCheckBox(QStringLiteral("Programm ohne Abfrage beenden"))),
      CheckBox4(new QCheckBox(QStringLiteral("XMP-Daten immer schreiben"))),
      CheckBox5(new QCheckBox(QStringLiteral("Nur JPEG-Dateien"))),
      ComboBox1(new QComboBox),
      CheckBox6(new QCheckBox(QStringLiteral("Dateien immer ganz neu schreiben"))),
      Button1(new QPushButton(QStringLiteral("Ok"))),
      Button2(new QPushButton(QStringLiteral("Abbrechen"))),
      FDialogs(dialogs),
      FSettingsFileName(std::move(settingsFileName)),
      FOnSaved(std::move(onSaved)) {
  setObjectName(QStringLiteral("frmEinstellungen"));
  setWindowTitle(QStringLiteral("Einstellungen"));
  setModal(true);
  setFixedSize(416, 272);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 12);
  layout->setSpacing(8);
  layout->addWidget(CheckBox1);
  layout->addWidget(CheckBox2);
  layout->addWidget(CheckBox3);
  layout->addWidget(CheckBox4);
  CheckBox4->setToolTip(QStringLiteral(
      "Bilder ohne XMP-Paket erhalten beim Schreiben der IPTC-Daten auch eines mit denselben Werten. "
      "Bilder mit XMP-Paket erhalten die Werte immer auch dort."));
  layout->addWidget(CheckBox5);
  CheckBox5->setToolTip(QStringLiteral(
      "\"Ordner hinzufügen\" und \"Bilder hinzufügen\" nehmen nur JPEG-Dateien (*.jpg, *.jpeg, *.jpe), keine "
      "Rohdateien (*.cr2, *.nef, *.arw, *.dng, ...)."));
  auto* nameRow = new QHBoxLayout;
  auto* nameLabel = new QLabel(QStringLiteral("Name der Sidecar-Datei:"));
  nameLabel->setBuddy(ComboBox1);
  // The order of the two entries is fixed: SetSettings() and Button1Click() take index 1 as the
  // appended name and index 0 as the replaced one.
  ComboBox1->addItem(QStringLiteral("BILD.xmp (Lightroom, Capture One, Photo Mechanic, Bridge)"));
  ComboBox1->addItem(QStringLiteral("BILD.nef.xmp (darktable)"));
  ComboBox1->setToolTip(QStringLiteral(
      "Unter welchem Namen eine neue XMP-Datei neben dem Bild angelegt wird. Eine vorhandene wird unter beiden "
      "Namen gefunden und fortgeschrieben. Eine Rohdatei und eine JPEG-Datei gleichen Namens teilen sich BILD.xmp."));
  nameRow->addWidget(nameLabel);
  nameRow->addWidget(ComboBox1, 1);
  layout->addLayout(nameRow);
  layout->addWidget(CheckBox6);
  CheckBox6->setToolTip(QStringLiteral(
      "Jedes Bild wird beim Schreiben ganz neu geschrieben, auch wenn die neuen Metadaten in den Platz der alten "
      "passen und sonst nur der Dateikopf an Ort und Stelle geändert würde."));
  layout->addStretch(1);
  // Button1 comes first and so becomes the default button that Enter presses.
  layout->addLayout(DialogButtonRow({Button1, Button2}));

  // Guarded() catches what the click handler throws, so a failed write ends in an error box and
  // not in the Qt event loop.
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded(FDialogs, [this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded(FDialogs, [this] { Button2Click(); }); });
}

// Only fills the controls; nothing is written or applied. It has to run before the dialog is
// shown, because the check boxes start unchecked and "Ok" would save that state.
void TfrmEinstellungen::SetSettings(const TSettings& settings) {
  CheckBox1->setChecked(settings.FullScreen);
  CheckBox2->setChecked(settings.AutoVoll);
  CheckBox3->setChecked(settings.Beenden);
  CheckBox4->setChecked(settings.XmpImmer);
  CheckBox5->setChecked(settings.NurJpeg);
  ComboBox1->setCurrentIndex(settings.SidecarName == TSidecarNaming::snAppendExtension ? 1 : 0);
  CheckBox6->setChecked(settings.GanzeDateien);
}

void TfrmEinstellungen::Button1Click() {
  TSettings settings;
  settings.FullScreen = CheckBox1->isChecked();
  settings.AutoVoll = CheckBox2->isChecked();
  settings.Beenden = CheckBox3->isChecked();
  settings.XmpImmer = CheckBox4->isChecked();
  settings.NurJpeg = CheckBox5->isChecked();
  settings.SidecarName =
      ComboBox1->currentIndex() == 1 ? TSidecarNaming::snAppendExtension : TSidecarNaming::snReplaceExtension;
  settings.GanzeDateien = CheckBox6->isChecked();
  // Writing comes first: if it throws, the callback, the confirmation and accept() are all
  // skipped, so settings that were not saved are not applied. If the callback throws, the file is
  // already written but the dialog stays open.
  WriteSettings(FSettingsFileName, settings);
  if (FOnSaved) FOnSaved(settings);
  FDialogs.MessageDlg(QStringLiteral("Einstellungen wurden gespeichert."), TMsgDlgType::mtInformation,
                      TMsgDlgButtons::mbOK);
  accept();
}

void TfrmEinstellungen::Button2Click() { reject(); }

}  // namespace kelvane
