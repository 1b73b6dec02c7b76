#pragma once
// Windows key codes, as the key handlers see them, and the keys the lists answer.
#include <QKeyEvent>

namespace app {

inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEscape = 27;

// Enter, of the main keyboard or of the keypad.
inline bool IsEnterKey(const QKeyEvent& key) {
  return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

// A key that moves a list's current row: up, down, page up, page down.
inline bool IsRowMoveKey(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return false;
  }
}

}  // namespace app
