#!/usr/bin/python3
"""The live page's handle is kept as typed. "DJ Night Owl" typed key by key into the Sets
tab's handle field stays as typed while settings.json holds "dj-night-owl" and the page
address under it follows at once; Return shows the cleaned handle in the field. Leaves a
picture of the section in <build>/e2e-shots."""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from groovra_run import Groovra, Home, XServer, check, free_port, read_json, wait_for  # noqa: E402
import a11y  # noqa: E402
from a11y import ENV  # noqa: E402

TYPED = "DJ Night Owl"
CLEAN = "dj-night-owl"


def main():
    binary = sys.argv[1]
    build = sys.argv[2] if len(sys.argv) > 2 else os.getcwd()
    shots = os.path.join(build, "e2e-shots")
    os.makedirs(shots, exist_ok=True)
    # Nothing listens at the relay address: the page is only set up here.
    relay = "https://127.0.0.1:%d" % free_port()
    with XServer(size="1280x1000") as x:
        home = Home({"port": free_port(), "deviceUID": "", "onboarded": True,
                     "live": {"enabled": True, "relayURL": relay, "handle": ""}})
        app = Groovra(binary, home, dict(x.env, **ENV))
        settings_file = os.path.join(home.support, "settings.json")

        def stored():
            return ((read_json(settings_file) or {}).get("live") or {}).get("handle")
        try:
            window, frame = a11y.open_settings(x, app, (1000, 960))
            a11y.show_tab(frame, "Sets")
            x.activate(window, frame)
            handle = a11y.find(frame, "text", "Your handle")
            a11y.focus(handle)
            for key in TYPED:
                before = a11y.text(handle)
                x.xdotool("type", "--delay", "60", key)
                wait_for(lambda: a11y.text(handle) != before, 5, "the key %r in the field" % key)
                typed = a11y.text(handle)
                check(TYPED.startswith(typed), "the field was rewritten while typing: %r" % typed)
            wait_for(lambda: stored() == CLEAN, 10, "settings.json to hold %r (it holds %r)" % (CLEAN, stored()))
            check(a11y.text(handle) == TYPED, "the field shows %r before it is left" % a11y.text(handle))
            page = a11y.find(frame, "label", re.compile(re.escape(relay + "/live/") + ".*"))
            wait_for(lambda: a11y.name(page).endswith("/live/" + CLEAN), 10, "the page address to follow")
            x.screenshot(os.path.join(shots, "live-section-typing.png"), window)

            x.keys("Return")
            wait_for(lambda: a11y.text(handle) == CLEAN, 10, "the field to show %r" % CLEAN)
            check(stored() == CLEAN, "stored after Return: %r" % stored())
            x.screenshot(os.path.join(shots, "live-section.png"), window)
            app.stop()
        finally:
            if app.proc.poll() is None:
                app.proc.kill()
            home.remove()
    print("ok: %r typed key by key is stored and finally shown as %r" % (TYPED, CLEAN))


main()
