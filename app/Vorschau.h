#pragma once
// The preview of a tagging run: per image and changed field the value the
// image holds and the one the run would write, sortable by each column, and
// at the top how many images would lose values they hold. "Schreiben" ends
// the dialog with WriteResult, and the window starts the run shown.

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

namespace kelvane {

struct TRunPreview;

class TfrmVorschau : public QDialog {
  Q_OBJECT
public:
  // The dialog's result when "Schreiben" was clicked.
  static constexpr int WriteResult = 2;

  explicit TfrmVorschau(QWidget* parent);

  // Fills the table and the counts.
  void ShowPreview(const TRunPreview& preview);

  QLabel* Label1;         // the counts
  QTableWidget* Table1;   // Datei, Feld, Bisher, Neu, Änderung
  QPushButton* Button1;   // "Schließen"
  QPushButton* Button2;   // "Schreiben", when there is something to write
};

}  // namespace kelvane
