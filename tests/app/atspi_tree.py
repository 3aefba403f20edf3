#!/usr/bin/env python3
"""Prints what a screen reader learns of one program through the accessibility bus.

    atspi_tree.py PID [TIMEOUT_SECONDS]

One JSON object per line for every accessible object of the program with process PID:
its role, name, description, states and the key binding of its first action. Waits for the
program to appear on the bus; exits 1 when it never does.
"""
import json
import sys
import time

import pyatspi


def find_application(pid, deadline):
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application leaving the bus meanwhile
                continue
        time.sleep(0.2)
    return None


def key_binding(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return ""
    if action.nActions == 0:
        return ""
    return action.getKeyBinding(0) or ""


def walk(node, depth, out):
    if node is None or depth > 40:
        return
    states = node.getState()
    out.append({
        "role": node.getRoleName(),
        "name": node.name or "",
        "description": node.description or "",
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "enabled": states.contains(pyatspi.STATE_ENABLED),
        "key": key_binding(node),
    })
    for child in node:
        walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    app = find_application(pid, time.monotonic() + timeout)
    if app is None:
        print("no application with pid %d on the accessibility bus" % pid, file=sys.stderr)
        return 1
    nodes = []
    walk(app, 0, nodes)
    for node in nodes:
        print(json.dumps(node, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
