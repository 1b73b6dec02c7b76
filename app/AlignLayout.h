#pragma once
// Docks child controls: top and bottom strips first, then right strips, then one control fills
// what is left. Children not added here keep the position and size they were given.
#include <QLayout>
#include <QList>

namespace app {

enum class TAlign { Top, Bottom, Right, Client };

class AlignLayout final : public QLayout {
 public:
  explicit AlignLayout(QWidget* parent);
  ~AlignLayout() override;

  // `extent` is the height of a top or bottom strip, the width of a right one.
  void AddAligned(QWidget* widget, TAlign align, int extent = 0);

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override { return {0, 0}; }
  QSize minimumSize() const override { return {0, 0}; }
  void setGeometry(const QRect& rect) override;

 private:
  struct Entry {
    QLayoutItem* item;
    TAlign align;
    int extent;
  };
  QList<Entry> items_;
};

}  // namespace app
