#!/usr/bin/python3
"""A desktop portal offering global shortcuts, written from the published interface, on the
bus whose address is the first argument. The test drives it through an extra interface:
State() gives the sessions as JSON, Fire(session, id) sends Activated, Refuse(ids) makes the
"user" decline those ids at the next bind."""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
TEST = "org.groovra.test.FakePortal"


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, code, results):
        pass

    def answer(self, code, results):
        # The answer comes after the call has returned, as a real portal's does.
        def send():
            self.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
            self.remove_from_connection()
            return False
        GLib.idle_add(send)


class Session(dbus.service.Object):
    def __init__(self, conn, path, record):
        super().__init__(conn, path)
        self.record = record

    @dbus.service.method(SESSION)
    def Close(self):
        self.record["open"] = False
        self.remove_from_connection()


def token_path(kind, sender, token):
    return "%s/%s/%s/%s" % (PATH, kind, sender[1:].replace(".", "_"), token)


class Portal(dbus.service.Object):
    def __init__(self, conn):
        super().__init__(conn, PATH)
        self.conn = conn
        self.sessions = []
        self.refuse = set()

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        request = Request(self.conn, token_path("request", sender, options["handle_token"]))
        path = token_path("session", sender, options["session_handle_token"])
        record = {"path": path, "open": True, "binds": 0, "shortcuts": []}
        self.sessions.append(record)
        Session(self.conn, path, record)
        request.answer(0, {"session_handle": dbus.String(path)})
        return request._object_path

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        request = Request(self.conn, token_path("request", sender, options["handle_token"]))
        record = next((s for s in self.sessions if s["path"] == session and s["open"]), None)
        if record is None:
            request.answer(2, {})
            return request._object_path
        record["binds"] += 1
        record["shortcuts"] = [{"id": str(i), "description": str(p.get("description", "")),
                                "trigger": str(p.get("preferred_trigger", ""))} for i, p in shortcuts]
        taken = [(i, {"description": p.get("description", ""),
                      "trigger_description": p.get("preferred_trigger", "")})
                 for i, p in shortcuts if str(i) not in self.refuse]
        request.answer(0, {"shortcuts": dbus.Array([dbus.Struct((i, dbus.Dictionary(p, signature="sv")))
                                                    for i, p in taken], signature="(sa{sv})")})
        return request._object_path

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(TEST, out_signature="s")
    def State(self):
        return json.dumps(self.sessions)

    @dbus.service.method(TEST, in_signature="ss")
    def Fire(self, session, shortcut_id):
        self.Activated(dbus.ObjectPath(session), shortcut_id, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(TEST, in_signature="as")
    def Refuse(self, ids):
        self.refuse = set(str(i) for i in ids)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    conn = dbus.bus.BusConnection(sys.argv[1])
    portal = Portal(conn)
    name = dbus.service.BusName(NAME, conn)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del portal, name


main()
