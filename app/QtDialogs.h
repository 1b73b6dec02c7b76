#pragma once
// The Windows message dialogs as modal Qt message boxes over a parent window.
#include <string>

#include "platform/Dialogs.h"

class QWidget;

namespace app {

class QtDialogs final : public platform::IDialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void Warning(const std::string& text) override;
  void Information(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  void PlainBox(const std::string& text) override;
  void ErrorBox(const std::string& text) override;
  platform::SaveChoice SaveFileName(const std::string& defaultName,
                                    const std::vector<std::string>& kinds) override;

 private:
  QWidget* parent_;
};

}  // namespace app
