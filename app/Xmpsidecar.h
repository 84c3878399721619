#pragma once
// The dialog of the sidecar command: where the XMP files go and whether the
// image list is emptied afterwards. It lives for the whole run, so its
// choices stay from one opening to the next.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace kelvane {

class IUserDialogs;
class TfrmHaupt;

class TfrmXMP : public QDialog {
  Q_OBJECT
public:
  TfrmXMP(TfrmHaupt& frmHaupt, IUserDialogs& dialogs);

  // "Abbrechen" (and Esc): closes the dialog.
  void Button2Click();
  // Output folder: the chosen folder, trimmed, into Edit1.
  void SpeedButton1Click();

  QCheckBox* CheckBox1;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QLineEdit* Edit1;
  QToolButton* SpeedButton1;
  QPushButton* Button1;  // "Erstellen"
  QPushButton* Button2;  // "Abbrechen"

private:
  TfrmHaupt& FHaupt;
  IUserDialogs& FDialogs;
};

}  // namespace kelvane
