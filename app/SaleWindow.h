#pragma once
// The program's pair: the sale desk, made first, and the window over it, which goes first. Used
// as the window is, through -> and *.
#include <QWidget>

#include <memory>

#include "app/FormServices.h"
#include "app/FrmVarnel.h"
#include "desk/SaleDesk.h"

namespace app {

class SaleWindow {
 public:
  SaleWindow() = default;
  explicit SaleWindow(FormServices services, QWidget* parent = nullptr);
  SaleWindow(SaleWindow&& other) noexcept = default;
  // The window held so far goes before its desk, then both are taken over.
  SaleWindow& operator=(SaleWindow&& other) noexcept;
  ~SaleWindow() { reset(); }

  // The window goes, then its desk.
  void reset();

  TFormVarnel* get() const { return window_.get(); }
  TFormVarnel* operator->() const { return window_.get(); }
  TFormVarnel& operator*() const { return *window_; }
  explicit operator bool() const { return window_ != nullptr; }

 private:
  std::unique_ptr<desk::SaleDesk> desk_;
  std::unique_ptr<TFormVarnel> window_;
};

}  // namespace app
