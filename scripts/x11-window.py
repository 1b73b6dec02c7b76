#!/usr/bin/python3
"""Drives a top-level window on an X display ($DISPLAY) as a person and a window manager would.

  x11-window.py wait TITLE [SECONDS]  waits until a window titled TITLE is shown; prints its id
  x11-window.py type WINDOW KEYS      gives WINDOW the keyboard focus and types KEYS through
                                      the XTEST extension (a newline is the Enter key)
  x11-window.py close WINDOW          asks WINDOW to close (WM_DELETE_WINDOW), as the close
                                      button of a window manager's title bar does
  x11-window.py count TITLE N [SECONDS]  waits until N windows titled TITLE are shown (a message
                                      box bears its window's title)

Exits 1 with a message when the window does not come up in time or a key has no key code.
"""
import sys
import time

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest


def window_title(connection, window):
    reply = window.get_full_property(connection.intern_atom("_NET_WM_NAME"),
                                     connection.intern_atom("UTF8_STRING"))
    if reply is None:
        return None
    value = reply.value
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)


def shown_windows(connection, title):
    return [window for window in connection.screen().root.query_tree().children
            if window.get_attributes().map_state == X.IsViewable and
            window_title(connection, window) == title]


def shown_window(connection, title):
    windows = shown_windows(connection, title)
    return windows[0] if windows else None


def count(connection, title, number, seconds=30.0):
    deadline = time.monotonic() + float(seconds)
    while time.monotonic() < deadline:
        if len(shown_windows(connection, title)) == int(number):
            return 0
        time.sleep(0.2)
    print(f"not {number} windows titled {title!r} within {seconds} s", file=sys.stderr)
    return 1


def wait(connection, title, seconds=30.0):
    deadline = time.monotonic() + float(seconds)
    while time.monotonic() < deadline:
        window = shown_window(connection, title)
        if window is not None:
            print(window.id)
            return 0
        time.sleep(0.2)
    print(f"no window titled {title!r} came up within {seconds} s", file=sys.stderr)
    return 1


def key_code(connection, character):
    name = "Return" if character == "\n" else character
    keysym = XK.string_to_keysym(name)
    if keysym == X.NoSymbol and len(character) == 1:
        keysym = ord(character)
    code = connection.keysym_to_keycode(keysym)
    if code == 0:
        raise SystemExit(f"no key code for {character!r} on this display")
    return code


def type_keys(connection, window_id, keys):
    window = connection.create_resource_object("window", int(window_id))
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    connection.sync()
    for character in keys:
        code = key_code(connection, character)
        xtest.fake_input(connection, X.KeyPress, code)
        xtest.fake_input(connection, X.KeyRelease, code)
        connection.sync()
        time.sleep(0.05)
    return 0


def close(connection, window_id):
    window = connection.create_resource_object("window", int(window_id))
    protocols = connection.intern_atom("WM_PROTOCOLS")
    delete = connection.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    connection.sync()
    return 0


COMMANDS = {"wait": (wait, 1, 2), "type": (type_keys, 2, 2), "close": (close, 1, 1),
            "count": (count, 2, 3)}


def main(argv):
    if len(argv) < 2 or argv[1] not in COMMANDS:
        print(__doc__, file=sys.stderr)
        return 2
    command, least, most = COMMANDS[argv[1]]
    arguments = argv[2:]
    if not least <= len(arguments) <= most:
        print(__doc__, file=sys.stderr)
        return 2
    return command(display.Display(), *arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
