#include "app/Edits.h"

#include <QFocusEvent>

#include "app/QtBig5.h"
#include "platform/Big5.h"

namespace app {
namespace {

// Removes the character ending at `pos` (a surrogate pair counts as one).
void RemoveCharBefore(QString& text, int& pos) {
  int length =
      pos >= 2 && text[pos - 1].isLowSurrogate() && text[pos - 2].isHighSurrogate() ? 2 : 1;
  text.remove(pos - length, length);
  pos -= length;
}

char32_t CharAt(const QString& text, int index) {
  if (text[index].isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
    return QChar::surrogateToUcs4(text[index], text[index + 1]);
  return text[index].unicode();
}

}  // namespace

QValidator::State Big5Validator::validate(QString& input, int& pos) const {
  for (int i = 0; i < input.size();) {
    char32_t ch = CharAt(input, i);
    int units = ch > 0xFFFF ? 2 : 1;
    if (platform::big5::HasBig5Form(ch)) {
      if (upperCase_ && ch >= 'a' && ch <= 'z') input[i] = QChar(static_cast<char16_t>(ch - 32));
      i += units;
      continue;
    }
    input.remove(i, units);
    if (pos > i) pos -= std::min(units, pos - i);
  }
  while (maxBytes_ > 0 && app::big5::ByteLength(input) > maxBytes_) {
    if (pos > 0) {
      RemoveCharBefore(input, pos);
    } else {
      int end = static_cast<int>(input.size());
      RemoveCharBefore(input, end);
    }
  }
  return Acceptable;
}

Big5Edit::Big5Edit(QWidget* parent, int maxBytes, bool upperCase) : QLineEdit(parent) {
  setValidator(new Big5Validator(maxBytes, upperCase, this));
}

std::string Big5Edit::Text() const { return app::big5::FromQString(text()); }

void Big5Edit::SetText(const std::string& big5) { setText(app::big5::ToQString(big5)); }

namespace {
constexpr int kPartLengths[3] = {3, 2, 2};
}

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent) {
  // Qt's mask letters: 9 a required digit, 0 an optional one; '_' shows an unfilled position.
  setInputMask("999/00/00;_");
}

std::string TMaskEdit::Text() const {
  const QString shown = displayText();
  const QChar blank = QLatin1Char('_');
  std::string text;
  int at = 0;
  for (int part = 0; part < 3; ++part) {
    if (part > 0) text += '/';
    QString digits;
    for (int i = 0; i < kPartLengths[part]; ++i, ++at)
      if (at < shown.size() && shown[at] != blank && shown[at] != QLatin1Char(' '))
        digits += shown[at];
    text += std::string(kPartLengths[part] - digits.size(), ' ') + digits.toStdString();
    ++at;  // the slash
  }
  return text;
}

void TMaskEdit::Clear() {
  clear();
  setModified(false);
}

bool TMaskEdit::HoldsIncompleteRequiredPart() const {
  return isModified() && Text().substr(0, 3).find(' ') != std::string::npos;
}

void TMaskEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (HoldsIncompleteRequiredPart() && event->reason() != Qt::ActiveWindowFocusReason &&
      event->reason() != Qt::PopupFocusReason)
    QMetaObject::invokeMethod(
        this, [this] { setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

namespace {

// Whether setting a field's own text() back shows exactly what it shows now. With an input mask,
// text() leaves the blanks out, so a blank typed before a character of its part would move.
bool TextRoundTrips(const QLineEdit& field) {
  if (field.inputMask().isEmpty()) return true;
  QLineEdit probe;
  probe.setInputMask(field.inputMask());
  probe.setText(field.text());
  return probe.displayText() == field.displayText();
}

}  // namespace

void DropUndoHistory(QLineEdit& field) {
  if (!field.isUndoAvailable() && !field.isRedoAvailable()) return;
  if (!TextRoundTrips(field)) return;  // kept rather than shown otherwise
  const bool modified = field.isModified();
  const int cursor = field.cursorPosition();
  const int selectionStart = field.selectionStart();
  const int selectionLength = field.selectionLength();
  field.setText(field.text());  // setting the text starts a new history
  if (selectionStart < 0) {
    field.setCursorPosition(cursor);
  } else if (cursor == selectionStart) {  // selected from the end towards the start
    field.setSelection(selectionStart + selectionLength, -selectionLength);
  } else {
    field.setSelection(selectionStart, selectionLength);
  }
  field.setModified(modified);
}

}  // namespace app
