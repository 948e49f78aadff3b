#!/usr/bin/python3
"""Reads a running program's accessible objects over AT-SPI, the way a screen reader does, and
prints what it found as one JSON object.

  screen_reader.py PID grid      the first list: its size and its items
  screen_reader.py PID popup     the first dialog: its name, texts and buttons
  screen_reader.py PID events S  the accessible names that changed during S seconds
"""
import json
import sys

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
    return {
        "role": obj.getRoleName(),
        "name": obj.name,
        "description": obj.description,
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "actions": actions,
    }


def main():
    pid, mode = int(sys.argv[1]), sys.argv[2]
    app = application(pid)
    if app is None:
        print(json.dumps({"found": False}))
        return
    if mode == "grid":
        grid = first(app, pyatspi.ROLE_LIST)
        if grid is None:
            print(json.dumps({"found": False}))
            return
        items = [describe(grid.getChildAtIndex(i)) for i in range(min(grid.childCount, 12))]
        print(json.dumps({"found": True, "name": grid.name, "count": grid.childCount,
                          "items": items}, ensure_ascii=False))
    elif mode == "popup":
        dialog = first(app, pyatspi.ROLE_DIALOG)
        if dialog is None:
            print(json.dumps({"found": False}))
            return
        children = [describe(dialog.getChildAtIndex(i)) for i in range(dialog.childCount)]
        print(json.dumps({"found": True, "name": dialog.name, "children": children},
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


main()
