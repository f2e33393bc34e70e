"""Desktop services the launcher talks to, played by the tests.

- NotificationServer: owns org.freedesktop.Notifications on the session bus and records every
  Notify call; it can also take calls and never answer them, as a hung server does.
- clipboard_manager: a process that owns the CLIPBOARD_MANAGER selection and, when a program
  that is exiting asks it to save the clipboard (SAVE_TARGETS), copies the text and keeps
  serving it, as a desktop's clipboard manager does.
- xclip helpers: what another program sees on (or puts on) the CLIPBOARD selection.
- hung_clipboard_owner: a program that owns the CLIPBOARD selection and never answers a request.
"""
import contextlib
import subprocess
import threading

import wenk

_NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg name="caps" type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
  </interface>
</node>
"""


class NotificationServer(wenk.SessionBusObject):
    """org.freedesktop.Notifications on the session bus. `notifications` lists every Notify call
    as a dict with app_name, icon, title and body, in arrival order. With answer=False, Notify
    calls are recorded and never answered."""

    def __init__(self, answer=True, timeout=10):
        self.answer = answer
        self.notifications = []
        self._unanswered = []  # kept alive so that no reply is ever sent
        self._lock = threading.Condition()
        self._own("org.freedesktop.Notifications", "/org/freedesktop/Notifications", _NOTIFICATIONS_XML, timeout)

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        GLib = self._GLib
        if method == "Notify":
            app_name, _, icon, title, body, _, _, _ = params.unpack()
            with self._lock:
                self.notifications.append({"app_name": app_name, "icon": icon, "title": title, "body": body})
                number = len(self.notifications)
                self._lock.notify_all()
                if not self.answer:
                    self._unanswered.append(invocation)
                    return
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "wenk-tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    def wait(self, count, timeout=wenk.DEFAULT_TIMEOUT):
        """The first `count` notifications, waiting for them to arrive."""
        with self._lock:
            if not self._lock.wait_for(lambda: len(self.notifications) >= count, timeout):
                raise TimeoutError("%d notifications expected, got %r" % (count, self.notifications))
            return list(self.notifications[:count])


# ---- clipboard ----------------------------------------------------------------------------------

def read_clipboard(target=None):
    """The CLIPBOARD selection's text as another program reads it; None when it has none."""
    args = ["xclip", "-o", "-selection", "clipboard"] + (["-t", target] if target else [])
    result = subprocess.run(args, capture_output=True, timeout=10)
    return result.stdout.decode("utf-8") if result.returncode == 0 else None


def clipboard_targets():
    """The targets the CLIPBOARD selection's owner offers (empty without an owner)."""
    text = read_clipboard("TARGETS")
    return text.split() if text else []


@contextlib.contextmanager
def clipboard_owner(data, target="UTF8_STRING"):
    """Another program (xclip, in the foreground) owns the CLIPBOARD selection with `data`
    (bytes) as `target` for the duration of the block."""
    process = subprocess.Popen(["xclip", "-i", "-quiet", "-selection", "clipboard", "-t", target],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        process.stdin.write(data)
        process.stdin.close()
        wenk.wait_until(lambda: target in clipboard_targets(), timeout=10, what="xclip to own the clipboard")
        yield process
    finally:
        process.kill()
        process.wait(timeout=10)


_CLIPBOARD_MANAGER = r"""
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gtk, Gdk

manager = Gdk.Atom.intern("CLIPBOARD_MANAGER", False)
save_targets = Gdk.Atom.intern("SAVE_TARGETS", False)
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
owner = Gtk.Invisible()
owner.realize()

# GTK answers SAVE_TARGETS itself (an empty success) and never asks a handler for it, so the
# saving happens on the request event, before GTK's answer lets the exiting program go.
def save(widget, event):
    if event.target == save_targets:
        text = clipboard.wait_for_text()  # the exiting program still serves its clipboard
        if text is not None:
            clipboard.set_text(text, -1)
            print("saved", flush=True)
    return False

owner.connect("selection-request-event", save)
if not Gtk.selection_owner_set(owner, manager, Gdk.CURRENT_TIME):
    sys.exit("cannot own CLIPBOARD_MANAGER")
print("ready", flush=True)
Gtk.main()
"""


@contextlib.contextmanager
def _helper_program(script, name):
    """Runs python3 `script` for the block once it has printed "ready"; yields its process."""
    process = subprocess.Popen(["/usr/bin/python3", "-c", script], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        line = process.stdout.readline()
        if line != "ready\n":
            raise RuntimeError("%s did not start: %r %s" % (name, line, process.stderr.read()))
        yield process
    finally:
        process.kill()
        process.wait(timeout=10)
        process.stdout.close()
        process.stderr.close()


def clipboard_manager():
    """A clipboard manager for the duration of the block; yields its process, whose stdout gets
    a line "saved" each time it takes over the clipboard's text."""
    return _helper_program(_CLIPBOARD_MANAGER, "clipboard manager")


_HUNG_OWNER = r"""
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gtk, Gdk

owner = Gtk.Invisible()
owner.realize()
owner.connect("selection-request-event", lambda widget, event: True)  # taken, never answered
if not Gtk.selection_owner_set(owner, Gdk.SELECTION_CLIPBOARD, Gdk.CURRENT_TIME):
    sys.exit("cannot own CLIPBOARD")
print("ready", flush=True)
Gtk.main()
"""


def hung_clipboard_owner():
    """A program that owns the CLIPBOARD selection and never answers, for the block."""
    return _helper_program(_HUNG_OWNER, "the clipboard owner")
