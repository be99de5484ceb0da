#!/usr/bin/python3
"""Reads and answers notices through the accessibility bus, as a screen reader would.

A process's windows are those of the process and of every process below it: the launcher shows its
notices through the bundle's notice program, which it starts.

Run with Debian's python3 (pyatspi) in the desktop's environment:
  atspi_probe.py dump PID              print the windows of process PID as JSON
  atspi_probe.py press PID BUTTON      press the button named BUTTON in a window of PID
  atspi_probe.py type PID FIELD TEXT   put TEXT into the editable field named FIELD in a window of PID
  atspi_probe.py press-each BUTTON GAP PID...
                                       press BUTTON in a window of each PID in turn, GAP seconds apart; every
                                       button is found before the first press, and the seconds from the first
                                       press to each are printed as JSON
"""
import json
import os
import sys
import time

import pyatspi


# Roles by number, not by name: at-spi2-core 2.56 (Debian 13) names a push button "button", 2.46 "push button".
LABEL = pyatspi.ROLE_LABEL
BUTTON = pyatspi.ROLE_PUSH_BUTTON
FIELDS = (pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for child in children(node):
        yield from walk(child, depth + 1)


def family(pid):
    """pid and every process below it, through the children of each of their threads."""
    found, queue = set(), [pid]
    while queue:
        current = queue.pop()
        found.add(current)
        try:
            tasks = os.listdir(f"/proc/{current}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{current}/task/{task}/children") as f:
                    queue.extend(int(child) for child in f.read().split() if int(child) not in found)
            except OSError:
                pass
    return found


def windows_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    pids = family(pid)
    for app in children(desktop):
        try:
            if app is None or app.get_process_id() not in pids:
                continue
        except Exception:
            continue
        for window in children(app):
            yield window


def extents(node):
    """Where the node is on the screen, as [x, y, width, height]; None when the bus cannot say."""
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return [box.x, box.y, box.width, box.height]
    except Exception:
        return None


def describe(window):
    labels, buttons, disabled, fields = [], [], [], []
    label_extents, button_extents = [], {}
    for node in walk(window):
        role = node.getRole()
        if role == LABEL:
            label_extents.append(extents(node))
            text = node.name
            try:
                iface = node.queryText()
                text = iface.getText(0, -1)
            except Exception:
                pass
            labels.append(text)
        elif role == BUTTON:
            buttons.append(node.name)
            button_extents[node.name] = extents(node)
            if not node.getState().contains(pyatspi.STATE_ENABLED):
                disabled.append(node.name)
        elif role in FIELDS:
            fields.append(node.name)
    return {"title": window.name, "role": window.getRoleName(), "labels": labels, "buttons": buttons,
            "disabled": disabled, "fields": fields,
            "showing": window.getState().contains(pyatspi.STATE_SHOWING),
            "extents": extents(window), "label_extents": label_extents, "button_extents": button_extents}


def button_of(pid, name):
    for window in windows_of(pid):
        for node in walk(window):
            if node.getRole() == BUTTON and node.name == name:
                return node
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "SetFocus") or i == 0:
            action.doAction(i)
            return


def press_each(name, gap, pids):
    buttons = [button_of(pid, name) for pid in pids]
    missing = [pid for pid, button in zip(pids, buttons) if button is None]
    if missing:
        print(f"no button {name} in {missing}", file=sys.stderr)
        return 1
    first, times = None, []
    for index, button in enumerate(buttons):
        if index:
            time.sleep(max(0.0, first + gap * index - time.monotonic()))
        now = time.monotonic()
        first = now if first is None else first
        times.append(now - first)
        press(button)
    print(json.dumps(times))
    return 0


def main():
    if sys.argv[1] == "press-each":
        return press_each(sys.argv[2], float(sys.argv[3]), [int(pid) for pid in sys.argv[4:]])
    command, pid = sys.argv[1], int(sys.argv[2])
    if command == "dump":
        print(json.dumps([describe(w) for w in windows_of(pid)], ensure_ascii=False))
        return 0
    if command == "press":
        name = sys.argv[3]
        button = button_of(pid, name)
        if button is None:
            print("no button " + name, file=sys.stderr)
            return 1
        press(button)
        return 0
    if command == "type":
        name, text = sys.argv[3], sys.argv[4]
        for window in windows_of(pid):
            for node in walk(window):
                if node.getRole() in FIELDS and node.name == name:
                    node.queryEditableText().setTextContents(text)
                    return 0
        print("no field " + name, file=sys.stderr)
        return 1
    return 2


if __name__ == "__main__":
    sys.exit(main())
