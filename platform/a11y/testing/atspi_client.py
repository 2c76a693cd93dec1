#!/usr/bin/python3
# A screen reader's view of one application through the desktop's AT-SPI client library, driven
# line by line from standard input; every command answers with one JSON line. Names are written
# with underscores for spaces.
#   listen                      listen for focus changes and window activation (a client that
#                               listens activates the tree)
#   tree NAME                   the application NAME and everything under it, once its window is there
#   focus                       the next object that gained the focus
#   window                      the next window that was activated
#   act APP NAME ACTION         invokes ACTION on the first object named NAME in APP that offers
#                               it; NAME * takes any name
#   call APP PATH IFACE MEMBER SIG JSON   a raw call on APP's connection; the reply or the error name
import json
import sys
import time
import warnings

import os

import gi

# The client library looks for the accessibility bus on the X server's root window before it asks
# the session bus; tests sharing one X server must each find their own private bus.
os.environ.pop("DISPLAY", None)
os.environ.pop("WAYLAND_DISPLAY", None)

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)
# What any wait for the application may take: generous, as a loaded machine needs; every wait
# ends as soon as what it waits for is there.
TIMEOUT = 60.0
events = []  # (kind, name of the source), in arrival order


def on_event(event):
    if event.type.startswith("window:activate"):
        events.append(("window", event.source.get_name()))
    elif event.detail1 == 1:
        events.append(("focus", event.source.get_name()))


listener = Atspi.EventListener.new(on_event)


def pump(seconds):
    ctx = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not ctx.iteration(False):
            time.sleep(0.005)


seen = set()


def find_app(name):
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        desktop.clear_cache()
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            app.clear_cache()
            seen.add((app.get_name(), app.get_child_count()))
            if app.get_name() == name and app.get_child_count() > 0:
                return app
        pump(0.02)
    return None


def dump(a):
    a.clear_cache()
    out = {
        "role": a.get_role_name(),
        "name": a.get_name(),
        "description": a.get_description(),
        "states": sorted(s.value_nick for s in a.get_state_set().get_states()),
    }
    component = a.get_component_iface()
    if component is not None:
        e = component.get_extents(Atspi.CoordType.SCREEN)
        out["screen"] = [e.x, e.y, e.width, e.height]
    action = a.get_action_iface()
    if action is not None:
        out["actions"] = [action.get_action_name(i) for i in range(action.get_n_actions())]
    text = a.get_text_iface()
    if text is not None:
        out["text"] = text.get_text(0, -1)
    out["children"] = [dump(a.get_child_at_index(i)) for i in range(a.get_child_count())]
    return out


def offers(a, action_name):
    action = a.get_action_iface()
    names = [action.get_action_name(i) for i in range(action.get_n_actions())] if action else []
    return names.index(action_name) if action_name in names else None


def find(a, name, action_name):
    a.clear_cache()
    if name in ("*", a.get_name()) and offers(a, action_name) is not None:
        return a
    for i in range(a.get_child_count()):
        found = find(a.get_child_at_index(i), name, action_name)
        if found is not None:
            return found
    return None


apps = {}


def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 3000,
                                None).unpack()[0]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


raw = None


def raw_call(bus_name, path, iface, member, sig, args):
    args = [GLib.Variant("s", a) if t == "v" else a for t, a in zip(sig, args)]
    params = GLib.Variant("(" + sig + ")", tuple(args)) if sig else None
    try:
        result = raw.call_sync(bus_name, path, iface, member, params, None,
                               Gio.DBusCallFlags.NONE, int(TIMEOUT * 1000), None)
        return {"reply": list(result.unpack())}
    except GLib.Error as e:
        return {"error": Gio.DBusError.get_remote_error(e)}


def bus_name_of(app_name):
    # The registry's desktop lists every embedded application as (bus name, path).
    apps = raw_call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                    "org.a11y.atspi.Accessible", "GetChildren", "", [])
    for name, path in apps.get("reply", [[]])[0]:
        got = raw_call(name, path, "org.freedesktop.DBus.Properties", "Get", "ss",
                       ["org.a11y.atspi.Accessible", "Name"])
        if got.get("reply") == [app_name]:
            return name
    return None


def run(words):
    global raw
    if words[0] == "listen":
        listener.register("object:state-changed:focused")
        listener.register("window:activate")
        return {"ok": True}
    if words[0] == "tree":
        app = find_app(words[1])
        return dump(app) if app is not None else {"error": "no such application", "seen": sorted(seen)}
    if words[0] in ("focus", "window"):
        end = time.monotonic() + TIMEOUT
        while time.monotonic() < end:
            for i, (kind, name) in enumerate(events):
                if kind == words[0]:
                    del events[i]
                    return {words[0]: name}
            pump(0.01)
        return {"error": "no " + words[0] + " event"}
    if words[0] == "call":
        if raw is None:
            raw = a11y_bus()
        bus_name = bus_name_of(words[1])
        if bus_name is None:
            return {"error": "no such application", "seen": sorted(seen)}
        return raw_call(bus_name, words[2], words[3], words[4], "" if words[5] == "-" else words[5],
                        json.loads(" ".join(words[6:])))
    return {"error": "unknown command"}


def act(app_name, name, action_name):
    app = find_app(app_name)
    target = find(app, name, action_name) if app is not None else None
    if target is None:
        return {"error": "no such object"}
    try:
        return {"ok": target.get_action_iface().do_action(offers(target, action_name))}
    except GLib.Error as e:
        return {"error": e.message}


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    words = [words[0]] + [w.replace("_", " ") if i < 3 else w for i, w in enumerate(words[1:])]
    try:
        answer = act(*words[1:4]) if words[0] == "act" else run(words)
    except Exception as e:  # noqa: BLE001 - the test reads the failure instead of a hang
        answer = {"error": repr(e)}
    print(json.dumps(answer), flush=True)
