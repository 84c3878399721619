#pragma once
// The settings: the switches and the sidecar name, kept in Kelvane.ini (section
// "Allgemein"), and the settings dialog, whose "Ok" saves them and applies
// them at once and whose "Abbrechen" discards them; beside them, the state
// the main window keeps.

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/RawFiles.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace kelvane {

class IUserDialogs;

// The user settings; all false (BILD.xmp) until they are read.
struct TSettings {
  bool Beenden = false;     // exit without asking
  bool FullScreen = false;  // start maximised
  bool AutoVoll = false;    // completion of the copyright field switched off
  bool XmpImmer = false;    // tagging gives pictures without XMP a packet too
  bool NurJpeg = false;     // folders and the open dialog take JPEG files alone, no raw files
  // How a sidecar is named after its picture: BILD.xmp or BILD.nef.xmp.
  TSidecarNaming SidecarName = TSidecarNaming::snReplaceExtension;
  bool GanzeDateien = false;  // tagging replaces every file whole, never changes one where it lies
};

inline constexpr const char* SettingsSection = "Allgemein";

// The settings in the file, each missing or unreadable one as in defaults.
// Never fails.
TSettings ReadSettings(const std::string& fileName, const TSettings& defaults = {});
// Writes the settings' keys, keeping everything else in the file; raises
// EIniFileException ("In %s kann nicht geschrieben werden") when the file
// cannot be written.
void WriteSettings(const std::string& fileName, const TSettings& settings);

// What the main window remembers from one run to the next, in the same
// file and section: the list with thumbnails or as plain paths, the picture
// pane shown or not, and the folder the file dialogs used last.
struct TWindowState {
  bool Miniaturen = true;
  bool Bilddaten = true;
  std::string LetzterOrdner;
  // The ticks "anwenden" of the field set: the keys of the ticked fields
  // (core/FieldSetFile.h); unset until the user changed one.
  std::optional<std::vector<std::string>> Anwenden;
  // The field-set files saved or loaded last, the newest first (at most 5).
  std::vector<std::string> Feldsaetze;
};
inline constexpr std::size_t MaxRecentFieldSets = 5;
// Missing or unreadable keys as in defaults. Never fails.
TWindowState ReadWindowState(const std::string& fileName, const TWindowState& defaults = {});
// Writes its keys, keeping everything else in the file; raises
// EIniFileException when the file cannot be written.
void WriteWindowState(const std::string& fileName, const TWindowState& state);

class TfrmEinstellungen : public QDialog {
  Q_OBJECT
public:
  // onSaved applies settings that were saved.
  TfrmEinstellungen(QWidget* parent, IUserDialogs& dialogs, std::string settingsFileName,
                    std::function<void(const TSettings&)> onSaved);

  // Shows these settings in the check boxes.
  void SetSettings(const TSettings& settings);

  // "Ok": writes the settings, applies them, confirms, closes. When the
  // file cannot be written the error is shown and the dialog stays open.
  void Button1Click();
  // "Abbrechen": closes without saving or applying anything.
  void Button2Click();

  QCheckBox* CheckBox1;  // FullScreen
  QCheckBox* CheckBox2;  // AutoVoll
  QCheckBox* CheckBox3;  // Beenden
  QCheckBox* CheckBox4;  // XmpImmer
  QCheckBox* CheckBox5;  // NurJpeg
  QComboBox* ComboBox1;  // SidecarName: 0 BILD.xmp, 1 BILD.nef.xmp
  QCheckBox* CheckBox6;  // GanzeDateien
  QPushButton* Button1;
  QPushButton* Button2;

private:
  IUserDialogs& FDialogs;
  std::string FSettingsFileName;
  std::function<void(const TSettings&)> FOnSaved;
};

}  // namespace kelvane
