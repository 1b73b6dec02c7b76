/*
 * Builds the desk before the window that refers to it, and takes them down in reverse.
 */
#include "app/SaleWindow.h"

#include <utility>

namespace app {

SaleWindow::SaleWindow(FormServices services, QWidget* parent) : desk_(MakeSaleDesk(services)) {
  window_ = std::make_unique<TFormVarnel>(*desk_, std::move(services), parent);
}

SaleWindow& SaleWindow::operator=(SaleWindow&& other) noexcept {
  if (this == &other) return *this;
  // Moving the desk in first would destroy the old one under its living window.
  reset();
  desk_ = std::move(other.desk_);
  window_ = std::move(other.window_);
  return *this;
}

void SaleWindow::reset() {
  window_.reset();
  desk_.reset();
}

}  // namespace app
