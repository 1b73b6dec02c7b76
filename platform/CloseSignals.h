#pragma once
// SIGTERM, SIGINT and SIGHUP: the signals that ask a program to end (a system shutdown, a logout,
// an administrator's kill, Ctrl+C, a terminal closed).
//
// The Firebird client library, at its first attach, puts its own handler on SIGINT and SIGTERM,
// whatever the program has installed there before: it shuts down every attachment of the
// process and lets the program run on with dead connections (a handler of the program's own is
// called as well, but the shutdown happens all the same). So these signals are never delivered
// to a handler here: they are blocked in every thread, and a thread of their own takes them with
// sigwait(). Both calls below must come first in main, before any other thread is started; a
// child made by fork() gets the three signals unblocked again (the library's default in it).
// Each call is made once per process.
namespace platform {

// The program ends as when its window is closed. Returns the read end of a pipe that gets one
// byte, the signal's number, when the first of these signals comes; a second one ends the
// process at once (_exit with 128 plus the signal's number) without waiting for the close.
int CatchCloseSignals();

// The program ends at once by the signal, as with the signal's default action.
void EndOnCloseSignals();

}  // namespace platform
