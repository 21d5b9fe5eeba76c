#!/usr/bin/env python3
"""The running game in a real window through a whole match: frame rate, late frames, CPU share.

Starts Xvfb on a free display and runs arena in it with the SDL video back-end, pinned to the
given cores, over a two-player input script from the coins through a whole match (side 1 kicks
every 16 frames until the rounds end by time). arena writes the timing of every frame
(--profile); from its frame starts this reports the frames per second of the attract and select
frames (after the first frames, which load the data) and of the fight; the late frames, a frame
that starts more than 1.5 frame periods after the one before, each put down to what took most
of its gap in the frame before (its logic and recording, its played passes, a present that gave
up under frame pacing, or the time between the two frames); and the frames whose present call
presented nothing (no device present in the frame: the rendering thread had not finished the
frame before, which a later present shows). The CPU time of each of arena's threads is read
from /proc over the fight.

usage: window_match.py --arena PATH [--cores 0,1] [--frames 14000] [--out DIR]

Exit codes: 0 measured, 1 the run failed, 77 skipped (no Xvfb or no X server could be started).
"""
import argparse
import csv
import glob
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from window_fight import start_xvfb, stop  # noqa: E402

PERIOD_MS = 1000.0 / 60.0
START_FRAME = 30  # the first frames load the data set
FIGHT_FRAME = 760  # the fight has begun by this frame of the script


def match_script(last_frame):
    """The coin-to-fight script of the program benchmark (platform/desktop/fight_script.h)."""
    s = ["100 1 coin", "100 2 coin", "130 1 +start", "134 1 -start",
         "170 2 +start", "174 2 -start", "210 2 +start", "214 2 -start"]
    for f in range(250, 650, 30):
        s += ["%d 1 +b1" % f, "%d 2 +b1" % f, "%d 1 -b1" % (f + 5), "%d 2 -b1" % (f + 5)]
    s += ["660 1 +right", "730 1 -right"]
    for f in range(740, last_frame, 16):
        s += ["%d 1 +b6" % f, "%d 1 -b6" % (f + 2)]
    return "\n".join(s) + "\n"


def thread_times(pid):
    """CPU seconds by thread name of process `pid`."""
    hz = os.sysconf("SC_CLK_TCK")
    out = {}
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            name = open(task + "/comm").read().strip()
            fields = open(task + "/stat").read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        out[name] = out.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / hz
    return out


def late_cause(frame, gap):
    """What took most of a late gap, from the row of the frame before it."""
    if gap - frame["update_ms"] > 0.4 * gap:
        return "between frames"
    if frame["logic_ms"] > 0.4 * gap:
        return "logic and recording"
    if frame["present_ms"] <= 0.0:
        return "present gave up"
    if frame["passes_ms"] > 0.4 * gap:
        return "played passes"
    return "other"


def phase(rows, first, last):
    """Frames per second, late frames (by cause), the longest gap and the frames that presented
    nothing, of the rows of frames first..last."""
    chosen = [r for r in rows if first <= r["frame"] <= last]
    starts = [r["start_ms"] for r in chosen]
    if len(starts) < 2:
        return 0.0, {}, 0.0, 0
    gaps = [b - a for a, b in zip(starts, starts[1:])]
    late = {}
    for frame, gap in zip(chosen, gaps):
        if gap > 1.5 * PERIOD_MS:
            cause = late_cause(frame, gap)
            late[cause] = late.get(cause, 0) + 1
    unpresented = sum(1 for r in chosen if r["present_ms"] <= 0.0)
    return 1000.0 * len(gaps) / (starts[-1] - starts[0]), late, max(gaps), unpresented


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--arena", required=True)
    ap.add_argument("--cores", default="0,1")
    ap.add_argument("--frames", type=int, default=14000)
    ap.add_argument("--out")
    args = ap.parse_args()
    out = args.out or tempfile.mkdtemp(prefix="window_match.")
    os.makedirs(out, exist_ok=True)
    run = os.path.join(out, "run")
    os.makedirs(run, mode=0o700, exist_ok=True)
    script, profile = os.path.join(out, "match.txt"), os.path.join(out, "profile.csv")
    open(script, "w").write(match_script(args.frames))
    if os.path.exists(profile):
        os.remove(profile)

    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "JX_VIDEO"):
        env.pop(name, None)
    arena = subprocess.Popen(["taskset", "-c", args.cores, args.arena, "--video", "sdl", "--pause", "0",
                              "--frames", str(args.frames), "--run-dir", run, "--input", script,
                              "--profile", profile],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    # The CPU times over the fight: from its start until shortly before the last frame.
    fight_start = FIGHT_FRAME / 60.0 + 2.0
    fight_end = args.frames / 60.0 - 2.0
    begun = time.time()
    before = after = None
    while arena.poll() is None:
        elapsed = time.time() - begun
        if before is None and elapsed >= fight_start:
            before = (time.time(), thread_times(arena.pid))
        if before is not None and elapsed <= fight_end:
            after = (time.time(), thread_times(arena.pid))
        time.sleep(0.5)
    stop(xvfb)
    errors = arena.stderr.read()
    if arena.returncode != 0 or not os.path.exists(profile):
        print("window_match: arena failed (exit %s)\n%s" % (arena.returncode, errors))
        return 1

    with open(profile) as f:
        rows = [{"frame": int(r["frame"]), "start_ms": float(r["start_ms"]), "update_ms": float(r["update_ms"]),
                 "logic_ms": float(r["logic_ms"]) + float(r["record_ms"]),
                 "present_ms": float(r["device_present_ms"]),
                 "passes_ms": sum(float(v) for k, v in r.items() if k.startswith("pass"))}
                for r in csv.DictReader(f)]
    print("window_match: %d frames on cores %s, profile %s" % (len(rows), args.cores, profile))
    for label, first, last in (("attract and select", START_FRAME, FIGHT_FRAME), ("fight", FIGHT_FRAME, args.frames)):
        fps, late, worst, unpresented = phase(rows, first, last)
        causes = ", ".join("%d %s" % (n, cause) for cause, n in sorted(late.items()))
        print("  %-18s %6.2f frames/s, %d late frames%s (longest gap %.1f ms), %d frames presented nothing"
              % (label, fps, sum(late.values()), " (%s)" % causes if causes else "", worst, unpresented))
    if before and after and after[0] > before[0]:
        wall = after[0] - before[0]
        total = 0.0
        print("  CPU over %.0f s of the fight, in %% of one core:" % wall)
        for name in sorted(after[1], key=lambda n: before[1].get(n, 0.0) - after[1][n]):
            share = 100.0 * (after[1][name] - before[1].get(name, 0.0)) / wall
            total += share
            if share >= 0.5:
                print("    %-16s %5.1f" % (name, share))
        print("    %-16s %5.1f" % ("total", total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
