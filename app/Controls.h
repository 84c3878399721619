#pragma once
// Controls of the field panel: one-line and multi-line fields whose character
// limit binds typing but not texts the program sets, the date field with its
// no-date state, and the name/title grid of the authors.

#include <initializer_list>
#include <string>
#include <vector>
#include <utility>

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QWidget>

#include "fs/eFileTools.h"

class QCheckBox;
class QDateEdit;
class QHBoxLayout;
class QPushButton;

namespace kelvane {

// ---- Texts between the windows (QString) and the rest (UTF-8 std::string).
inline QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QStringList FromUtf8(const std::vector<std::string>& texts) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string& text : texts) out << FromUtf8(text);
  return out;
}
inline std::vector<std::string> ToUtf8(const QStringList& texts) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(texts.size()));
  for (const QString& text : texts) out.push_back(text.toStdString());
  return out;
}
// Trimmed as the windows trim: characters with codes 0 to 32 at both ends.
inline QString TrimQ(const QString& text) { return FromUtf8(Trim(text.toStdString())); }

// The button row at the foot of a dialog: the buttons at the right, the
// first one the default button.
QHBoxLayout* DialogButtonRow(std::initializer_list<QPushButton*> buttons);

// A one-line field with a character limit (0: none). The user cannot type or
// paste beyond the limit; a longer text set by the program is shown in full,
// cannot grow by typing, and is held to the limit again once it has been
// shortened to it.
class TLimitedEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TLimitedEdit(int limit = 0, QWidget* parent = nullptr);
  // Hides QLineEdit::setText, which would cut the text at the limit.
  void setText(const QString& text);

private:
  void FitLimit();
  int FLimit;
};

// An editable combo box whose edit field is a TLimitedEdit.
class TComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TComboBox(int limit, QWidget* parent = nullptr);
  TLimitedEdit* Edit() const { return FEdit; }
  // Hides QComboBox::setEditText, which would cut the text at the limit.
  void setEditText(const QString& text) { FEdit->setText(text); }
  // Completion of typed text from the list (letter case ignored), on or off.
  void SetAutoComplete(bool on);
  bool AutoComplete() const;

private:
  TLimitedEdit* FEdit;
};

// A multi-line field with a character limit for typing and pasting (a line
// break counts as one character). Tab moves the focus on.
class TMemo : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TMemo(int limit = 0, QWidget* parent = nullptr);
  // The field's lines in order. An empty field has no line, and a line break
  // at the very end starts no further line; empty lines in between count.
  QStringList Lines() const;
  // Replaces the content by the lines, in one step the user can undo.
  void SetLines(const QStringList& lines);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

private:
  int Room() const;
  int FLimit;
};

// Date field (date only) with a check box in front of it: checked is the
// date-set state, unchecked the no-date state, in which the date is greyed.
class TDatePicker : public QWidget {
  Q_OBJECT
public:
  explicit TDatePicker(QWidget* parent = nullptr);
  QDate Date() const;
  void SetDate(const QDate& date);
  bool Checked() const;
  void SetChecked(bool checked);

  QCheckBox* CheckBox;
  QDateEdit* DateEdit;
};

// Name/value grid: one row per pair, a blank row at the end to type a new
// pair into. Insert adds a row above the current one, Ctrl+Del removes the
// current row; both are also in the grid's context menu.
class TValueListEditor : public QTableWidget {
  Q_OBJECT
public:
  TValueListEditor(const QString& keyTitle, const QString& valueTitle, QWidget* parent = nullptr);
  using TPair = std::pair<QString, QString>;
  // The rows as name and value; rows with neither are left out.
  QList<TPair> Pairs() const;
  // Replaces all rows.
  void SetPairs(const QList<TPair>& pairs);
  // The rows as "name=value" texts, and the reverse (texts split at their
  // first "="), for the name=value list view of the grid.
  QStringList Strings() const;
  void SetStrings(const QStringList& strings);
  void InsertRow();
  void DeleteRow();

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  bool RowEmpty(int row) const;
  void EnsureBlankLastRow();
  void SetRow(int row, const QString& key, const QString& value);
};

}  // namespace kelvane
