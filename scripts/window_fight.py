#!/usr/bin/env python3
"""Plays a versus fight in the arena program's real window on a virtual X display.

Starts Xvfb on a free display, runs arena with the SDL video back-end in it, and types on the
default key map through the XTest extension: coins and starts for both sides, the character
select, then both players fight (1P walks in punching, 2P walks in kicking and jumps). arena
writes the presented frames asked for with --screenshot; the last one shows the fight.

usage: window_fight.py --arena PATH --out DIR [--frames N]

Exit codes: 0 done, 1 failed, 77 skipped (no Xvfb, no XTest, or no X server could be started).
"""
import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77

# The default key map (platform/desktop/desktop_board.cpp): 1P arrows, LCtrl/LAlt/Space punches,
# coin 5, start 1; 2P R/F/D/G, A/S/Q punches, W/I/K kicks, coin 6, start 2.
P1 = {"up": "Up", "down": "Down", "left": "Left", "right": "Right", "p1": "Control_L",
      "p2": "Alt_L", "k1": "Shift_L", "coin": "5", "start": "1"}
P2 = {"up": "r", "down": "f", "left": "d", "right": "g", "p1": "a", "p2": "s", "k1": "w",
      "coin": "6", "start": "2"}


def skip(reason):
    print("window_fight: skipped: " + reason)
    sys.exit(SKIP)


class Keyboard:
    """Key presses through XTest on one display."""

    def __init__(self, display_name):
        x11 = ctypes.util.find_library("X11") or "libX11.so.6"
        xtst = ctypes.util.find_library("Xtst") or "libXtst.so.6"
        try:
            self.x = ctypes.CDLL(x11)
            self.t = ctypes.CDLL(xtst)
        except OSError as e:
            skip("no X11/XTest library (%s)" % e)
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                             ctypes.c_ulong]
        self.t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_int, ctypes.c_ulong]
        self.d = self.x.XOpenDisplay(display_name.encode())
        if not self.d:
            skip("cannot open display " + display_name)

    def code(self, name):
        keysym = self.x.XStringToKeysym(name.encode())
        return self.x.XKeysymToKeycode(self.d, keysym)

    def pointer(self, x, y):
        self.t.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self.x.XFlush(self.d)

    def set(self, names, down):
        for n in names:
            self.t.XTestFakeKeyEvent(self.d, self.code(n), 1 if down else 0, 0)
        self.x.XFlush(self.d)

    def tap(self, names, hold=0.25, after=0.25):
        self.set(names, True)
        time.sleep(hold)
        self.set(names, False)
        time.sleep(after)

    def close(self):
        self.x.XCloseDisplay(self.d)


def start_xvfb():
    """A private Xvfb on a display number it chooses itself (-displayfd): two runs started at the
    same moment never take the same one."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        skip("no Xvfb")
    read_end, write_end = os.pipe()
    proc = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten",
                             "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    deadline = time.time() + 20
    while b"\n" not in number and time.time() < deadline:
        ready, _, _ = select.select([read_end], [], [], 0.1)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        elif proc.poll() is not None:
            break
    os.close(read_end)
    if b"\n" not in number:
        stop(proc)
        skip("no X server could be started")
    return proc, ":" + number.split(b"\n")[0].decode()


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--arena", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--frames", type=int, default=600)
    ap.add_argument("--select-seconds", type=float, default=30.0)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    server, display = start_xvfb()
    arena = None
    try:
        env = dict(os.environ, DISPLAY=display)
        shots = []
        command = [args.arena, "--video", "sdl", "--pause", "0", "--frames", str(args.frames),
                   "--run-dir", os.path.join(args.out, "run")]
        for f in range(60, args.frames + 1, 60):
            shots.append(os.path.join(args.out, "frame_%05d.png" % f))
            command += ["--screenshot", "%d:%s" % (f, shots[-1])]
        log = open(os.path.join(args.out, "arena.txt"), "w")
        arena = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
        keys = Keyboard(display)
        time.sleep(5.0)  # the window opens
        keys.pointer(640, 400)  # focus follows the pointer without a window manager
        # Frames are not paced to the wall clock here: every key is held long enough for a slow
        # frame to see it. Coins and starts of both sides, then punches of both sides (they pick
        # the characters and the super arts at the select), then the fight: 1P walks in and
        # punches, 2P walks in and kicks, now and then jumping.
        for side in (P1, P2):
            keys.tap([side["coin"]], hold=0.5, after=0.5)
        for side in (P1, P2):
            keys.tap([side["start"]], hold=0.5, after=1.0)
        started = time.time()
        step = 0
        while arena.poll() is None:
            if time.time() - started < args.select_seconds:
                keys.tap([P1["p1"], P2["p1"]], hold=0.5, after=2.0)
                keys.tap([P2["start"]], hold=0.5, after=0.5)
                continue
            keys.tap([P1["right"], P2["left"]], hold=0.6, after=0.1)
            keys.tap([P1["p1"], P2["k1"]], hold=0.4, after=0.2)
            if step % 4 == 3:
                keys.tap([P2["up"]], hold=0.4, after=0.4)
            step += 1
        keys.close()
        try:
            rc = arena.wait(timeout=600)
        except subprocess.TimeoutExpired:
            stop(arena)
            rc = -1
        log.close()
        sys.stdout.write(open(os.path.join(args.out, "arena.txt")).read())
        taken = [s for s in shots if os.path.exists(s)]
        if rc != 0 or not taken:
            print("window_fight: arena exited %d with %d screenshots" % (rc, len(taken)))
            return 1
        print("window_fight: %d screenshots, the last %s" % (len(taken), taken[-1]))
        return 0
    finally:
        if arena is not None and arena.poll() is None:
            stop(arena)
        stop(server)


if __name__ == "__main__":
    sys.exit(main())
