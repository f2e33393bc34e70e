"""The desktop's shortcuts portal, played by the tests: org.freedesktop.portal.Desktop on the
session bus with the GlobalShortcuts interface, answering each request with a Response signal on
the request object the caller's handle_token names, as a desktop does once the user has agreed."""
import threading

import wenk

_PORTAL_XML = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

_SESSION_XML = """
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

_DESKTOP = "/org/freedesktop/portal/desktop"
_INTERFACE = "org.freedesktop.portal.GlobalShortcuts"


class ShortcutsPortal(wenk.SessionBusObject):
    """Records every BindShortcuts call in `bound` (dicts with session, id, trigger, description)
    and every closed session in `closed`. `bind_answer` is the Response code BindShortcuts gets
    (0 granted, 1 declined by the user, 2 refused); activate() presses a bound shortcut. With
    `offered` false the interface has no version, as on a desktop whose portal lacks it."""

    def __init__(self, timeout=10):
        self.offered = True
        self.bound = []
        self.closed = []
        self.bind_answer = 0
        self._sessions = {}  # session path -> registration id
        self._lock = threading.Condition()
        self._own("org.freedesktop.portal.Desktop", _DESKTOP, _PORTAL_XML, timeout)

    def _on_get(self, connection, sender, path, interface, name):
        return self._GLib.Variant("u", 1) if self.offered or interface != _INTERFACE else None

    @staticmethod
    def _sender_part(sender):
        return sender.lstrip(":").replace(".", "_")

    def _respond(self, connection, request, code, results):
        """The request's outcome; called after the method's own reply, so it follows it on the bus,
        as a desktop's does."""
        connection.emit_signal(None, request, "org.freedesktop.portal.Request", "Response",
                               self._GLib.Variant("(ua{sv})", (code, results)))

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        GLib, Gio = self._GLib, self._Gio
        if interface == "org.freedesktop.portal.Session":
            if method == "Close":
                with self._lock:
                    self.closed.append(path)
                    connection.unregister_object(self._sessions.pop(path))
                    self._lock.notify_all()
            invocation.return_value(None)
            return
        if method == "CreateSession":
            options = params.unpack()[0]
            part = self._sender_part(sender)
            request = "%s/request/%s/%s" % (_DESKTOP, part, options["handle_token"])
            session = "%s/session/%s/%s" % (_DESKTOP, part, options["session_handle_token"])
            info = Gio.DBusNodeInfo.new_for_xml(_SESSION_XML).interfaces[0]
            with self._lock:
                self._sessions[session] = connection.register_object(session, info, self._on_call, self._on_get, None)
            invocation.return_value(GLib.Variant("(o)", (request,)))
            self._respond(connection, request, 0, {"session_handle": GLib.Variant("s", session)})
        elif method == "BindShortcuts":
            session, shortcuts, _, options = params.unpack()
            request = "%s/request/%s/%s" % (_DESKTOP, self._sender_part(sender), options["handle_token"])
            with self._lock:
                code = self.bind_answer
                for shortcut_id, details in shortcuts:
                    self.bound.append({"session": session, "id": shortcut_id,
                                       "trigger": details.get("preferred_trigger"),
                                       "description": details.get("description")})
                self._lock.notify_all()
            invocation.return_value(GLib.Variant("(o)", (request,)))
            listed = [(shortcut_id, {"description": GLib.Variant("s", details.get("description", "")),
                                     "trigger_description": GLib.Variant("s", details.get("preferred_trigger", ""))})
                      for shortcut_id, details in shortcuts] if code == 0 else []
            self._respond(connection, request, code, {"shortcuts": GLib.Variant("a(sa{sv})", listed)})
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", method + " is not played here")

    def wait_bound(self, count, timeout=wenk.DEFAULT_TIMEOUT):
        """The first `count` bound shortcuts, waiting for them."""
        with self._lock:
            if not self._lock.wait_for(lambda: len(self.bound) >= count, wenk.scaled(timeout)):
                raise TimeoutError("%d bound shortcuts expected, got %r" % (count, self.bound))
            return list(self.bound[:count])

    def wait_closed(self, session, timeout=wenk.DEFAULT_TIMEOUT):
        with self._lock:
            if not self._lock.wait_for(lambda: session in self.closed, wenk.scaled(timeout)):
                raise TimeoutError("session %s still open; closed: %r" % (session, self.closed))

    def activate(self, shortcut):
        """The user pressing a bound shortcut: Activated for the session that holds it."""
        GLib = self._GLib
        with self._lock:
            session = [b["session"] for b in self.bound if b["id"] == shortcut][-1]

        def send():
            self._registration[0].emit_signal(None, _DESKTOP, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                              GLib.Variant("(osta{sv})", (session, shortcut, 0, {})))
            return False
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, send)
