"""The accessibility tree of the running program (AT-SPI over the session bus): controls are
found by role and accessible name, acted on by their accessible action or by the pointer at
their extents. Needs the session bus of scripts/test-env.sh."""
import os
import re
import subprocess

from groovra_run import check, wait_for

ENV = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


class A11yBus:
    """The accessibility bus launcher for the session, started once per script."""

    def __init__(self, display_env):
        check(os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "run inside scripts/test-env.sh (no session bus)")
        self.proc = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=display_env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        import pyatspi  # noqa: E402 (after the bus exists)
        self.pyatspi = pyatspi

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def app(self, pid, seconds=20):
        def find():
            desktop = self.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                try:
                    if a is not None and a.get_process_id() == pid:
                        return a
                except Exception:
                    continue
            return None
        return wait_for(find, seconds, "the program in the accessibility tree")

    def find_all(self, root, role=None, name=None):
        """Every node under `root` whose role name (e.g. "combo box") and name (a regular
        expression) match; showing nodes only."""
        out = []

        def walk(node, depth):
            if node is None or depth > 60:
                return
            try:
                node_role = node.getRoleName()
                node_name = node.name or ""
            except Exception:
                return
            if (role is None or node_role == role) and (name is None or re.search(name, node_name)):
                out.append(node)
            try:
                count = node.childCount
            except Exception:
                return
            for i in range(count):
                try:
                    walk(node.getChildAtIndex(i), depth + 1)
                except Exception:
                    continue
        walk(root, 0)
        return out

    def find(self, root, role, name, seconds=15):
        return wait_for(lambda: (self.find_all(root, role, name) or [None])[0], seconds,
                        "%s %r in the accessibility tree" % (role, name))

    def labelled(self, root, role, label, seconds=15):
        """The control of role `role` beside the label named `label` (a regular expression):
        Qt names a combo box after its current entry, so it is found through its label."""
        def find():
            for l in self.find_all(root, "label", label):
                parent = l.parent
                for i in range(parent.childCount if parent else 0):
                    child = parent.getChildAtIndex(i)
                    if child is not None and child.getRoleName() == role:
                        return child
            return None
        return wait_for(find, seconds, "%s beside the label %r" % (role, label))

    def extents(self, node):
        """(x, y, width, height) on the screen."""
        e = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def act(self, node, action=None):
        """Runs the node's accessible action (the first one, or the one named)."""
        actions = node.queryAction()
        for i in range(actions.nActions):
            if action is None or actions.getName(i) == action:
                actions.doAction(i)
                return
        raise SystemExit("FAIL: %r has no action %r" % (node.name, action))

