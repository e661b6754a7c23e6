#!/usr/bin/python3
"""The desktop clock's start-up, idle CPU and peak memory, each next to its yardstick, in one run
on a private Xvfb with jwm's tray (see clock_bench.sh).

1. Start to clock shown, with 4999 stored reminders of the kinds users keep (see
   reminder_mix.cpp), against a bare Qt window (median of runs).
2. CPU time of the program plus the X server over one idle minute: brevio against
   `xclock -digital -strftime %H:%M:%S -update 1`.
3. Peak memory (VmHWM) over that minute: brevio against a Qt label that shows the time.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display

CLK_TCK = os.sysconf("SC_CLK_TCK")
STARTED = []


def cpu_seconds(pid):
    """Run time of all the process's threads in nanoseconds from schedstat, finer than the
    clock ticks of /proc/<pid>/stat; the ticks when schedstat is unavailable."""
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (OSError, ValueError, IndexError):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime + stime


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def start(args, env=None, **kwargs):
    process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, **kwargs)
    STARTED.append(process)
    return process


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(5)


def mapped_window(d, pid_class, min_size=100):
    """A viewable top-level window of that WM_CLASS at least min_size wide."""
    def walk(window):
        try:
            children = window.query_tree().children
        except Exception:
            return None
        for child in children:
            try:
                cls = child.get_wm_class()
                if cls and pid_class in cls and child.get_attributes().map_state == X.IsViewable \
                        and child.get_geometry().width >= min_size:
                    return child
            except Exception:
                pass
            found = walk(child)
            if found:
                return found
        return None
    return walk(d.screen().root)


def time_to_window(args, env, wm_class, d):
    t0 = time.monotonic()
    process = start(args, env)
    while mapped_window(d, wm_class) is None:
        if time.monotonic() - t0 > 60 or process.poll() is not None:
            stop(process)
            raise RuntimeError("no window from " + args[0])
        time.sleep(0.002)
    elapsed = time.monotonic() - t0
    stop(process)
    # Let the display settle before the next run.
    time.sleep(0.3)
    return elapsed


def idle_minute(args, env, wm_class, d, xserver, seconds):
    process = start(args, env)
    t0 = time.monotonic()
    while mapped_window(d, wm_class, 20) is None:
        if time.monotonic() - t0 > 60:
            stop(process)
            raise RuntimeError("no window from " + args[0])
        time.sleep(0.05)
    time.sleep(2)  # past the start-up
    own0, x0 = cpu_seconds(process.pid), cpu_seconds(xserver.pid)
    time.sleep(seconds)
    own, xs = cpu_seconds(process.pid) - own0, cpu_seconds(xserver.pid) - x0
    peak = peak_kib(process.pid)
    stop(process)
    time.sleep(0.5)
    return own + xs, peak, own, xs


def main():
    # A terminated run still stops its X server, window manager and clocks.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seconds", type=int, default=60)
    # Idle minutes of brevio and xclock taken in turn this many times: the machine's load
    # drifts between minutes, and the median ratio of the pairs drifts less.
    parser.add_argument("--idle-runs", type=int, default=1)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    program = os.path.join(build, "program")
    bare = os.path.join(build, "bench", "brevio_bench_bare_qt")
    make_reminders = os.path.join(build, "bench", "brevio_bench_reminder_mix")

    work = tempfile.mkdtemp(prefix="brevio-clock-bench-")
    try:
        read_fd, write_fd = os.pipe()
        xserver = start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                         "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,))
        os.close(write_fd)
        number = os.read(read_fd, 64).decode().strip()
        os.close(read_fd)
        env = dict(os.environ, DISPLAY=":" + number, QT_QPA_PLATFORM="xcb",
                   BREVIO_AUDIO_SINK="fakesink")
        with open(os.path.join(work, "jwmrc"), "w") as f:
            f.write('<?xml version="1.0"?><JWM><Tray x="0" y="-1" height="32" autohide="off">'
                    '<TaskList/><Dock/></Tray><Desktops width="1" height="1"/></JWM>')
        start(["jwm", "-f", os.path.join(work, "jwmrc")], env)
        d = display.Display(":" + number)
        time.sleep(1)

        home = os.path.join(work, "home")
        shutil.copytree(program, home)
        with open(os.path.join(home, "config.cfg"), "a") as f:
            f.write("autoRun=0\n")
        # The mix users keep, none of it due while this run lasts (with a margin): an alarm
        # would be measured as start-up or idle time.
        quiet = args.runs * 5 + (2 * args.idle_runs + 1) * (args.seconds + 10) + 600
        subprocess.run([make_reminders, home, "4999", "--quiet", str(quiet)], check=True, env=env)
        for name in ("config", "runtime"):
            os.makedirs(os.path.join(work, name), mode=0o700)
        brevio_env = dict(env, BREVIO_HOME=home, XDG_CONFIG_HOME=os.path.join(work, "config"),
                          XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
        brevio = [os.path.join(home, "brevio")]

        # 1. Start-up, alternating so that both see the same machine.
        brevio_times, bare_times = [], []
        for _ in range(args.runs):
            brevio_times.append(time_to_window(brevio, brevio_env, "brevio", d))
            bare_times.append(time_to_window([bare, "window"], env, "brevio_bench_bare_qt", d))
        b, q = statistics.median(brevio_times), statistics.median(bare_times)
        print("start-up to window shown (median of %d): brevio with 4999 reminders %.0f ms, "
              "bare Qt window %.0f ms, ratio %.2f (goal <= 3)" % (args.runs, b * 1000, q * 1000,
                                                                 b / q))

        # 2 and 3. One idle minute each, the pair taken --idle-runs times.
        xclock = ["xclock", "-digital", "-strftime", "%H:%M:%S", "-update", "1"]
        pairs = []
        for run in range(args.idle_runs):
            pair = (idle_minute(brevio, brevio_env, "brevio", d, xserver, args.seconds),
                    idle_minute(xclock, env, "xclock", d, xserver, args.seconds))
            pairs.append(pair)
            if args.idle_runs > 1:
                print("  idle run %d: brevio %.4f s, xclock %.4f s, ratio %.2f"
                      % (run + 1, pair[0][0], pair[1][0], pair[0][0] / pair[1][0]))
        # The median pair by ratio.
        pairs.sort(key=lambda pair: pair[0][0] / pair[1][0])
        (cpu_b, peak_b, own_b, xs_b), (cpu_x, peak_x, own_x, xs_x) = pairs[len(pairs) // 2]
        cpu_l, peak_l, own_l, xs_l = idle_minute([bare, "label"], env, "brevio_bench_bare_qt", d,
                                                 xserver, args.seconds)
        if args.idle_runs > 1:
            print("median of %d idle runs:" % args.idle_runs)
        print("CPU over %d s idle, program + X server: brevio %.3f s, xclock %.3f s, ratio %.2f "
              "(goal <= 1); Qt label %.3f s" % (args.seconds, cpu_b, cpu_x,
                                                cpu_b / cpu_x if cpu_x else float("inf"), cpu_l))
        print("  of which program / X server: brevio %.3f / %.3f s, xclock %.3f / %.3f s, "
              "Qt label %.3f / %.3f s" % (own_b, xs_b, own_x, xs_x, own_l, xs_l))
        print("peak memory (VmHWM): brevio %d KiB, Qt label %d KiB, ratio %.2f (goal <= 1.2); "
              "xclock %d KiB" % (peak_b, peak_l, peak_b / peak_l, peak_x))
    finally:
        for process in reversed(STARTED):
            stop(process)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
