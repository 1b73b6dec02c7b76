#pragma once
// Entry fields whose limits count Big5 bytes, and the date field with its edit mask.
#include <QLineEdit>
#include <QValidator>

#include <string>

namespace app {

// Keeps a field's text within a number of Big5 bytes and within Big5 itself. Typing or pasting
// past the limit drops the inserted characters from the end, whole characters only, as the
// Windows edit boxes do; a character without a Big5 form is dropped, since it could be
// neither stored nor printed. Optionally turns typed letters into capitals.
class Big5Validator final : public QValidator {
 public:
  Big5Validator(int maxBytes, bool upperCase, QObject* parent)
      : QValidator(parent), maxBytes_(maxBytes), upperCase_(upperCase) {}
  State validate(QString& input, int& pos) const override;

 private:
  int maxBytes_;  // 0: no limit
  bool upperCase_;
};

class Big5Edit : public QLineEdit {
  Q_OBJECT
 public:
  explicit Big5Edit(QWidget* parent, int maxBytes = 0, bool upperCase = false);

  // The text as Big5 bytes, and setting it from Big5 bytes.
  std::string Text() const;
  void SetText(const std::string& big5);
};

// The sale date: three required digits, a slash, two optional digits, a slash, two optional
// digits. Text() keeps both slashes and moves the blanks of each part in front of its digits, so
// an untouched field reads "   /  /  ".
class TMaskEdit final : public QLineEdit {
  Q_OBJECT
 public:
  explicit TMaskEdit(QWidget* parent);

  std::string Text() const;
  // Shows the empty mask again.
  void Clear();
  // An edited year that is not complete keeps the focus in the field.
  bool HoldsIncompleteRequiredPart() const;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

// Forgets what Ctrl+Z could undo or redo in `field`, keeping its text, cursor, selection and
// modified flag. A line edit otherwise keeps every character typed into it or removed from it
// for as long as it lives. A masked field with a blank before a character of its part keeps its
// history: it could not be shown again as it is.
void DropUndoHistory(QLineEdit& field);

}  // namespace app
