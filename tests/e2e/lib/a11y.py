"""The running program's controls through the accessibility tree (AT-SPI): found by role and
name, pressed with their own action, read as text. The program must run with `ENV` in its
environment and the accessibility bus of scripts/test-env.sh up. Roles are AT-SPI role names
("push button", "page tab", "text", "password text", "check box", "label"...); Qt 6.4 shows a
top-level window as a "filler" named by its title."""
import re
import subprocess

from groovra_run import check, fail, wait_for

try:
    import pyatspi
    from gi.repository import Atspi, GLib
except ImportError:
    fail("python3-pyatspi is missing (run scripts/install-deps.sh)")

ENV = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

# A program busy starting its web engine can take a while to answer; 0.8 s is libatspi's default.
Atspi.set_timeout(5000, 15000)

# Roles whose inside is not the program's own widgets: a web view's page is not searched.
OPAQUE = {"document web", "document frame"}


def _quiet(call, default=None):
    """A node can vanish between two questions (a window closing, a list redrawn)."""
    try:
        return call()
    except (GLib.GError, LookupError, RuntimeError):
        return default


def application(pid, seconds=30):
    """The program with process id `pid` on the accessibility bus."""
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(_quiet(lambda: desktop.childCount, 0)):
            app = _quiet(lambda: desktop.getChildAtIndex(i))
            if app is not None and _quiet(app.get_process_id) == pid:
                return app
        return None
    return wait_for(find, seconds, "program %d on the accessibility bus (QT_LINUX_ACCESSIBILITY_ALWAYS_ON?)" % pid)


def role(node):
    return _quiet(node.getRoleName, "")


def name(node):
    return _quiet(lambda: node.name, "") or ""


def has_state(node, state):
    states = _quiet(node.getState)
    return states is not None and states.contains(state)


def showing(node):
    return has_state(node, pyatspi.STATE_SHOWING)


def active(node):
    """A window the program has made its active one (keys typed now reach it)."""
    return has_state(node, pyatspi.STATE_ACTIVE)


def enabled(node):
    return has_state(node, pyatspi.STATE_ENABLED)


def nodes_below(node, hidden=False):
    """The node's children; what is not showing (another tab's page, a collapsed row) is left
    out unless `hidden`."""
    children = [_quiet(lambda i=i: node.getChildAtIndex(i)) for i in range(_quiet(lambda: node.childCount, 0))]
    return [c for c in children if c is not None and (hidden or showing(c))]


def nodes(root, hidden=False):
    """The tree under `root`, depth first in display order, a web view's page left out."""
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        if role(node) not in OPAQUE:
            stack.extend(reversed(nodes_below(node, hidden)))


def _matches(want, got):
    if want is None:
        return True
    if isinstance(want, re.Pattern):
        return want.fullmatch(got) is not None
    return want == got


def find_all(root, role_name=None, node_name=None, hidden=False):
    return [n for n in nodes(root, hidden) if _matches(role_name, role(n)) and _matches(node_name, name(n))]


def find(root, role_name, node_name, seconds=15, hidden=False):
    """The one node of `role_name` named `node_name` (a string, or a compiled pattern) under
    `root`, waited for; two such nodes are a fault of the window, not a choice to make."""
    def one():
        found = find_all(root, role_name, node_name, hidden)
        check(len(found) <= 1, "%d nodes %s %r" % (len(found), role_name, node_name))
        return found[0] if found else None
    return wait_for(one, seconds, "%s %r in the accessibility tree" % (role_name, node_name))


def window(app, title, seconds=15):
    """A top-level window of the program by its title."""
    def top():
        for i in range(_quiet(lambda: app.childCount, 0)):
            node = _quiet(lambda: app.getChildAtIndex(i))
            if node is not None and _matches(title, name(node)) and showing(node):
                return node
        return None
    return wait_for(top, seconds, "the window %r in the accessibility tree" % title)


def act(node, action="Press"):
    """Runs the node's own action (Qt names them "Press", "SetFocus", "Toggle"...)."""
    actions = _quiet(node.queryAction)
    check(actions is not None, "%s %r has no actions" % (role(node), name(node)))
    names = [actions.getName(i) for i in range(actions.nActions)]
    check(action in names, "%s %r has actions %r, not %r" % (role(node), name(node), names, action))
    check(actions.doAction(names.index(action)), "%s %r refused %r" % (role(node), name(node), action))


def press(root, role_name, node_name, seconds=15):
    """Waits for the control to be there and enabled, then presses it."""
    node = find(root, role_name, node_name, seconds)
    wait_for(lambda: enabled(node), seconds, "%s %r enabled" % (role_name, node_name))
    act(node)
    return node


def open_settings(x, app, size=None):
    """Presses Settings on the panel and waits for its window; `size` is (width, height) to give
    it. Returns the X window and its accessible frame."""
    tree = application(app.proc.pid)
    press(window(tree, "Groovra"), "push button", "Settings")
    settings = wait_for(lambda: (x.windows("^Groovra Settings$", app.proc.pid) or [None])[0], 10,
                        "the Settings window")
    if size:
        x.xdotool("windowsize", settings, str(size[0]), str(size[1]))
    return settings, window(tree, "Groovra Settings")


def focus(node):
    """Gives the node the keyboard focus within its window and waits until it has it."""
    act(node, "SetFocus")
    wait_for(lambda: has_state(node, pyatspi.STATE_FOCUSED), 10, "the focus on %s %r" % (role(node), name(node)))


def text(node):
    """A text field's contents, else the node's name (a label's name is its text)."""
    content = _quiet(node.queryText)
    if content is not None:
        return _quiet(lambda: content.getText(0, -1), "")
    return name(node)


def extents(node):
    """(x, y, width, height) on the screen."""
    box = _quiet(lambda: node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    check(box is not None, "%s %r has no place on the screen" % (role(node), name(node)))
    return box.x, box.y, box.width, box.height


def click(x, node):
    """A mouse click at the middle of the node, for what answers the mouse and not an action."""
    left, top, width, height = extents(node)
    check(width > 0 and height > 0, "%s %r is %dx%d" % (role(node), name(node), width, height))
    subprocess.run(["xdotool", "mousemove", "--sync", str(left + width // 2), str(top + height // 2), "click", "1"],
                   env=x.env, check=True, capture_output=True)


def show_tab(root, label, seconds=15):
    """Selects the tab `label` of a tab bar under `root` and waits until it is the current one
    (Qt names a tab bar after its current tab)."""
    tab = find(root, "page tab", label, seconds)
    bar = _quiet(lambda: tab.parent)
    check(bar is not None and role(bar) == "page tab list", "the %r tab is in no tab bar" % label)
    act(tab)
    wait_for(lambda: name(bar) == label, seconds, "the %r tab shown" % label)
    return tab


def tab_labels(root):
    return [name(n) for n in find_all(root, "page tab")]


def dump(root, hidden=False):
    """The tree as indented "role 'name'" lines, for a failure message or a look around."""
    lines = []

    def walk(node, depth):
        lines.append("%s%s %r" % ("  " * depth, role(node), name(node)))
        if role(node) not in OPAQUE:
            for child in nodes_below(node, hidden):
                walk(child, depth + 1)
    walk(root, 0)
    return "\n".join(lines)


def set_text(node, value, seconds=5):
    """Puts `value` in a text field at once, as a paste does (no key events, no completer)."""
    check(_quiet(lambda: node.queryEditableText().setTextContents(value)), "%r refused the text" % name(node))
    wait_for(lambda: text(node) == value, seconds, "%r in %r" % (value, name(node)))


def file_panel(pid, title, path, seconds=15):
    """Names `path` in the program's file panel titled `title` and confirms it; waits until
    the panel is gone."""
    panel = window(application(pid), title, seconds)
    set_text(find(panel, "text", re.compile("File name.*")), path)
    act(find(panel, "push button", re.compile("&?(Save|Open)")))
    wait_for(lambda: not showing(panel), seconds, "the %r panel to close" % title)


def labelled(root, role_name, label, seconds=15):
    """The control of `role_name` beside the label `label` (a string or compiled pattern): Qt
    names a combo box after its current entry, so it is found through its label."""
    def beside():
        for found in find_all(root, "label", label):
            parent = _quiet(lambda: found.parent)
            for child in nodes_below(parent) if parent is not None else []:
                if role(child) == role_name:
                    return child
        return None
    return wait_for(beside, seconds, "%s beside the label %r" % (role_name, label))
