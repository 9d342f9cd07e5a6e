#!/usr/bin/python3
"""Drives TALVOwbD --demo through the accessibility bus, as assistive technology does: finds the
windows by their titles and the controls by their texts, presses buttons, and reads the fields that
show values by the names of their captions. Run by scripts/a11y-check (Xvfb and a session bus)."""
import subprocess
import sys
import time

import pyatspi

APP = sys.argv[1]
problems = []


def wait_for(what, find, timeout=30.0):
    end = time.time() + timeout
    while time.time() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    raise SystemExit(f"a11y-check: not found: {what}")


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for a in desktop:
        if a is not None and a.name in ("TALVOwbD", "TALVOwbD-a11y"):
            return a
    return None


def window(title):
    a = app()
    if a is None:
        return None
    for w in a:
        if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
            return w
    return None


def find(root, pred):
    return pyatspi.findDescendant(root, pred, True)


def by_name(root, role, name):
    return find(root, lambda n: n is not None and n.getRole() == role and n.name == name)


def press(root, text):
    b = wait_for(f"button '{text}'", lambda: by_name(root, pyatspi.ROLE_PUSH_BUTTON, text))
    action = b.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "SetFocus") and action.getName(i) != "SetFocus":
            action.doAction(i)
            return
    action.doAction(0)


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return None


def is_value(node, name):
    """A node named `name` that shows a value: not the caption itself ("Comm Status:")."""
    if node is None or node.name != name:
        return False
    if node.getRole() != pyatspi.ROLE_LABEL:
        return True
    return text_of(node) not in (name, name + ":")


def field(root, name):
    node = find(root, lambda n: is_value(n, name))
    if node is None:
        problems.append(f"no field named '{name}'")
        return None
    value = text_of(node)
    if value is None:
        problems.append(f"field '{name}' ({node.getRoleName()}) does not expose its value as text")
    return value


proc = subprocess.Popen([APP, "--demo"], env=None)
try:
    select = wait_for("window 'Select Ethernet Device'", lambda: window("Select Ethernet Device"))
    devices = wait_for("list 'Ethernet Devices'", lambda: find(
        select, lambda n: n is not None and n.name == "Ethernet Devices" and n.getRole() == pyatspi.ROLE_LIST
        and n.childCount > 0))
    print("devices:", [c.name for c in devices])
    for name in ("Type", "IP Addr", "Name", "ID", "Desc"):
        print(f"  {name}: {field(select, name)!r}")
    for radio in ("TCP/IP", "IPX"):
        if by_name(select, pyatspi.ROLE_RADIO_BUTTON, radio) is None:
            problems.append(f"no radio button '{radio}'")
    press(select, "Select")

    main = wait_for("window 'TALVO Workbench'", lambda: window("TALVO Workbench"))
    wait_for("OS Version", lambda: (field(main, "OS Version") or "--------") != "--------" or None)
    problems.clear()  # the wait above asks before the module is read
    for name in ("Type", "Module Address", "Comm Status", "Total Blocks", "Free Blocks", "Config Status", "Name",
                 "Description", "Module Mode", "Scan Time", "Max Scan Time", "Booter version", "OS Version",
                 "Ch1/Fn1", "Ch2/Fn1", "Out 0", "Inputs", "Outputs", "Total Preset Tables", "Total Pulse Profiles"):
        print(f"  {name}: {field(main, name)!r}")
    for text in ("Select PLC", "Rescan", "Edit...", "Config IO...", "I/O Map...", "Preset Tables...", "Pulse Profiles",
                 "Write Module", "Read Module", "Write File", "Read File", "Monitor I/O", "Update Firmware",
                 "Hardware Info", "Clear Config", "Quit"):
        if by_name(main, pyatspi.ROLE_PUSH_BUTTON, text) is None:
            problems.append(f"no button '{text}'")
    modules = find(main, lambda n: n is not None and n.name == "Installed Modules" and n.getRole() == pyatspi.ROLE_LIST
                   and n.childCount > 0)
    print("modules:", [c.name for c in modules] if modules else None)
    if modules is None:
        problems.append("no list 'Installed Modules' with entries")

    press(main, "Hardware Info")
    hw = wait_for("window 'Hardware Information'", lambda: window("Hardware Information"))
    for name in ("Part Number", "Hardware Revision", "Serial Number"):
        print(f"  {name}: {field(hw, name)!r}")
    press(hw, "OK")
    wait_for("Hardware Information closed", lambda: None if window("Hardware Information") else True)

    press(main, "I/O Map...")
    iomap = wait_for("window 'IO Map'", lambda: window("IO Map"))
    for tab in ("Input Functions", "Output Functions"):
        if by_name(iomap, pyatspi.ROLE_PAGE_TAB, tab) is None:
            problems.append(f"no tab '{tab}'")
    for box in ("Enable Input Data Map", "Enable Output Data Map"):
        if by_name(iomap, pyatspi.ROLE_CHECK_BOX, box) is None:
            problems.append(f"no check box '{box}'")
    press(iomap, "Cancel")
    wait_for("IO Map closed", lambda: None if window("IO Map") else True)

    press(main, "Quit")
    proc.wait(timeout=20)
    print("TALVOwbD ended with", proc.returncode)
finally:
    if proc.poll() is None:
        proc.kill()
if problems:
    print("a11y-check: problems:\n  " + "\n  ".join(problems))
    sys.exit(1)
print("a11y-check: every control was found by its text and every field read by its caption")
