#!/usr/bin/env python3
"""What a screen reader sees of a program on the accessibility bus (AT-SPI).

  probe.py events APP            prints each event of APP as one JSON line, after "ready"
  probe.py fields APP            the editable fields, check boxes and tables of APP's
                                 windows with their names, roles and label relations
  probe.py children APP          asks APP's table for all its children at once, as a
                                 screen reader's "all children" request does
  probe.py texts APP             what each text field of APP's windows gives of its text
                                 when asked (whole, by character, word and line)

Events are read through pyatspi (the screen readers' library); the requests go straight
over D-Bus, so the reply is exactly what the program sends.
"""
import json
import sys
import time

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
PROPS = "org.freedesktop.DBus.Properties"


def a11y_bus():
    session = dbus.SessionBus()
    launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus")
    address = launcher.GetAddress(dbus_interface="org.a11y.Bus")
    return dbus.bus.BusConnection(address)


class Node:
    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, str(name), str(path)
        self.obj = bus.get_object(self.name, self.path, introspect=False)

    def call(self, method, *args, iface=ACCESSIBLE, timeout=60):
        return self.obj.get_dbus_method(method, iface)(*args, timeout=timeout)

    def prop(self, name, iface=ACCESSIBLE):
        return self.obj.Get(iface, name, dbus_interface=PROPS, timeout=30)

    def children(self, timeout=60):
        return [Node(self.bus, n, p) for n, p in self.call("GetChildren", timeout=timeout)]

    def role(self):
        # The role's number, named as the screen readers' library names it.
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        return Atspi.role_get_name(Atspi.Role(int(self.call("GetRole"))))

    def label(self):
        return str(self.prop("Name"))

    def relations(self):
        out = {}
        for kind, targets in self.call("GetRelationSet"):
            out.setdefault(int(kind), []).extend(Node(self.bus, n, p).label() for n, p in targets)
        return out

    def key(self):
        return (self.name, self.path)


def find_app(bus, app):
    root = Node(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
    for candidate in root.children():
        try:
            if candidate.label() == app:
                return candidate
        except dbus.DBusException:
            continue
    return None


def walk(node, visit):
    """Visits the tree below node; a table's descendants are not asked for."""
    for child in node.children():
        role = child.role()
        visit(child, role)
        if role != "table":
            walk(child, visit)


def fields(app_name):
    bus = a11y_bus()
    app = find_app(bus, app_name)
    if app is None:
        return {"error": "no application " + app_name}
    out = []
    # AT-SPI relation types: 1 LABEL_FOR, 2 LABELLED_BY.
    def visit(node, role):
        if role in ("text", "password text", "check box", "table", "label", "push button"):
            rel = node.relations()
            out.append({"role": role, "name": node.label(),
                        "labelled_by": rel.get(2, []), "label_for": rel.get(1, [])})
    walk(app, visit)
    return {"controls": out}


def children(app_name):
    bus = a11y_bus()
    app = find_app(bus, app_name)
    if app is None:
        return {"error": "no application " + app_name}
    tables = []
    walk(app, lambda node, role: tables.append(node) if role == "table" else None)
    if not tables:
        return {"error": "no table"}
    table = tables[0]
    result = {"childCount": int(table.prop("ChildCount")),
              "rows": int(table.prop("NRows", "org.a11y.atspi.Table"))}
    start = time.monotonic()
    try:
        got = table.children(timeout=120)
        result["children"] = len(got)
    except dbus.DBusException as e:
        result["error"] = str(e)
    result["seconds"] = time.monotonic() - start
    # Any cell on demand, through the table interface: the last row's first cell.
    last = result["rows"] - 1
    try:
        n, p = table.call("GetAccessibleAt", last, 0, iface="org.a11y.atspi.Table")
        result["lastCell"] = Node(bus, n, p).label()
    except dbus.DBusException as e:
        result["lastCellError"] = str(e)
    # Still on the bus: the registry lists it, and it answers.
    again = find_app(bus, app_name)
    result["alive"] = again is not None and again.key() == app.key()
    return result


def texts(app_name):
    bus = a11y_bus()
    app = find_app(bus, app_name)
    if app is None:
        return {"error": "no application " + app_name}
    out = []
    text = "org.a11y.atspi.Text"

    def visit(node, role):
        if role not in ("text", "password text"):
            return
        count = int(node.prop("CharacterCount", text))
        got = {"role": role, "name": node.label(), "count": count,
               "text": str(node.call("GetText", 0, -1, iface=text))}
        # Boundaries: 0 a character, 1 a word, 5 a line.
        got["character"] = str(node.call("GetTextAtOffset", 0, 0, iface=text)[0])
        got["word"] = str(node.call("GetTextAtOffset", 0, 1, iface=text)[0])
        got["line"] = str(node.call("GetTextAtOffset", 0, 5, iface=text)[0])
        got["after"] = str(node.call("GetTextAfterOffset", 0, 0, iface=text)[0])
        code = int(node.call("GetCharacterAtOffset", 0, iface=text))
        got["code"] = chr(code) if code > 0 else ""
        out.append(got)
    walk(app, visit)
    return {"fields": out}


def events(app_name):
    import gi
    gi.require_version("Atspi", "2.0")
    import pyatspi

    def on_event(event):
        try:
            app = event.host_application.name if event.host_application else ""
        except Exception:
            app = ""
        if app != app_name:
            return
        try:
            role, name = event.source.getRoleName(), event.source.name
        except Exception:
            role, name = "", ""
        data = event.any_data
        if not isinstance(data, (str, int, float, bool)) and data is not None:
            data = None  # an object (the source itself, a child): no text of its own
        print(json.dumps({"type": event.type, "role": role, "name": name,
                          "detail1": event.detail1, "detail2": event.detail2, "data": data},
                         ensure_ascii=False), flush=True)

    kinds = ["object:text-changed", "object:text-caret-moved", "object:text-selection-changed",
             "object:property-change", "object:state-changed", "object:selection-changed",
             "object:active-descendant-changed", "object:value-changed",
             "object:text-attributes-changed", "focus:"]
    pyatspi.Registry.registerEventListener(on_event, *kinds)
    print("ready", flush=True)
    pyatspi.Registry.start()


def main():
    mode, app = sys.argv[1], sys.argv[2]
    if mode == "events":
        events(app)
        return
    result = {"fields": fields, "children": children, "texts": texts}[mode](app)
    print(json.dumps(result, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
