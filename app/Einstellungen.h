#pragma once
// The settings dialog: three check boxes, "Ok" saves them to Kelvane.ini and
// applies them at once, "Abbrechen" discards them.

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace kelvane {

class IUserDialogs;
class TfrmHaupt;

class TfrmEinstellungen : public QDialog {
  Q_OBJECT
public:
  TfrmEinstellungen(TfrmHaupt& frmHaupt, IUserDialogs& dialogs);

  // "Ok": writes the three settings, applies them, confirms, closes. When the
  // file cannot be written the error is shown and the dialog stays open.
  void Button1Click();
  // "Abbrechen": closes without saving or applying anything.
  void Button2Click();

  QCheckBox* CheckBox1;  // FullScreen
  QCheckBox* CheckBox2;  // AutoVoll
  QCheckBox* CheckBox3;  // Beenden
  QPushButton* Button1;
  QPushButton* Button2;

private:
  TfrmHaupt& FHaupt;
  IUserDialogs& FDialogs;
};

}  // namespace kelvane
