/*
 * Carves strips for the stored entries out of one shrinking rectangle whenever Qt sets the
 * geometry. AddAligned records an entry and calls invalidate; setGeometry later places it. Entries
 * of one alignment are placed in the order they were added.
 */
#include "app/AlignLayout.h"

#include <QWidget>

namespace app {

AlignLayout::AlignLayout(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

AlignLayout::~AlignLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void AlignLayout::AddAligned(QWidget* widget, TAlign align, int extent) {
  addChildWidget(widget);
  items_.append(Entry{new QWidgetItem(widget), align, extent});
  invalidate();
}

void AlignLayout::addItem(QLayoutItem* item) { items_.append(Entry{item, TAlign::Client, 0}); }

QLayoutItem* AlignLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_[index].item : nullptr;
}

QLayoutItem* AlignLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index).item;
}

void AlignLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  QRect rest = contentsRect();
  // Docking order: top strips, bottom strips, right strips, then the client control.
  for (TAlign pass : {TAlign::Top, TAlign::Bottom, TAlign::Right, TAlign::Client}) {
    for (const Entry& entry : items_) {
      // A hidden widget's item counts as empty, so its strip takes no space and the others move
      // up.
      if (entry.align != pass || entry.item->isEmpty()) continue;
      QRect area = rest;
      switch (pass) {
        case TAlign::Top:
          area.setHeight(entry.extent);
          rest.setTop(rest.top() + entry.extent);
          break;
        case TAlign::Bottom:
          // QRect::bottom() is the last row inside, hence the + 1: with rest covering rows 0 to 99
          // and an extent of 20, the strip gets rows 80 to 99 and rest ends at 79.
          area.setTop(rest.bottom() - entry.extent + 1);
          rest.setBottom(rest.bottom() - entry.extent);
          break;
        case TAlign::Right:
          area.setLeft(rest.right() - entry.extent + 1);
          rest.setRight(rest.right() - entry.extent);
          break;
        case TAlign::Client:
          break;
      }
      entry.item->setGeometry(area);
    }
  }
}

}  // namespace app
