#pragma once
// The dialog of the sidecar command: where the XMP files go and whether the
// image list is emptied afterwards, and the command itself. It lives for the
// whole run of the program, so its choices stay from one opening to the next.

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
  static constexpr const char* NoOutputFolderMessage = "Bitte geben Sie einen neuen Ordner für die Dateien an !";
  static constexpr const char* ProgressMessage = "XMP Sidecar-Dateien werden erstellt. Bitte warten ...";

  TfrmXMP(TfrmHaupt& frmHaupt, IUserDialogs& dialogs);

  // "Erstellen": a sidecar file for every marked entry of the main window's
  // list, beside the image or in the folder of Edit1. Written entries are
  // unmarked. A failure ends the run at that image and goes to the
  // top-level handler; the dialog then stays open.
  void Button1Click();
  // "Abbrechen": closes the dialog.
  void Button2Click();
  // A key pressed in the dialog: Esc (27) closes it. True when the key was
  // taken.
  bool FormKeyDown(int key);
  // Output folder: the chosen folder, trimmed, into Edit1.
  void SpeedButton1Click();

  QCheckBox* CheckBox1;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QLineEdit* Edit1;
  QToolButton* SpeedButton1;
  QPushButton* Button1;  // "Erstellen"
  QPushButton* Button2;  // "Abbrechen"

signals:
  // The run is about to read the image at this position of its marked
  // entries (0-based).
  void ImageStarting(int position);

public slots:
  // Closing while a run lasts is refused: the run's loop lives in a handler
  // of this dialog.
  void reject() override;

protected:
  // Hands the keys to FormKeyDown.
  void keyPressEvent(QKeyEvent* event) override;

private:
  TfrmHaupt& FHaupt;
  IUserDialogs& FDialogs;
};

}  // namespace kelvane
