#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Starts Orca as its own launcher does, with two differences that a test
needs: its debug log is written line by line (the launcher's file is block
buffered, so the last lines spoken would stay unwritten while Orca waits),
and it does not refuse to start because another user's test runs an Orca
too (the launcher looks for any process named orca of this user).

With MATNAT_ORCA_LATE_CLICK=FILE, while FILE exists Orca takes a window that
becomes active without a word before it handles the window's activation, as
it does when it handles a mouse click only after the window that the click
opened has become active: its mouse handler makes the active window its
focus silently, and the activation that follows is then for the window it
already has. Orca's mouse events come from the AT-SPI registry, late and
now and then not at all, so the test brings that order about on purpose.
With MATNAT_ORCA_LAYOUT=laptop Orca starts with its laptop layout.
Usage: orca_launch.py PREFS_DIR DEBUG_LOG"""
import os
import sys

from orca import debug

prefs, log = sys.argv[1], sys.argv[2]
debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(log, "w", buffering=1)

from orca import orca  # noqa: E402  (after the log is set up, as the launcher does)
from orca import orca_state  # noqa: E402
from orca.scripts import default  # noqa: E402

late_click = os.environ.get("MATNAT_ORCA_LATE_CLICK")
if late_click:
    activated = default.Script.onWindowActivated

    def on_window_activated(self, event):
        if os.path.exists(late_click) and self.utilities.canBeActiveWindow(event.source, False):
            debug.println(debug.LEVEL_INFO, "TEST: the click is handled after the window opened", True)
            orca_state.activeWindow = event.source
            orca.setLocusOfFocus(None, event.source, False)
        return activated(self, event)

    default.Script.onWindowActivated = on_window_activated

# MATNAT_ORCA_LAYOUT=laptop: Orca's laptop layout, CapsLock its modifier.
custom = {}
if os.environ.get("MATNAT_ORCA_LAYOUT") == "laptop":
    from orca import settings  # noqa: E402
    custom = {"keyboardLayout": settings.GENERAL_KEYBOARD_LAYOUT_LAPTOP,
              "orcaModifierKeys": settings.LAPTOP_MODIFIER_KEYS}

manager = orca.getSettingsManager()
manager.activate(prefs, custom)
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
