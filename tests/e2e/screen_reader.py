#!/usr/bin/python3
"""Reads a running program's accessible objects over AT-SPI, the way a screen reader does, and
prints what it found as one JSON object.

  screen_reader.py PID grid [N]  the first list: its size and its first N items (12)
  screen_reader.py PID popup     the first dialog: its name, texts and buttons
  screen_reader.py PID events S  the accessible names that changed during S seconds
  screen_reader.py PID box       the first alert or dialog: its name and the names of its buttons
  screen_reader.py PID tree      every object: its depth, role, name and states
  screen_reader.py 0 record STOP READY
                                 every event of any program on the bus, as a reader hears it,
                                 until the file STOP exists: its type, detail, source (role,
                                 name, description) and whether the source is in its
                                 application's tree (each object listed by its parent); READY, a
                                 file made once it listens
  screen_reader.py PID watch S [READY]
                                 for S seconds, asks the program every 50 ms as a reader does
                                 (a progress bar's value, else the window's extents), one call at
                                 a time: the slowest answer, how many took over 300 ms, the values
                                 seen and when a value change was announced; READY, a file made
                                 once it starts asking
"""
import json
import os
import sys
import time

import pyatspi
from gi.repository import GLib


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(obj, depth=0):
    yield obj
    if depth > 8:
        return
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def first(app, role):
    for obj in walk(app):
        if obj.getRole() == role:
            return obj
    return None


def describe(obj):
    states = obj.getState()
    actions = []
    try:
        action = obj.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    try:
        extents = list(obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    except NotImplementedError:
        extents = []
    return {
        "extents": extents,
        "role": obj.getRoleName(),
        "name": obj.name,
        "description": obj.description,
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "visible": states.contains(pyatspi.STATE_VISIBLE),
        "selected": states.contains(pyatspi.STATE_SELECTED),
        "actions": actions,
    }


def same(a, b):
    # One object of a program is one cached proxy in the client.
    return a is not None and a == b


def in_tree(obj):
    """Whether each object from obj up is listed by its parent, up to the application."""
    for _ in range(32):
        if obj.getRole() == pyatspi.ROLE_APPLICATION:
            return True
        parent = obj.parent
        if parent is None:
            return False
        index = obj.getIndexInParent()
        if index < 0 or not same(parent.getChildAtIndex(index), obj):
            return False
        obj = parent
    return False


def main():
    began = time.monotonic()
    pid, mode = int(sys.argv[1]), sys.argv[2]
    app = application(pid) if mode != "record" else None
    if app is None and mode != "record":
        print(json.dumps({"found": False}))
        return
    if mode == "grid":
        grid = first(app, pyatspi.ROLE_LIST)
        if grid is None:
            print(json.dumps({"found": False}))
            return
        wanted = int(sys.argv[3]) if len(sys.argv) > 3 else 12
        items = [describe(grid.getChildAtIndex(i)) for i in range(min(grid.childCount, wanted))]
        print(json.dumps({"found": True, "name": grid.name, "count": grid.childCount,
                          "items": items}, ensure_ascii=False))
    elif mode == "popup":
        dialog = first(app, pyatspi.ROLE_DIALOG)
        if dialog is None:
            print(json.dumps({"found": False}))
            return
        children = [describe(dialog.getChildAtIndex(i)) for i in range(dialog.childCount)]
        print(json.dumps({"found": True, "name": dialog.name, "description": dialog.description,
                          "extents": describe(dialog)["extents"], "children": children},
                         ensure_ascii=False))
    elif mode == "events":
        names = []

        def changed(event):
            try:
                if event.host_application.get_process_id() == pid:
                    names.append(event.source.name)
            except Exception:  # an object gone meanwhile
                pass

        pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-name")
        GLib.timeout_add(int(float(sys.argv[3]) * 1000), pyatspi.Registry.stop)
        pyatspi.Registry.start()
        print(json.dumps({"found": True, "names": names}, ensure_ascii=False))
    elif mode == "tree":
        nodes = []

        def visit(obj, depth):
            states = obj.getState()
            nodes.append({"depth": depth, "role": obj.getRoleName(), "name": obj.name,
                          "showing": states.contains(pyatspi.STATE_SHOWING),
                          "focused": states.contains(pyatspi.STATE_FOCUSED)})
            if depth < 8:
                for i in range(min(obj.childCount, 40)):
                    child = obj.getChildAtIndex(i)
                    if child is not None:
                        visit(child, depth + 1)

        visit(app, 0)
        print(json.dumps({"found": True, "nodes": nodes}, ensure_ascii=False))
    elif mode == "box":
        box = first(app, pyatspi.ROLE_ALERT) or first(app, pyatspi.ROLE_DIALOG)
        if box is None:
            print(json.dumps({"found": False}))
            return
        buttons = [o.name for o in walk(box) if o.getRole() == pyatspi.ROLE_PUSH_BUTTON]
        texts = [o.name for o in walk(box) if o.getRole() == pyatspi.ROLE_LABEL]
        print(json.dumps({"found": True, "name": box.name, "buttons": buttons, "texts": texts},
                         ensure_ascii=False))
    elif mode == "record":
        stop, ready = sys.argv[3], sys.argv[4]
        events = []

        def heard(event):
            entry = {"type": event.type, "detail1": event.detail1}
            try:
                source = event.source
                entry.update({"role": source.getRoleName(), "name": source.name,
                              "description": source.description, "inTree": in_tree(source)})
            except Exception as error:  # an object gone meanwhile
                entry.update({"gone": str(error)})
            events.append(entry)

        for kind in ("object", "window", "focus"):
            pyatspi.Registry.registerEventListener(heard, kind)

        def poll():
            if os.path.exists(stop):
                pyatspi.Registry.stop()
                return False
            return True

        open(ready, "w").close()
        GLib.timeout_add(100, poll)
        pyatspi.Registry.start()
        print(json.dumps({"found": True, "events": events}, ensure_ascii=False))
    elif mode == "watch":
        # Each walk costs calls to the program, slow while it transfers: only what is asked.
        bar = first(app, pyatspi.ROLE_PROGRESS_BAR)
        if bar is not None:
            asked_of = bar.queryValue()
        else:
            window = first(app, pyatspi.ROLE_FRAME) or first(app, pyatspi.ROLE_FILLER) or app
            asked_of = window.queryComponent()
        # Each question below is then a single call to the program.
        if len(sys.argv) > 4:
            open(sys.argv[4], "w").close()
        start = time.monotonic()
        slowest, values, changes, asked = 0.0, [], [], 0
        slowest_at = [0]
        late = [0]

        def ask():
            nonlocal slowest, asked
            t = time.monotonic()
            try:
                if bar is not None:
                    value = asked_of.currentValue
                    if not values or values[-1] != value:
                        values.append(value)
                else:
                    asked_of.getExtents(pyatspi.DESKTOP_COORDS)
            except Exception:  # no answer within the client's own time-out counts as slow
                pass
            took = time.monotonic() - t
            if took > 0.3:
                late[0] += 1
            if took > slowest:
                slowest = took
                slowest_at[0] = round((t - start) * 1000)
            asked += 1
            return True

        def value_changed(event):
            # Asks nothing of the event (its application, say): that would be a call to the
            # program in the middle of a timed question. The test's bus holds no other program
            # with a value to change.
            changes.append(round((time.monotonic() - start) * 1000))

        pyatspi.Registry.registerEventListener(value_changed,
                                               "object:property-change:accessible-value")
        GLib.timeout_add(50, ask)
        GLib.timeout_add(int(float(sys.argv[3]) * 1000), pyatspi.Registry.stop)
        pyatspi.Registry.start()
        print(json.dumps({"found": True, "slowestMs": round(slowest * 1000), "asked": asked,
                          "startMs": round((start - began) * 1000), "slowestAtMs": slowest_at[0],
                          "lateOver300Ms": late[0],
                          "values": values, "changesMs": changes}))


main()
