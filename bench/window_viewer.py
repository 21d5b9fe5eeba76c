#!/usr/bin/env python3
"""Each viewer scene in a real window: frame rate, late frames, frame time.

For every scene `arena --viewer list` names (or those given), starts Xvfb on a free display and
runs `arena --viewer NAME` in it with the SDL video back-end, pinned to the given cores, for the
given frames, writing the timing of every frame (--profile). From the frame starts this reports
the frames per second after the first frames (which load the scene), the late frames (a frame
that starts more than 1.5 frame periods after the one before) by what took most of the gap, the
longest gap, the median and worst update milliseconds, and the range of the rate the status
line shows (the frames begun in the last second, from the same rows: the line reads the
profile's last row, so its numbers are these).

With --orbit DEG the camera turns DEG degrees round the scene's centre every frame after the
first ones (camera items of an input script, as a held arrow key turns it), so that nothing the
device kept from the frame before can be taken again.

usage: window_viewer.py --arena PATH [--cores 0,1] [--frames 1200] [--orbit DEG] [--out DIR] [SCENE...]

Exit codes: 0 measured, 1 a run failed, 77 skipped (no Xvfb or no X server could be started).
"""
import argparse
import csv
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from window_fight import start_xvfb, stop  # noqa: E402
from window_match import phase  # noqa: E402

START_FRAME = 30  # the first frames load the scene


def scene_names(arena):
    out = subprocess.run([arena, "--viewer", "list"], capture_output=True, text=True, check=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def status_rates(rows):
    """The rates the status line shows over the run: frames begun in the last second."""
    rates = []
    starts = []
    for r in rows:
        starts.append(r["start_ms"])
        while len(starts) > 1 and starts[-1] - starts[0] > 1000.0:
            starts.pop(0)
        if r["frame"] > START_FRAME + 60 and len(starts) >= 2:
            rates.append(1000.0 * (len(starts) - 1) / (starts[-1] - starts[0]))
    return rates


def orbit_script(path, frames, degrees):
    """An input script turning the camera `degrees` round its target every frame from START_FRAME."""
    with open(path, "w") as f:
        for frame in range(START_FRAME, frames + 1):
            f.write("%d camera orbit:%g,0\n" % (frame, degrees))


def run_scene(arena, scene, cores, frames, out, orbit=0.0):
    run = os.path.join(out, "run-" + scene)
    os.makedirs(run, mode=0o700, exist_ok=True)
    profile = os.path.join(out, "profile-%s.csv" % scene)
    extra = []
    if orbit:
        script = os.path.join(out, "orbit.txt")
        orbit_script(script, frames, orbit)
        extra = ["--input", script]
    if os.path.exists(profile):
        os.remove(profile)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "JX_VIDEO"):
        env.pop(name, None)
    try:
        proc = subprocess.run(["taskset", "-c", cores, arena, "--viewer", scene, "--video", "sdl", "--pause", "0",
                               "--frames", str(frames), "--run-dir", run, "--profile", profile] + extra,
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    finally:
        stop(xvfb)
    if proc.returncode != 0 or not os.path.exists(profile):
        print("window_viewer: %s failed (exit %s)\n%s" % (scene, proc.returncode, proc.stderr))
        return False
    with open(profile) as f:
        rows = [{"frame": int(r["frame"]), "start_ms": float(r["start_ms"]), "update_ms": float(r["update_ms"]),
                 "logic_ms": float(r["logic_ms"]) + float(r["record_ms"]),
                 "present_ms": float(r["device_present_ms"]),
                 "passes_ms": sum(float(v) for k, v in r.items() if k.startswith("pass"))}
                for r in csv.DictReader(f)]
    fps, late, worst, unpresented = phase(rows, START_FRAME, frames)
    updates = [r["update_ms"] for r in rows if r["frame"] >= START_FRAME]
    rates = status_rates(rows)
    causes = ", ".join("%d %s" % (n, cause) for cause, n in sorted(late.items()))
    print("  %-10s %6.2f frames/s, %d late frames%s (longest gap %.1f ms), update %.2f ms median, %.2f worst; "
          "status line %.1f-%.1f fps; %d frames presented nothing"
          % (scene, fps, sum(late.values()), " (%s)" % causes if causes else "", worst,
             statistics.median(updates) if updates else 0.0, max(updates) if updates else 0.0,
             min(rates) if rates else 0.0, max(rates) if rates else 0.0, unpresented))
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--arena", required=True)
    ap.add_argument("--cores", default="0,1")
    ap.add_argument("--frames", type=int, default=1200)
    ap.add_argument("--orbit", type=float, default=0.0)
    ap.add_argument("--out")
    ap.add_argument("scenes", nargs="*")
    args = ap.parse_args()
    out = args.out or tempfile.mkdtemp(prefix="window_viewer.")
    os.makedirs(out, exist_ok=True)
    scenes = args.scenes or scene_names(args.arena)
    print("window_viewer: %d frames a scene on cores %s%s, profiles in %s"
          % (args.frames, args.cores, ", the camera turning %g degrees a frame" % args.orbit if args.orbit else "", out))
    ok = True
    for scene in scenes:
        ok = run_scene(args.arena, scene, args.cores, args.frames, out, args.orbit) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
