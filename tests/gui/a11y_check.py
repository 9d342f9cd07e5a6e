#!/usr/bin/python3
"""Drives TALVOwbD through the accessibility bus, as assistive technology does: finds the windows
by their titles and the controls by their texts, presses buttons, and reads the fields that show
values by the names of their captions. It sets a pulse profile's field with SetTextContents and
toggles a monitor control bit with the button's Toggle action, and checks with `talvo` that the
simulated module took both. Run by scripts/a11y-check (Xvfb, a session bus, talvo-sim on
loopback): argv = TALVOwbD, talvo, a scratch folder."""
import json
import os
import subprocess
import sys
import time

import pyatspi

APP, TALVO, SCRATCH = sys.argv[1], sys.argv[2], sys.argv[3]
DEVICE, MODULE = "127.0.0.2", "0:1"  # the demo plant's "Feeder"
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


def set_text(root, name, text):
    """SetTextContents on the editable field named `name`, as voice control or a screen reader does."""
    node = wait_for(f"field '{name}'", lambda: find(
        root, lambda n: n is not None and n.name == name and n.getRole() == pyatspi.ROLE_TEXT
        and n.getState().contains(pyatspi.STATE_EDITABLE)))
    node.queryEditableText().setTextContents(text)


def toggle(root, name):
    """The Toggle action of the button named `name`."""
    b = wait_for(f"button '{name}'", lambda: find(root, lambda n: n is not None and n.name == name and n.getRole() in (
        pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX)))
    action = b.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Toggle" not in names:
        raise SystemExit(f"a11y-check: button '{name}' offers no Toggle action, only {names}")
    action.doAction(names.index("Toggle"))


def talvo(*args):
    out = subprocess.run([TALVO, *args], capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        raise SystemExit(f"a11y-check: talvo {' '.join(args)} failed: {out.stderr.strip()}")
    return out.stdout


def module_profiles():
    """The pulse profiles the module holds, read back with talvo."""
    twb = os.path.join(SCRATCH, "module.twb")
    talvo("read", "--device", DEVICE, "--module", MODULE, "-o", twb)
    config = json.loads(talvo("export", twb))
    return [b for b in config.get("blocks", []) if b.get("kind") == "pulseProfile"]


def module_slot0():
    """Ch1/Fn1 of the module now: (count, status) as talvo monitor reads them."""
    for line in talvo("monitor", "--device", DEVICE, "--module", MODULE, "--count", "1", "--json").splitlines():
        for f in json.loads(line).get("functions", []):
            if f["slot"] == "Ch1/Fn1":
                return f["d1"], f["status"]
    raise SystemExit("a11y-check: talvo monitor shows no Ch1/Fn1")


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


proc = subprocess.Popen([APP, "--ethernet"], env=None)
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

    # A pulse profile's field set through SetTextContents reaches the module.
    if field(main, "Module Mode") == "Run":
        press(main, "Goto PROGRAM!")
    wait_for("Program mode", lambda: field(main, "Module Mode") == "Program" or None)
    press(main, "Pulse Profiles")
    profiles = wait_for("window 'Pulse Profile Tables'", lambda: window("Pulse Profile Tables"))
    press(profiles, "Add...")
    editor = wait_for("window 'Edit Pulse Profile'", lambda: window("Edit Pulse Profile"))
    set_text(editor, "Name", "Spoken")
    set_text(editor, "Total Pulses", "4321")
    press(editor, "OK")
    wait_for("Edit Pulse Profile closed", lambda: None if window("Edit Pulse Profile") else True)
    press(profiles, "Exit")
    wait_for("Pulse Profile Tables closed", lambda: None if window("Pulse Profile Tables") else True)
    press(main, "Write Module")
    wait_for("written", lambda: field(main, "Config Status") == "Same as Module" or None)
    spoken = [p for p in module_profiles() if p.get("name") == "Spoken"]
    print("module's profile 'Spoken':", spoken[0].get("pulsesOrRate") if spoken else None)
    if not spoken or spoken[0].get("pulsesOrRate") != 4321:
        problems.append("the profile field set through SetTextContents did not reach the module")

    # A monitor control bit toggled through Toggle reaches the module: "Reset Count" holds the
    # counter, which the demo signal otherwise drives at 100 Hz, at its reset value.
    press(main, "Goto RUN!")
    wait_for("Run mode", lambda: field(main, "Module Mode") == "Run" or None)
    # A disabled button says what enables it, to a screen reader too.
    for text in ("Write Module", "Update Firmware"):
        b = by_name(main, pyatspi.ROLE_PUSH_BUTTON, text)
        print(f"  {text} (disabled in Run mode): {b.description!r}" if b else f"  no button {text}")
        if b is None or "Goto PROGRAM!" not in (b.description or ""):
            problems.append(f"the disabled '{text}' does not say what enables it")
    press(main, "Monitor I/O")
    monitor = wait_for("window 'Monitor I/O'", lambda: window("Monitor I/O"))
    toggle(monitor, "Ch1/Fn1 control bit 2")
    deadline = time.time() + 10
    held = None
    while time.time() < deadline:
        count, status = module_slot0()
        if status & 2:
            held = count
            break
        time.sleep(0.3)
    time.sleep(0.5)
    later, status = module_slot0()
    print("module's Ch1/Fn1 with Reset Count:", held, "then", later, "status", status)
    if held is None or later != held or not status & 2:
        problems.append("the control bit toggled through Toggle did not reach the module")
    toggle(monitor, "Ch1/Fn1 control bit 2")
    press(monitor, "Done")
    wait_for("Monitor I/O closed", lambda: None if window("Monitor I/O") else True)

    press(main, "Quit")
    proc.wait(timeout=20)
    print("TALVOwbD ended with", proc.returncode)
finally:
    if proc.poll() is None:
        proc.kill()
if problems:
    print("a11y-check: problems:\n  " + "\n  ".join(problems))
    sys.exit(1)
print("a11y-check: every control was found by its text and every field read by its caption; a value set and a"
      " bit toggled through the accessibility bus reached the module")
