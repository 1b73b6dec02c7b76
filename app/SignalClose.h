#pragma once
// A close signal (platform/CloseSignals.h) turned into the window's close on the GUI thread: the
// window closes as by its close button (FormClose, then the end of the message loop, the
// connections let go as the window and its desk go, exit code 0). A handler under way when the
// signal comes runs to its end first, as the next event waits for it; a message box or other
// modal window open meanwhile is closed as when its owner window closes (a question answered
// with its escape button: No).
#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

namespace app {

// The program's application: a QApplication that counts the events being delivered on each
// thread, so that a close can tell whether an event handler is under way.
class Application final : public QApplication {
 public:
  Application(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
  // Events being delivered on this thread now, one inside another: 1 in a handler called by the
  // message loop itself, more while a handler shows a message box or lets events through.
  static int DeliveryDepth();
};

class SignalClose final : public QObject {
 public:
  // `signalFd`: the descriptor of platform::CatchCloseSignals; `window`: the program's window.
  SignalClose(int signalFd, QWidget& window);

 private:
  void SignalCame();
  // Closes the window when no handler is under way; otherwise closes the modal windows open and
  // looks again shortly.
  void CloseStep();

  int signals_;
  QSocketNotifier notifier_;
  QPointer<QWidget> window_;
  QTimer again_;
};

}  // namespace app
