#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Starts Orca as its own launcher does, with two differences that a test
needs: its debug log is written line by line (the launcher's file is block
buffered, so the last lines spoken would stay unwritten while Orca waits),
and it does not refuse to start because another user's test runs an Orca
too (the launcher looks for any process named orca of this user).
Usage: orca_launch.py PREFS_DIR DEBUG_LOG"""
import sys

from orca import debug

prefs, log = sys.argv[1], sys.argv[2]
debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(log, "w", buffering=1)

from orca import orca  # noqa: E402  (after the log is set up, as the launcher does)

manager = orca.getSettingsManager()
manager.activate(prefs, {})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
