#pragma once
// The wait cursor over the program while a command waits on the network.

namespace app {

// Shows the wait cursor while it lives. The change is flushed to the screen at once, taking no
// user input meanwhile: the command that follows holds the window's thread.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace app
