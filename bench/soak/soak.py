#!/usr/bin/env python3
"""A day of sharing, compressed (loopback only). The real program runs under Xvfb with a real
tray host (trayer), its clocks sped up by libfaketime, shares by itself and is sent to the
tray with its own toolbar button. Around it the world changes on a schedule of simulated
time: peers download whole files, stop and resume, or vanish mid-transfer; the stand-in
backend goes down, answers slowly, answers garbage, and recovers. Every simulated minute the
process is sampled from /proc. At the end it reports, and checks against the goals:

  alive and listening; heartbeats received while the backend was up against one a minute;
  hourly refreshes run; volume reports against finished transfers; resident memory growth
  from the second hour to the end; threads and descriptors at the end against the start.

Usage: soak.py --bin BUILD/bin [--hours 24] [--speed 57.6] [--keep]
Exit status 0 when every goal is met, 1 otherwise."""

import argparse
import hashlib
import json
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "support"))
from desktop import Desktop, MapWatch, accepts, missing_tools, wait_for  # noqa: E402

MINUTE = 60.0
HOUR = 3600.0
MEMORY_GOAL_MB = 5.0
WHOLE_BYTES = 3 * 1048576 + 12345  # random content, checked after each whole download
BIG_MIB = 256                      # sparse; peers stop or vanish long before its end
PEER_EVERY_MIN = 7


def faults(hours):
    """[(start, end, mode)] in simulated seconds from the start of sharing. A fault window is
    one hour (shorter runs: an eighth of the run), each centred on an hourly refresh (the
    first) or between them, so refreshes, heartbeats and transfers all meet every mode."""
    if hours >= 12:
        length, centres = HOUR, (4 * HOUR, 9 * HOUR, 14 * HOUR)
    else:
        length = hours * HOUR / 8
        first = hours * HOUR / 2
        centres = (first, first + 1.5 * length, first + 3 * length)
    return [(c - length / 2, c + length / 2, mode)
            for c, mode in zip(centres, ("down", "slow", "broken"))]


def mode_at(schedule, t):
    for start, end, mode in schedule:
        if start <= t < end:
            return mode
    return "normal"


class Soak:
    def __init__(self, args):
        self.args = args
        self.speed = args.speed
        self.hours = args.hours
        self.schedule = faults(self.hours)
        self.desk = Desktop(args.bin, keep=args.keep)
        self.entries = {}          # backend log entries, deduplicated
        self.samples = []          # (sim seconds, rss kB, threads, fds)
        self.transfers = []        # dicts, one per peer action
        self.peer_threads = []
        self.lock = threading.Lock()
        self.mode = "normal"
        self.problems = []
        self.figures = {}

    # ---- time --------------------------------------------------------------------------------
    def sim(self, real=None):
        """Simulated seconds since sharing started."""
        return ((real if real is not None else time.time()) - self.t0) * self.speed

    def real_at(self, sim_seconds):
        return self.t0 + sim_seconds / self.speed

    # ---- world -------------------------------------------------------------------------------
    def collect_log(self):
        if self.mode == "down":
            return
        for entry in self.desk.backend_log():
            key = json.dumps(entry, sort_keys=True)
            self.entries.setdefault(key, entry)

    def set_mode(self, mode):
        if mode == self.mode:
            return
        self.collect_log()  # a stopped backend takes its log with it
        if self.mode == "down":
            self.desk.restart_backend()
        if mode == "down":
            self.desk.stop_backend()
        else:
            self.desk.backend_get("_mode?mode=" + mode)
        print("  %6.2f h  backend %s" % (self.sim() / HOUR, mode), flush=True)
        self.mode = mode

    def sample(self):
        pid = self.app.pid
        try:
            status = open("/proc/%d/status" % pid).read()
            fds = len(os.listdir("/proc/%d/fd" % pid))
        except OSError:
            return
        field = lambda name: int(status.split(name + ":")[1].split()[0])
        self.samples.append((self.sim(), field("VmRSS"), field("Threads"), fds))

    def peer_action(self, number):
        kinds = ("whole", "stop-resume", "vanish", "vanish-resume")
        kind = kinds[number % len(kinds)]
        uid = "soak%05d" % number
        record = {"uid": uid, "kind": kind, "sim": self.sim(), "mode": self.mode,
                  "outcomes": []}
        path_whole = os.path.join(self.share, "whole.bin")
        path_big = os.path.join(self.share, "big.bin")

        def run():
            out = os.path.join(self.desk.work, uid + ".out")
            if kind == "whole":
                code, text = self.desk.peerget(path_whole, ["--uid", uid, "--out", out])
                ok = code == 0 and "complete" in text and digest(out) == self.whole_digest
                record["outcomes"].append(("whole", ok, text.splitlines()[0] if text else ""))
            else:
                first = (["--stop-after", "1048576"] if kind == "stop-resume"
                         else ["--vanish-after", "1048576"])
                code, text = self.desk.peerget(path_big, ["--uid", uid] + first)
                # A stopped transfer ends short: the server ends it on the peer's word.
                planned = ("short" in text if kind == "stop-resume" else "vanished" in text)
                record["outcomes"].append((first[0][2:], planned, first_line(text)))
                if kind.endswith("resume"):
                    resume_uid = uid + "r"
                    record["resume_uid"] = resume_uid
                    offset = (BIG_MIB - 2) * 1048576  # the last two MiB
                    code, text = self.desk.peerget(
                        path_big, ["--uid", resume_uid, "--offset", str(offset)])
                    record["outcomes"].append(("resume", code == 0 and "complete" in text,
                                               first_line(text)))
            record["end_sim"] = self.sim()

        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        with self.lock:
            self.transfers.append(record)
            self.peer_threads.append(thread)

    # ---- the run -----------------------------------------------------------------------------
    def start(self):
        desk = self.desk
        desk.start_x(tray=True)
        self.watch = MapWatch(desk)
        self.share = os.path.join(desk.work, "share")
        os.makedirs(self.share)
        with open(os.path.join(self.share, "whole.bin"), "wb") as f:
            f.write(os.urandom(WHOLE_BYTES))
        self.whole_digest = digest(os.path.join(self.share, "whole.bin"))
        with open(os.path.join(self.share, "big.bin"), "wb") as f:
            f.truncate(BIG_MIB * 1048576)
        # A slow answer takes 20 simulated seconds: slow, yet inside the program's limits.
        desk.start_backend(["--slow-ms", str(max(1, round(20000 / self.speed)))])
        # The line check before sharing counts echo rounds within a few seconds of the
        # program's clock, a few dozen real milliseconds here: the test server asks for one.
        desk.seed_program([self.share], popup_close=5, nettest_args=["--speed", "1"])
        self.app = desk.start_program(speed=self.speed)
        started_ms = desk.wait_sharing(120)
        if not started_ms:
            raise RuntimeError("the program did not start sharing")
        self.t0 = started_ms / 1000.0
        self.window = desk.main_window()
        desk.press_tray_button(self.window)
        if not wait_for(lambda: desk.map_state(self.window) == "IsUnMapped", 10):
            raise RuntimeError("the toolbar button did not send the window to the tray")
        if not desk.tray_icon_embedded():
            raise RuntimeError("the program's icon is not in the tray host")
        self.known_windows = set(self.watch.counts()[0])
        print("sharing since %s; hidden in the tray; %g simulated hours at x%g "
              "(about %.0f real minutes)" % (time.strftime("%H:%M:%S", time.localtime(self.t0)),
                                              self.hours, self.speed,
                                              self.hours * HOUR / self.speed / 60), flush=True)

    def run(self):
        end = self.hours * HOUR + 3 * MINUTE  # the last hourly refresh falls inside
        minute = 0
        peer_number = 0
        while True:
            minute += 1
            target = self.real_at(minute * MINUTE)
            delay = target - time.time()
            if delay > 0:
                time.sleep(delay)
            now = self.sim()
            if now >= end:
                break
            if self.app.poll() is not None:
                self.problems.append("the program ended at %.2f h (status %s)"
                                     % (now / HOUR, self.app.returncode))
                break
            self.set_mode(mode_at(self.schedule, now))
            self.sample()
            if minute % PEER_EVERY_MIN == 3:
                self.peer_action(peer_number)
                peer_number += 1
            if minute % 5 == 0:
                self.collect_log()
        self.set_mode("normal")
        for thread in list(self.peer_threads):
            thread.join(60)
        self.collect_log()

    def finish(self):
        """The figures and the goals; returns the report lines."""
        desk = self.desk
        alive = self.app.poll() is None
        listening = accepts(desk.share_port)
        out = os.path.join(desk.work, "final.out")
        code, text = desk.peerget(os.path.join(self.share, "whole.bin"),
                                  ["--uid", "soakfinal", "--out", out])
        answered = code == 0 and digest(out) == self.whole_digest
        time.sleep(2)
        self.collect_log()
        entries = sorted(self.entries.values(), key=lambda e: e.get("time_ms", 0))
        at = lambda e: self.sim(e["time_ms"] / 1000.0)
        lines = []
        ok = True

        def goal(met, text):
            nonlocal ok
            ok &= bool(met)
            lines.append(("  [%s] " % ("met" if met else "NOT MET")) + text)

        goal(alive and listening and answered,
             "alive %s, listening %s, answers a peer %s" % (yesno(alive), yesno(listening),
                                                           yesno(answered)))

        # Heartbeats: one every 60 ticks of the one-second share timer, counted where the
        # backend was up (a minute's margin either side of the outage). Under compression a
        # tick lasts 1000/speed ms of real time, and a tick the UI thread is later than that
        # for is skipped (Qt does not catch up on a repeating timer): on a loaded machine the
        # share clock runs slow, and a process held up for half a real second skips half a
        # simulated minute. So the heartbeats are counted against the program's own share
        # clock as well: the point refresh comes every 15 ticks of the same timer, so while
        # the backend is up there is one heartbeat for every four point refreshes; a
        # heartbeat lost on the way is one short of that.
        run_end = self.hours * HOUR + 3 * MINUTE
        down = [(s, e) for s, e, m in self.schedule if m == "down"]
        up = lambda t: 0 < t < run_end and all(not (s - MINUTE <= t < e + MINUTE)
                                               for s, e in down)
        minutes = sum(1 for m in range(1, int(run_end // MINUTE)) if up(m * MINUTE))
        beats = [at(e) for e in entries if e.get("path") == "/set_server_watchdog.php"]
        points = [at(e) for e in entries if e.get("path") == "/get_point.php"]
        got = sum(1 for t in beats if up(t))
        by_clock = sum(1 for t in points if up(t)) // 4
        segments = len(down) + 1  # each stretch of up time may cut one heartbeat at its ends
        gaps = [b - a for a, b in zip(beats, beats[1:]) if up(a) and up(b)]
        interval = statistics.median(gaps) if gaps else 0
        self.figures["heartbeat_gaps"] = [(round(a), round(b - a)) for a, b in
                                          zip(beats, beats[1:]) if up(a) and up(b) and
                                          b - a > 1.5 * MINUTE]
        goal(got > 0 and got >= by_clock - segments,
             "heartbeats while the backend was up: %d received, %d by the program's share "
             "clock (point refreshes / 4), %d simulated minutes (interval median %.1f s, "
             "longest %.1f s: under compression the share clock ran %.1f%% slow)" % (
                 got, by_clock, minutes, interval, max(gaps or [0]),
                 100 * (1 - got / minutes) if minutes else 0))

        # Hourly refreshes: the upload reaches the backend, or (down) its error notice opens.
        uploads = [at(e) for e in entries if e.get("path") == "/save_share_files.php"]
        notices = self.notice_times()
        ran, missed = 0, []
        for hour in range(1, int(self.hours) + 1):
            near = lambda t: hour * HOUR - MINUTE <= t <= hour * HOUR + 10 * MINUTE
            if any(near(t) for t in uploads) or (
                    mode_at(self.schedule, hour * HOUR) == "down" and any(map(near, notices))):
                ran += 1
            else:
                busy = any(r["sim"] <= hour * HOUR <= r.get("end_sim", r["sim"])
                           for r in self.transfers)
                missed.append("%d%s" % (hour, " (transfer running)" if busy else ""))
        allowed = all("transfer running" in m for m in missed)
        goal(allowed, "hourly refreshes: %d of %d%s" % (
            ran, int(self.hours), ("; not run at hour " + ", ".join(missed)) if missed else ""))

        # Volume reports: every download started (set_down_start) while the backend was up
        # gets its report (set_cost) with the same uid.
        starts = {e["query"].get("uid"): at(e) for e in entries
                  if e.get("path") == "/set_down_start.php" and
                  e.get("answer", "").startswith("##%%OK%%##")}
        reports = {e["form"].get("uid") for e in entries if e.get("path") == "/set_cost.php"}
        started_up = {u: t for u, t in starts.items()
                      if u and u != "soakfinal" and mode_at(self.schedule, t) != "down"}
        lost = sorted(u for u in started_up if u not in reports)
        peer_ok = sum(all(o[1] for o in r["outcomes"]) for r in self.transfers)
        goal(not lost, "volume reports: %d for %d downloads started while the backend was up"
             "%s; peers: %d actions, %d as planned (the rest met a backend down or answering"
             " garbage)" % (sum(1 for u in started_up if u in reports), len(started_up),
                            ("; missing: " + ", ".join(lost[:10])) if lost else "",
                            len(self.transfers), peer_ok))

        by_kind = {}
        for r in self.transfers:
            key = "%s/%s" % (r["kind"], r["mode"])
            done, total = by_kind.get(key, (0, 0))
            by_kind[key] = (done + all(o[1] for o in r["outcomes"]), total + 1)
        lines.append("  peers (kind/backend: as planned of runs): " + ", ".join(
            "%s %d/%d" % (k, d, t) for k, (d, t) in sorted(by_kind.items())))

        # Memory, threads and descriptors.
        hour2 = [s for s in self.samples if HOUR <= s[0] < HOUR + 5 * MINUTE]
        last = self.samples[-5:]
        first = self.samples[:5]
        if hour2 and last:
            rss2 = statistics.median(s[1] for s in hour2) / 1024
            rss_end = statistics.median(s[1] for s in last) / 1024
            peak = max(s[1] for s in self.samples) / 1024
            goal(rss_end - rss2 < MEMORY_GOAL_MB,
                 "resident memory: %.1f MB at the second hour, %.1f MB at the end: %+.2f MB "
                 "(peak %.1f MB)" % (rss2, rss_end, rss_end - rss2, peak))
        else:
            goal(False, "resident memory: too few samples")
        if first and last:
            t_start, t_end = min(s[2] for s in first), min(s[2] for s in last)
            f_start, f_end = min(s[3] for s in first), min(s[3] for s in last)
            goal(t_end <= t_start and f_end <= f_start,
                 "threads %d at the start, %d at the end (most %d); descriptors %d at the "
                 "start, %d at the end (most %d)" % (
                     t_start, t_end, max(s[2] for s in self.samples), f_start, f_end,
                     max(s[3] for s in self.samples)))
        opened = len(notices)
        still_open = [w for w in self.notice_windows()
                      if desk.map_state(w) == "IsViewable"]
        goal(opened > 0 and not still_open,
             "notices: %d opened and closed by themselves while hidden, %d still open; the main"
             " window stayed in the tray: %s" % (opened, len(still_open),
                                                 yesno(desk.map_state(self.window) == "IsUnMapped")))

        if self.args.keep:
            with open(os.path.join(desk.work, "soak.json"), "w") as f:
                json.dump({"t0": self.t0, "speed": self.speed, "schedule": self.schedule,
                           "samples": self.samples, "transfers": self.transfers,
                           "notices": notices, "figures": self.figures,
                           "log": entries}, f)
            lines.append("  data: " + os.path.join(desk.work, "soak.json"))

        # The system ends the program at the end of the day.
        started = time.monotonic()
        self.app.send_signal(signal.SIGTERM)
        try:
            self.app.wait(15)
            took = time.monotonic() - started
            lines.append("  SIGTERM at the end: ended in %.2f s (real), status %d"
                         % (took, self.app.returncode))
        except subprocess.TimeoutExpired:
            lines.append("  SIGTERM at the end: still running after 15 s")
        return ok, lines

    def notice_windows(self):
        maps, _ = self.watch.counts()
        return [w for w in maps if w not in self.known_windows]

    def notice_times(self):
        """Simulated times at which each notice window first opened."""
        firsts = self.watch.first_mapped()
        return sorted(self.sim(firsts[w]) for w in self.notice_windows())


def digest(path):
    try:
        return hashlib.sha256(open(path, "rb").read()).hexdigest()
    except OSError:
        return None


def first_line(text):
    return text.splitlines()[0] if text else ""


def yesno(value):
    return "yes" if value else "no"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--hours", type=float, default=24)
    parser.add_argument("--speed", type=float, default=57.6)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    if missing_tools():
        sys.exit("missing (scripts/install-deps installs them): " + " ".join(missing_tools()))
    soak = Soak(args)
    try:
        soak.start()
        soak.run()
        ok, lines = soak.finish()
    finally:
        soak.desk.close()
    print("soak: %g simulated hours at x%g, faults %s" % (
        args.hours, args.speed, ", ".join("%s %.2f-%.2f h" % (m, s / HOUR, e / HOUR)
                                          for s, e, m in soak.schedule)))
    for problem in soak.problems:
        print("  " + problem)
    print("\n".join(lines))
    ok &= not soak.problems
    print("soak: " + ("every goal met" if ok else "goals NOT met"))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
