#pragma once
// Collects what the program writes to the logging category "varnel.failures" while it lives.
#include <QtGlobal>

#include <string>
#include <vector>

namespace testing_support {

class FailureLogCapture {
 public:
  FailureLogCapture();
  ~FailureLogCapture();
  FailureLogCapture(const FailureLogCapture&) = delete;
  FailureLogCapture& operator=(const FailureLogCapture&) = delete;

  // The messages so far, as UTF-8.
  std::vector<std::string> Messages() const;

 private:
  QtMessageHandler previous_;
};

}  // namespace testing_support
