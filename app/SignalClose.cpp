#include "app/SignalClose.h"

#include <unistd.h>

#include <QDialog>

namespace app {
namespace {

thread_local int deliveryDepth = 0;

// While a handler is under way the window's close is tried again this often.
constexpr int kAgainMs = 50;

}  // namespace

bool Application::notify(QObject* receiver, QEvent* event) {
  struct Depth {
    Depth() { ++deliveryDepth; }
    ~Depth() { --deliveryDepth; }
  } depth;
  return QApplication::notify(receiver, event);
}

int Application::DeliveryDepth() { return deliveryDepth; }

SignalClose::SignalClose(int signalFd, QWidget& window)
    : signals_(signalFd), notifier_(signalFd, QSocketNotifier::Read), window_(&window) {
  again_.setSingleShot(true);
  again_.setInterval(kAgainMs);
  connect(&again_, &QTimer::timeout, this, &SignalClose::CloseStep);
  connect(&notifier_, &QSocketNotifier::activated, this, &SignalClose::SignalCame);
}

void SignalClose::SignalCame() {
  unsigned char numbers[16];  // one read: the descriptor is readable, it does not block
  [[maybe_unused]] const ssize_t taken = ::read(signals_, numbers, sizeof numbers);
  notifier_.setEnabled(false);  // the close is under way; a second signal ends the process
  CloseStep();
}

void SignalClose::CloseStep() {
  if (!window_) return;
  if (Application::DeliveryDepth() > 1) {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
      if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
        dialog->reject();
    }
    again_.start();
    return;
  }
  window_->close();
}

}  // namespace app
