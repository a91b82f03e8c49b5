#!/usr/bin/env python3
"""The real program on a real X desktop (Xvfb): sharing by itself, sent away with its own
toolbar button "트레이로" into a real tray host (trayer), or minimised when there is none
(a desktop with a window manager, twm, and no tray).
Hidden like that it must live through notices opening and closing by themselves, and still
answer a peer afterwards.

The notice comes from the hourly quiet refresh failing against a backend that answers
garbage. The hour passes at once: the program runs with libfaketime reading its offset from
a file, and the test moves that offset an hour ahead.

Usage: tray_test.py BIN_DIR [tray|no-tray ...]   (both cases by default)"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import (FAKETIME_LIB, Desktop, MapWatch, accepts, missing_tools,  # noqa: E402
                     wait_for)

FILE_BYTES = b"tray day\n" * 50000


def run_case(bin_dir, tray):
    problems = []

    def check(condition, text):
        if not condition:
            problems.append(text)
        return condition

    desk = Desktop(bin_dir, keep=bool(os.environ.get("TALVESSO_KEEP")))
    try:
        desk.start_x(tray=tray)
        if not tray:
            desk.start_window_manager()
        watch = MapWatch(desk)
        share = os.path.join(desk.work, "share")
        os.makedirs(share)
        shared_file = os.path.join(share, "tray.bin")
        with open(shared_file, "wb") as f:
            f.write(FILE_BYTES)
        desk.start_backend()
        desk.seed_program([share], popup_close=3)
        clock = os.path.join(desk.work, "clock_offset")
        with open(clock, "w") as f:
            f.write("+0\n")
        app = desk.start_program(extra_env={
            "LD_PRELOAD": FAKETIME_LIB, "FAKETIME_TIMESTAMP_FILE": clock,
            "FAKETIME_NO_CACHE": "1"})
        if not check(desk.wait_sharing(90), "the program did not start sharing"):
            return problems
        window = desk.main_window()
        check(desk.map_state(window) == "IsViewable", "the main window is not shown")

        desk.press_tray_button(window)
        if tray:
            check(wait_for(lambda: desk.map_state(window) == "IsUnMapped", 10),
                  "the main window did not go to the tray")
            check(desk.tray_icon_embedded(), "the icon is not in the tray host")
        else:
            check(wait_for(lambda: desk.iconic(window) and desk.map_state(window) == "IsUnMapped",
                           10), "the main window is not minimised")
        before, _ = watch.counts()
        if problems:
            return problems

        # Two hours pass with a backend answering garbage: each hourly refresh fails loudly.
        desk.backend_get("_mode?mode=broken")
        uploads = lambda: sum(e.get("path") == "/save_share_files.php"
                              for e in desk.backend_log())
        for hour in (1, 2):
            seen = uploads()
            with open(clock, "w") as f:
                f.write("+%d\n" % (hour * 3600 + 60))
            check(wait_for(lambda: uploads() > seen, 20), "hour %d: no refresh ran" % hour)
            # Windows other than the main one mapped since it was hidden, with their counts.
            opened = lambda: {w: n - before.get(w, 0) for w, n in watch.counts()[0].items()
                              if w != window and n > before.get(w, 0)}
            check(wait_for(lambda: sum(opened().values()) >= hour, 10),
                  "hour %d: no notice opened" % hour)
            check(wait_for(lambda: all(desk.map_state(w) != "IsViewable" for w in opened()), 15),
                  "hour %d: the notice did not close" % hour)
            time.sleep(0.5)
            check(app.poll() is None, "hour %d: the program ended with the notice" % hour)

        desk.backend_get("_mode?mode=normal")
        check(app.poll() is None, "the program is not running")
        check(accepts(desk.share_port), "the port does not accept connections")
        out_file = os.path.join(desk.work, "got.bin")
        code, text = desk.peerget(shared_file, ["--out", out_file])
        check(code == 0 and "complete" in text, "the peer got no file: " + text)
        check(os.path.exists(out_file) and open(out_file, "rb").read() == FILE_BYTES,
              "the peer's file differs")
        check(desk.map_state(window) == "IsUnMapped", "the main window came back by itself")
        return problems
    finally:
        if problems:
            log = os.path.join(desk.work, "program.log")
            if os.path.exists(log):
                sys.stderr.write(open(log, errors="replace").read()[-3000:])
        desk.close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cases = sys.argv[2:] or ["tray", "no-tray"]
    if missing_tools():
        sys.exit("missing (scripts/install-deps installs them): " + " ".join(missing_tools()))
    failed = False
    for case in cases:
        started = time.monotonic()
        problems = run_case(sys.argv[1], case == "tray")
        print("%s: %s (%.0f s)" % (case, "ok" if not problems else "FAILED", time.monotonic() - started))
        for text in problems:
            print("  " + text)
        failed |= bool(problems)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
