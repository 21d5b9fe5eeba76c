#!/usr/bin/env python3
"""Input to photon in the running game's real window: from a coin key's X event to the first
frame in the window that shows the changed credit digit.

Starts Xvfb on a free display and runs arena in it with the SDL video back-end, one coin a credit
(the platform's CoinCredit 1 in the run directory). A first coin brings up the title with
"CREDIT :1"; then each trial types the coin key through the XTest extension and takes the X
event's time once the server has it (XSync), and grabs side 1's credit line from the X server
until its pixels change ("CREDITS:2", "CREDITS:3", ...). The latency of each trial is reported
in milliseconds and in frames of 1/60 s, with the median and the worst.

usage: window_latency.py --arena PATH [--cores 0,1] [--trials 7] [--out DIR] [--config LINES]

--config writes LINES ("\n" between them) as the program's config.ini, to compare settings:
'[CPU]\nRenderingThread=1' plays the frames on the rendering thread, one frame behind.

Exit codes: 0 measured, 1 the run failed, 77 skipped (no Xvfb, XTest or X server).
"""
import argparse
import ctypes
import ctypes.util
import os
import random
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from window_fight import SKIP, start_xvfb, stop  # noqa: E402

PERIOD_MS = 1000.0 / 60.0
COIN_KEY = "5"  # side 1's coin on the default key map
# Side 1's credit line in the 1280 x 768 cabinet layout ("CREDIT :n" under the title).
CREDIT_RECT = (270, 596, 200, 32)
MAX_WAIT_S = 2.0  # a trial whose digit has not changed by then has failed


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class Display:
    """One X connection: XTest keys and window grabs."""

    def __init__(self, name):
        try:
            self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
            self.t = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        except OSError as e:
            print("window_latency: skipped: no X11/XTest library (%s)" % e)
            sys.exit(SKIP)
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                             ctypes.c_ulong]
        self.t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_int, ctypes.c_ulong]
        # An X error (a window gone) is counted, not the end of the process: Xlib's default
        # handler would exit and leave arena and Xvfb running.
        self.errors = 0
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

        def on_error(_display, _event):
            self.errors += 1
            return 0

        self._handler = handler_type(on_error)
        x.XSetErrorHandler.argtypes = [handler_type]
        x.XSetErrorHandler(self._handler)
        self.d = x.XOpenDisplay(name.encode())
        if not self.d:
            print("window_latency: skipped: cannot open display " + name)
            sys.exit(SKIP)

    def key(self, name, down):
        """Sends the key event and returns the time the server had it (after XSync)."""
        code = self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))
        self.t.XTestFakeKeyEvent(self.d, code, 1 if down else 0, 0)
        self.x.XSync(self.d, 0)
        return time.monotonic()

    def pointer(self, px, py):
        self.t.XTestFakeMotionEvent(self.d, -1, px, py, 0)
        self.x.XSync(self.d, 0)

    def grab(self, origin, rect):
        """The pixels of `rect` of the window at `origin` as the X server has them, as bytes."""
        gx, gy, w, h = rect
        root = self.x.XDefaultRootWindow(self.d)
        image = self.x.XGetImage(self.d, root, origin[0] + gx, origin[1] + gy, w, h, 0xFFFFFFFF,
                                 2)  # ZPixmap
        if not image:
            return None
        img = image.contents
        data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        img.destroy_image(ctypes.cast(image, ctypes.c_void_p))
        return data

    def close(self):
        self.x.XCloseDisplay(self.d)


def find_window(display, timeout):
    """The position on the screen of arena's window ("Arena", 1280 x 768), once it is mapped."""
    env = dict(os.environ, DISPLAY=display)
    deadline = time.time() + timeout
    while time.time() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Arena$"],
                             env=env, capture_output=True, text=True)
        for wid in out.stdout.split():
            info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True)
            fields = dict(line.strip().split(":", 1) for line in info.stdout.splitlines()
                          if line.count(":") == 1)
            try:
                size = (int(fields["Width"]), int(fields["Height"]))
                origin = (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]))
            except (KeyError, ValueError):
                continue
            if size == (1280, 768) and "IsViewable" in fields.get("Map State", ""):
                return origin
        time.sleep(0.2)
    return None


def wait_for_change(disp, window, before, deadline):
    """The time of the first grab that differs from `before`, or None."""
    while time.monotonic() < deadline:
        now = disp.grab(window, CREDIT_RECT)
        at = time.monotonic()
        if now is not None and now != before:
            return at
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--arena", required=True)
    ap.add_argument("--cores", default="0,1")
    ap.add_argument("--trials", type=int, default=7)
    ap.add_argument("--out")
    ap.add_argument("--config", help="lines for the program's config.ini (to compare settings)")
    args = ap.parse_args()
    if args.trials < 1 or args.trials > 8:
        print("window_latency: --trials takes 1 to 8 (9 credits at most are held)")
        return 1
    for tool in ("xdotool", "taskset"):
        if not subprocess.run(["sh", "-c", "command -v " + tool], capture_output=True).stdout:
            print("window_latency: skipped: no " + tool)
            return SKIP
    out = args.out or tempfile.mkdtemp(prefix="window_latency.")
    run = os.path.join(out, "run")
    os.makedirs(run, mode=0o700, exist_ok=True)
    # One coin a credit: the platform's coin setting, in its registry key in the run directory.
    with open(os.path.join(run, "SOFTWARE_VORNE_Keldarnet.reg"), "w") as f:
        f.write("CoinCredit=1\n")
    if args.config:
        with open(os.path.join(run, "config.ini"), "w") as f:
            f.write(args.config.replace("\\n", "\n") + "\n")

    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "JX_VIDEO"):
        env.pop(name, None)
    log = open(os.path.join(out, "arena.txt"), "w")
    arena = subprocess.Popen(["taskset", "-c", args.cores, args.arena, "--video", "sdl", "--pause", "0",
                              "--run-dir", run, "--profile", os.path.join(out, "profile.csv")], env=env, stdout=log, stderr=subprocess.STDOUT)
    disp = None
    latencies = []
    try:
        window = find_window(display, 30)
        if window is None:
            print("window_latency: arena's window did not show")
            return 1
        disp = Display(display)
        disp.pointer(640, 400)  # focus follows the pointer without a window manager
        time.sleep(3.0)  # the data set loads and the attract loop runs
        # The first coin brings up the title with side 1's credits.
        disp.key(COIN_KEY, True)
        time.sleep(0.2)
        disp.key(COIN_KEY, False)
        time.sleep(1.5)
        for trial in range(args.trials):
            before = disp.grab(window, CREDIT_RECT)
            if before is None:
                print("window_latency: the window cannot be grabbed")
                return 1
            sent = disp.key(COIN_KEY, True)
            shown = wait_for_change(disp, window, before, sent + MAX_WAIT_S)
            disp.key(COIN_KEY, False)
            if shown is None:
                print("window_latency: trial %d: the credit digit did not change" % (trial + 1))
                return 1
            latencies.append((shown - sent) * 1000.0)
            # Each trial at another point of the frame.
            time.sleep(0.4 + random.random() * PERIOD_MS / 1000.0)
    finally:
        if disp is not None:
            disp.close()
        stop(arena)
        stop(xvfb)
        log.close()
    frames = [ms / PERIOD_MS for ms in latencies]
    print("window_latency: %d coin presses on cores %s, X event to the changed credit digit in the window"
          % (len(latencies), args.cores))
    print("  frames: " + " ".join("%.2f" % f for f in frames))
    ordered = sorted(frames)
    print("  median %.2f frames (%.1f ms), worst %.2f frames (%.1f ms)"
          % (ordered[len(ordered) // 2], ordered[len(ordered) // 2] * PERIOD_MS, ordered[-1],
             ordered[-1] * PERIOD_MS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
