/*
 * Shows what a tagging run would do to each image as rows of a read-only table, and lets the user
 * close the window or ask for the run. The constructor builds the fixed parts; ShowPreview then
 * fills the table, the summary line and the state of the write button from one TRunPreview, and
 * empties the table first so that it can be called again. One image can give several rows: an
 * error, what happens to an existing target file, its changed fields and a note. Nothing is
 * written here, the button only ends the dialog with a result code.
 */
#include "app/Vorschau.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/Controls.h"
#include "core/Counts.h"
#include "core/Preview.h"

namespace kelvane {

namespace {

// Joins a field's values into one cell, so {"A", "B"} gives "A; B". An empty list gives an empty
// cell.
QString Values(const std::vector<std::string>& values) {
  QStringList out;
  for (const std::string& value : values) out << FromUtf8(value);
  return out.join(QStringLiteral("; "));
}

}  // namespace

TfrmVorschau::TfrmVorschau(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel),
      Table1(new QTableWidget(0, 5)),
      Button1(new QPushButton(QStringLiteral("Schließen"))),
      Button2(new QPushButton(QStringLiteral("Schreiben"))) {
  setObjectName(QStringLiteral("frmVorschau"));
  setWindowTitle(QStringLiteral("Vorschau"));
  setModal(true);
  resize(900, 520);
  Label1->setWordWrap(true);
  Table1->setHorizontalHeaderLabels(
      {QStringLiteral("Datei"), QStringLiteral("Feld"), QStringLiteral("Bisher"), QStringLiteral("Neu"),
       QStringLiteral("Änderung")});
  Table1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table1->verticalHeader()->setVisible(false);
  // "Änderung" takes what is left, so that every column shows at the
  // window's first size.
  Table1->horizontalHeader()->setStretchLastSection(true);
  Table1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // The four widths add up to 780 of the window's 900 pixels, which leaves the last column about
  // 120 less the margins and the frame.
  Table1->setColumnWidth(0, 250);
  Table1->setColumnWidth(1, 190);
  Table1->setColumnWidth(2, 170);
  Table1->setColumnWidth(3, 170);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(Table1, 1);
  Button2->setToolTip(QStringLiteral("Die IPTC-Tags so schreiben, wie die Vorschau es zeigt"));
  // Closing stays the default: Enter writes nothing.
  layout->addLayout(DialogButtonRow({Button1, Button2}));
  // accept() ends with QDialog::Accepted, which is 1, so a caller has to compare the result with
  // WriteResult (2) and not just test it for nonzero.
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, [this] { done(WriteResult); });
}

void TfrmVorschau::ShowPreview(const TRunPreview& preview) {
  // With sorting on, the table could move a row as soon as one of its cells is set, and the
  // remaining cells would land in another row.
  Table1->setSortingEnabled(false);
  Table1->setRowCount(0);
  int failed = 0;
  for (const TImagePreview& image : preview.Images) {
    // Appends one row for the current image, its path always in the first column. The tooltip
    // repeats the text for cells too narrow to show it.
    const auto row = [&](const QString& field, const QString& old, const QString& now, const QString& kind) {
      const int at = Table1->rowCount();
      Table1->insertRow(at);
      const QString values[] = {FromUtf8(image.Path), field, old, now, kind};
      for (int column = 0; column < 5; ++column) {
        auto* item = new QTableWidgetItem(values[column]);
        item->setToolTip(values[column]);
        Table1->setItem(at, column, item);
      }
    };
    // An image with an error is not left here: the checks below still run and can add further rows
    // for it.
    if (!image.Error.empty()) {
      ++failed;
      row(QString(), QString(), QString(),
          (image.ReadError ? QStringLiteral("nicht lesbar: ") : QStringLiteral("würde fehlschlagen: ")) +
              FromUtf8(image.Error));
    }
    // What becomes of a copy's target that exists, as the run does it.
    if (image.TargetPlan == TTargetPlan::tpAsked && image.Error.empty())
      row(QString(), FromUtf8(image.Target), QString(), QStringLiteral("existiert: der Lauf fragt, ob sie ersetzt wird"));
    if (image.TargetPlan == TTargetPlan::tpReplaced && image.Error.empty())
      row(QString(), FromUtf8(image.Target), QString(), QStringLiteral("existiert und wird ersetzt"));
    if (image.TargetPlan == TTargetPlan::tpSkipped)
      row(QString(), FromUtf8(image.Target), QString(), QStringLiteral("existiert und wird nicht überschrieben"));
    // Without this row an image that is rewritten with the same field values would give no hint of
    // the write.
    if (image.Writes && image.Changes.empty())
      row(QString(), QString(), QString(), QStringLiteral("wird neu geschrieben, ohne dass sich ein Feld ändert"));
    // IPTC datasets as "Aufnahmeort (2:90)", their counterparts as
    // "Aufnahmeort (XMP photoshop:City)" and "Autor (Exif Artist)".
    for (const TFieldChange& change : image.Changes)
      row(QString::fromUtf8(change.Field) + QStringLiteral(" (") +
              (change.Target == TChangeTarget::ctIptc ? QString()
                                                      : QString::fromUtf8(ChangeTargetText(change.Target)) + u' ') +
              QString::fromUtf8(change.Dataset) + u')',
          Values(change.Old), Values(change.New), QString::fromUtf8(ChangeKindText(change.Kind)));
    if (!image.Note.empty()) row(QString(), QString(), QString(), FromUtf8(image.Note));
  }
  // In the order of the image list until a column header is clicked.
  Table1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // Turning sorting on sorts at once by the header's indicator, so the indicator has to be cleared
  // before this.
  Table1->setSortingEnabled(true);
  // Images listed less the failed and the skipped ones: 10 listed, 2 failed and 1 skipped give 7.
  const int changed = static_cast<int>(preview.Images.size()) - failed - SkippedImages(preview);
  Button2->setEnabled(preview.Total > 0);
  Label1->setText(QStringLiteral("Bei %1 von %2 würden vorhandene Werte entfernt oder ersetzt. "
                                 "%3 geändert, %4 unverändert, %5 nicht lesbar. Es wurde nichts geschrieben.")
                      .arg(preview.TakingValues())
                      .arg(FromUtf8(CountText(preview.Total, "Datei", "Dateien")))
                      .arg(FromUtf8(CountText(changed, "Datei würde", "Dateien würden")))
                      .arg(FromUtf8(CountText(preview.Unchanged, "bliebe", "blieben")))
                      .arg(FromUtf8(CountText(failed, "ist", "sind"))));
}

}  // namespace kelvane
