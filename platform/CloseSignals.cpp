#include "platform/CloseSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace platform {
namespace {

sigset_t CloseSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  return set;
}

// A forked child has no thread taking the signals: they reach it as they would any program.
void UnblockInChild() {
  const sigset_t set = CloseSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Blocks the signals in this thread (and so in every thread it starts from now on) and starts
// the thread that takes them, which runs `taken` for each.
template <typename Taken>
void TakeSignals(Taken taken) {
  const sigset_t set = CloseSet();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
    throw std::runtime_error("the close signals could not be blocked");
  pthread_atfork(nullptr, nullptr, UnblockInChild);
  std::thread([set, taken] {
    for (int count = 1;; ++count) {
      int signal = 0;
      if (sigwait(&set, &signal) == 0) taken(signal, count);
    }
  }).detach();
}

// Ends the process by `signal` itself, its disposition set back to the default action.
[[noreturn]] void EndBy(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);  // pending until unblocked in this thread
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);  // not reached
}

}  // namespace

int CatchCloseSignals() {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the close signals");
  ::fcntl(pipe[0], F_SETFL, ::fcntl(pipe[0], F_GETFL) | O_NONBLOCK);
  const int writeEnd = pipe[1];
  TakeSignals([writeEnd](int signal, int count) {
    if (count > 1) _exit(128 + signal);
    const unsigned char number = static_cast<unsigned char>(signal);
    while (::write(writeEnd, &number, 1) < 0 && errno == EINTR) {
    }
  });
  return pipe[0];
}

void EndOnCloseSignals() {
  TakeSignals([](int signal, int) { EndBy(signal); });
}

}  // namespace platform
