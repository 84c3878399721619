/*
 * Implements the input widgets, each of which enforces its rule by intercepting the Qt path the
 * user's input takes while leaving a direct path for the program. The one-line edit adjusts Qt's
 * own maximum length after each text change, and the memo measures the remaining space before a
 * key, paste or input-method commit gets through. The date picker ties a check box to the enabled
 * state of its date. The grid restores its trailing blank row whenever a cell changes, and
 * converts its rows to and from pairs or "name=value" texts.
 */
#include "app/Controls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>

namespace kelvane {

// The row has no parent yet; the buttons join the dialog once the row is added to its layout. An
// empty list gives a row with the stretch alone, since begin() is dereferenced only if there is a
// button.
QHBoxLayout* DialogButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (QPushButton* button : buttons) row->addWidget(button);
  if (buttons.size() > 0) (*buttons.begin())->setDefault(true);
  return row;
}

// ---------------------------------------------------------------- TLimitedEdit

TLimitedEdit::TLimitedEdit(int limit, QWidget* parent) : QLineEdit(parent), FLimit(limit) {
  if (FLimit > 0) setMaxLength(FLimit);
  connect(this, &QLineEdit::textChanged, this, &TLimitedEdit::FitLimit);
}

// The maximum must be raised before the text goes in, because QLineEdit cuts to the maximum in
// force. With limit 5 and a text of 8 characters it becomes 8; deleting down to 7 makes it 7, and
// at 4 it is back at 5.
void TLimitedEdit::setText(const QString& text) {
  if (FLimit > 0) setMaxLength(std::max<int>(FLimit, static_cast<int>(text.size())));
  QLineEdit::setText(text);
  FitLimit();
}

void TLimitedEdit::FitLimit() {
  // Never below the current length (Qt would cut the text), never above the
  // limit unless the text is longer.
  if (FLimit > 0) setMaxLength(std::max<int>(FLimit, static_cast<int>(text().size())));
}

// ------------------------------------------------------------------- TComboBox

TComboBox::TComboBox(int limit, QWidget* parent) : QComboBox(parent), FEdit(new TLimitedEdit(limit)) {
  setEditable(true);
  setLineEdit(FEdit);
  // The list grows only through the program, not by pressing Enter.
  setInsertPolicy(QComboBox::NoInsert);
  SetAutoComplete(true);
}

void TComboBox::SetAutoComplete(bool on) {
  if (!on) {
    setCompleter(nullptr);
    return;
  }
  // The completer works on the combo box's own model, so entries added to the list later are
  // offered as well. It replaces the one that Qt installs for an editable box.
  auto* completer = new QCompleter(model(), this);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setCompletionMode(QCompleter::InlineCompletion);
  setCompleter(completer);
}

bool TComboBox::AutoComplete() const { return completer() != nullptr; }

// ----------------------------------------------------------------------- TMemo

TMemo::TMemo(int limit, QWidget* parent) : QPlainTextEdit(parent), FLimit(limit) {
  setTabChangesFocus(true);
}

// Only one trailing empty piece is dropped: "a\n\nb\n" splits into four pieces and gives "a", "",
// "b", while "a\n\n" still gives "a", "".
QStringList TMemo::Lines() const {
  const QString text = toPlainText();
  if (text.isEmpty()) return {};
  QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Editing through a cursor keeps the undo history, which setPlainText() would clear. It also
// bypasses the input overrides below, so the limit does not cut these lines.
void TMemo::SetLines(const QStringList& lines) {
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(lines.join(QLatin1Char('\n')));
  cursor.endEditBlock();
}

// Characters that may still be inserted. The document counts a final paragraph separator, hence
// the minus one, and the selection counts as free because input replaces it: limit 10, length 8
// and 3 selected give 5. The result is negative when the program has set a longer text.
int TMemo::Room() const {
  if (FLimit <= 0) return INT_MAX;
  const int length = document()->characterCount() - 1;
  const int selected = static_cast<int>(textCursor().selectedText().size());
  return FLimit - (length - selected);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  const bool lineBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const QString text = lineBreak ? QStringLiteral("\n") : event->text();
  // Backspace, arrows and shortcuts do not count as inserting, so they still reach the base class
  // when the field is full. Return has to be named separately because its key text is not
  // printable.
  const bool inserts = !text.isEmpty() && (lineBreak || text.at(0).isPrint()) &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (inserts && static_cast<int>(text.size()) > Room()) {
    const int room = Room();
    if (room > 0 && !lineBreak) textCursor().insertText(text.left(room));
    else QApplication::beep();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText()) return;
  const int room = Room();
  QString text = source->text();
  // Only the part that fits is inserted. If nothing fits, insertText() is not called at all, as
  // even an empty text would delete the selection.
  if (text.size() > room) {
    text = text.left(std::max(room, 0));
    QApplication::beep();
  }
  if (!text.isEmpty()) textCursor().insertText(text);
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
  const int room = Room();
  if (event->commitString().size() > room) {
    // The event is rebuilt with a shortened commit text; the preedit text and its attributes pass
    // unchanged, so a running composition goes on.
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(event->commitString().left(std::max(room, 0)), event->replacementStart(),
                        event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
    return;
  }
  QPlainTextEdit::inputMethodEvent(event);
}

// ----------------------------------------------------------------- TDatePicker

TDatePicker::TDatePicker(QWidget* parent) : QWidget(parent), CheckBox(new QCheckBox), DateEdit(new QDateEdit) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  CheckBox->setToolTip(QStringLiteral("Datum setzen"));
  CheckBox->setChecked(true);
  DateEdit->setCalendarPopup(true);
  DateEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  DateEdit->setDate(QDate::currentDate());
  layout->addWidget(CheckBox);
  layout->addWidget(DateEdit, 1);
  setFocusProxy(DateEdit);
  connect(CheckBox, &QCheckBox::toggled, DateEdit, &QWidget::setEnabled);
}

QDate TDatePicker::Date() const { return DateEdit->date(); }
void TDatePicker::SetDate(const QDate& date) { DateEdit->setDate(date); }
bool TDatePicker::Checked() const { return CheckBox->isChecked(); }
// toggled() fires only on a change, so the enabled state is also set directly. The date itself is
// kept while unchecked, and callers must ask Checked() before using Date().
void TDatePicker::SetChecked(bool checked) {
  CheckBox->setChecked(checked);
  DateEdit->setEnabled(checked);
}

// ------------------------------------------------------------ TValueListEditor

TValueListEditor::TValueListEditor(const QString& keyTitle, const QString& valueTitle, QWidget* parent)
    : QTableWidget(0, 2, parent) {
  setHorizontalHeaderLabels({keyTitle, valueTitle});
  verticalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setTabKeyNavigation(false);
  setWordWrap(false);
  EnsureBlankLastRow();
  connect(this, &QTableWidget::itemChanged, this, [this] { EnsureBlankLastRow(); });

  // The actions are children of the grid but not added to it, so their shortcuts only label the
  // menu entries; keyPressEvent() handles the keys.
  auto* insertRow = new QAction(QStringLiteral("Zeile einfügen"), this);
  insertRow->setShortcut(QKeySequence(Qt::Key_Insert));
  auto* deleteRow = new QAction(QStringLiteral("Zeile löschen"), this);
  deleteRow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  connect(insertRow, &QAction::triggered, this, &TValueListEditor::InsertRow);
  connect(deleteRow, &QAction::triggered, this, &TValueListEditor::DeleteRow);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this, insertRow, deleteRow](const QPoint& pos) {
    QMenu menu(this);
    menu.addAction(insertRow);
    menu.addAction(deleteRow);
    menu.exec(viewport()->mapToGlobal(pos));
  });
}

bool TValueListEditor::RowEmpty(int row) const {
  for (int column = 0; column < 2; ++column)
    if (const QTableWidgetItem* cell = item(row, column); cell && !cell->text().isEmpty()) return false;
  return true;
}

// insertRow() creates no cell items and so emits no itemChanged, which keeps this from calling
// itself again through the signal.
void TValueListEditor::EnsureBlankLastRow() {
  if (rowCount() == 0 || !RowEmpty(rowCount() - 1)) insertRow(rowCount());
}

void TValueListEditor::SetRow(int row, const QString& key, const QString& value) {
  setItem(row, 0, new QTableWidgetItem(key));
  setItem(row, 1, new QTableWidgetItem(value));
}

QList<TValueListEditor::TPair> TValueListEditor::Pairs() const {
  QList<TPair> pairs;
  for (int row = 0; row < rowCount(); ++row) {
    if (RowEmpty(row)) continue;
    const QTableWidgetItem* key = item(row, 0);
    const QTableWidgetItem* value = item(row, 1);
    pairs.append({key ? key->text() : QString(), value ? value->text() : QString()});
  }
  return pairs;
}

void TValueListEditor::SetPairs(const QList<TPair>& pairs) {
  // Without the blocker the first filled cell of each row would trigger EnsureBlankLastRow(), and
  // the next pair would land below an extra blank row.
  const QSignalBlocker blocker(this);
  setRowCount(0);
  for (const auto& [key, value] : pairs) {
    const int row = rowCount();
    insertRow(row);
    SetRow(row, key, value);
  }
  EnsureBlankLastRow();
}

QStringList TValueListEditor::Strings() const {
  QStringList strings;
  for (const auto& [key, value] : Pairs()) strings << key + u'=' + value;
  return strings;
}

void TValueListEditor::SetStrings(const QStringList& strings) {
  QList<TPair> pairs;
  for (const QString& text : strings) {
    // "A=B=C" becomes name "A" and value "B=C"; a text without "=" becomes a name with an empty
    // value.
    const auto eq = text.indexOf(u'=');
    pairs.append({eq < 0 ? text : text.left(eq), eq < 0 ? QString() : text.mid(eq + 1)});
  }
  SetPairs(pairs);
}

void TValueListEditor::InsertRow() {
  // With no current cell the new row goes above the trailing blank one: of 3 rows, index 2. The
  // max() covers a grid without rows, where this would be -1.
  const int row = currentRow() < 0 ? rowCount() - 1 : currentRow();
  insertRow(std::max(row, 0));
  setCurrentCell(std::max(row, 0), 0);
}

void TValueListEditor::DeleteRow() {
  const int row = currentRow();
  if (row < 0) return;
  removeRow(row);
  EnsureBlankLastRow();
}

void TValueListEditor::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
    InsertRow();
    return;
  }
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
    DeleteRow();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

}  // namespace kelvane
