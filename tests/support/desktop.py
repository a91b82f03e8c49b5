"""A desktop for the real program: Xvfb on a display it picks itself, optionally a tray host
(trayer), the stand-in backend and test server on loopback, a program folder that logs in and
shares by itself, a window manager when wanted, and the X tools (xdotool, xwininfo, xprop, xev) to drive and watch the
program's windows. Everything started here is ended by Desktop.close(), also when a check
fails or the script is interrupted."""

import ctypes
import json
import os
import random
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.request

FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
MAIN_TITLE_PART = "Build No."
# The centre of the toolbar's sixth button "트레이로" in the 753x584 main window, measured on
# a screenshot: seven buttons of about 80 px with text under the icon, separators between
# the groups 1|2|3|4 5|6|7.
TRAY_BUTTON_AT = (450, 31)


TOOLS = ("Xvfb", "trayer", "twm", "xdotool", "xwininfo", "xprop", "xev", "stdbuf")


def missing_tools():
    """What scripts/install-deps should have installed and did not."""
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if not os.path.exists(FAKETIME_LIB):
        missing.append(FAKETIME_LIB)
    return missing


def _end_with_parent():
    """In the child before exec: end it when the script ends, even by SIGKILL (a test
    runner's time-out), so no display, tray host or program outlives the script."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2):
            return True
    except OSError:
        return False


def wait_for(check, seconds, step=0.1):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(step)
    return check()


def read_first_line(proc, seconds):
    ready, _, _ = select.select([proc.stdout], [], [], seconds)
    return proc.stdout.readline().decode(errors="replace").strip() if ready else ""


class Desktop:
    def __init__(self, bin_dir, keep=False):
        self.bin = bin_dir
        self.work = tempfile.mkdtemp(prefix="talvesso-desk.")
        self.keep = keep
        self.procs = []  # newest last; ended in reverse order
        self.display = None
        self.program = None
        self.backend_port = None
        self.backend_url = None
        self.backend_proc = None
        self.backend_args = []
        self.share_port = None
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, self._on_signal)

    # ---- processes -------------------------------------------------------------------------
    def _on_signal(self, number, _frame):
        self.close()
        raise SystemExit(128 + number)

    def spawn(self, args, env=None, log=None, stdout=None):
        out = stdout if stdout is not None else open(os.path.join(self.work, log), "wb")
        proc = subprocess.Popen(args, env=env, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True,
                                preexec_fn=_end_with_parent)
        self.procs.append(proc)
        return proc

    def end(self, proc, grace=5):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if proc in self.procs:
            self.procs.remove(proc)

    def close(self):
        for proc in reversed(list(self.procs)):
            try:
                self.end(proc, grace=3)
            except Exception:
                pass
        self.procs = []
        if not self.keep:
            shutil.rmtree(self.work, ignore_errors=True)

    def env(self):
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env["DISPLAY"] = self.display
        return env

    # ---- X ---------------------------------------------------------------------------------
    def start_x(self, tray):
        """Xvfb on a free display, then trayer when `tray`. The number is drawn at random
        above the usual ones and taken only when Xvfb holds it (its lock file)."""
        fbdir = os.path.join(self.work, "fb")
        os.mkdir(fbdir)
        for _ in range(20):
            number = random.randrange(200, 900)
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            proc = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 "-fbdir", fbdir],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                preexec_fn=_end_with_parent)
            self.procs.append(proc)
            socket_path = "/tmp/.X11-unix/X%d" % number
            if wait_for(lambda: os.path.exists(socket_path) or proc.poll() is not None, 20) \
                    and proc.poll() is None:
                break
            self.end(proc)
        else:
            raise RuntimeError("Xvfb did not start")
        self.display = ":%d" % number
        self.framebuffer = os.path.join(fbdir, "Xvfb_screen0")
        # The socket can exist a moment before the server takes clients; a client that comes
        # too early (the tray host, the window manager) gives up and exits.
        if not wait_for(lambda: self.answers(), 20):
            raise RuntimeError("Xvfb does not answer")
        if tray:
            self.start_tray_host()

    def start_tray_host(self):
        """trayer, up once its panel window exists; one that gave up is started again."""
        for _ in range(3):
            host = self.spawn(["trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                               "pixel", "--width", "200", "--height", "24", "--SetDockType",
                               "true"], env=self.env(), log="trayer.log")
            if wait_for(lambda: host.poll() is not None or self.windows_named("panel"), 30) \
                    and host.poll() is None:
                return
            self.end(host)
        raise RuntimeError("trayer did not come up: " +
                           open(os.path.join(self.work, "trayer.log"),
                                errors="replace").read()[-500:])

    def start_window_manager(self):
        """twm, placing windows by itself (no click to place them), so that a minimised
        window is iconified as a desktop does it (unmapped, WM_STATE Iconic)."""
        config = os.path.join(self.work, "twmrc")
        with open(config, "w") as f:
            # Xvfb has no font files: only its built-in "fixed".
            f.write("RandomPlacement\nUsePPosition \"on\"\nNoGrabServer\n" +
                    "".join('%s "fixed"\n' % kind for kind in
                            ("TitleFont", "ResizeFont", "MenuFont", "IconFont",
                             "IconManagerFont")))
        # Up once it has made its own windows on the root; one that gave up is started again.
        for _ in range(3):
            wm = self.spawn(["twm", "-f", config], env=self.env(), log="twm.log")
            if wait_for(lambda: wm.poll() is not None or self.x(
                    "xwininfo", "-root", "-children", check=False).count("0x") > 3, 30) \
                    and wm.poll() is None:
                return
            self.end(wm)
        raise RuntimeError("twm did not come up: " +
                           open(os.path.join(self.work, "twm.log"), errors="replace").read()[-500:])

    def answers(self):
        """Whether the X server takes a client and answers it."""
        result = subprocess.run(["xwininfo", "-root"], env=self.env(), capture_output=True,
                                timeout=20)
        return result.returncode == 0

    def x(self, *args, check=True):
        result = subprocess.run(list(args), env=self.env(), capture_output=True, timeout=20)
        if check and result.returncode != 0:
            raise RuntimeError("%s failed: %s" % (args[0], result.stderr.decode(errors="replace")))
        return result.stdout.decode(errors="replace")

    def windows_named(self, pattern):
        out = self.x("xdotool", "search", "--name", pattern, check=False)
        return [int(w) for w in out.split()]

    def map_state(self, window):
        out = self.x("xwininfo", "-id", str(window), check=False)
        found = re.search(r"Map State: (\w+)", out)
        return found.group(1) if found else "Gone"

    def geometry(self, window):
        out = self.x("xwininfo", "-id", str(window))
        value = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                value("Height"))

    def iconic(self, window):
        """WM_STATE Iconic or _NET_WM_STATE_HIDDEN: what a minimised window says of itself."""
        out = self.x("xprop", "-id", str(window), "WM_STATE", "_NET_WM_STATE", check=False)
        return "Iconic" in out or "_NET_WM_STATE_HIDDEN" in out

    def click(self, x, y):
        self.x("xdotool", "mousemove", "--sync", str(x), str(y))
        time.sleep(0.1)
        self.x("xdotool", "click", "1")

    def tray_icon_embedded(self):
        """The program's icon sits inside the tray host's panel."""
        out = self.x("xwininfo", "-root", "-tree")
        in_panel = False
        for line in out.splitlines():
            if '"panel"' in line:
                in_panel = True
            elif in_panel and '"talvesso-server"' in line and "22x22" in line:
                return True
        return False

    def screenshot_png(self, path):
        """The screen as PNG, read from Xvfb's frame buffer file (XWD, 32 bits per pixel)."""
        import struct, zlib
        data = open(self.framebuffer, "rb").read()
        header_size = struct.unpack(">I", data[0:4])[0]
        fields = struct.unpack(">25I", data[0:100])
        width, height, bpl, ncolors = fields[4], fields[5], fields[12], fields[19]
        pixels = data[header_size + ncolors * 12:]
        rows = []
        for y in range(height):
            row = pixels[y * bpl:y * bpl + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
            rows.append(b"\0" + bytes(rgb))
        chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body +
                                    struct.pack(">I", zlib.crc32(kind + body)))
        png = (b"\x89PNG\r\n\x1a\n" +
               chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
               chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
        open(path, "wb").write(png)

    # ---- the stand-ins ---------------------------------------------------------------------
    def start_backend(self, extra=()):
        """devbackend on a port of its own; restarted on the same port by restart_backend."""
        self.backend_args = ["--member", "demo:demo1234:1001:0", "--member",
                             "peer:peer:2002:2000000000"] + list(extra)
        for _ in range(5):
            self.backend_port = free_port()
            if self._run_backend():
                return
        raise RuntimeError("devbackend did not start")

    def _run_backend(self):
        proc = self.spawn([os.path.join(self.bin, "devbackend"), "--port",
                           str(self.backend_port)] + self.backend_args,
                          stdout=subprocess.PIPE)
        line = read_first_line(proc, 10)
        if "listening on" not in line:
            self.end(proc)
            return False
        self.backend_proc = proc
        self.backend_url = "http://127.0.0.1:%d/" % self.backend_port
        # Nobody reads its output after the first line; let it go nowhere.
        threading.Thread(target=lambda: proc.stdout.read(), daemon=True).start()
        return True

    def stop_backend(self):
        if self.backend_proc:
            self.end(self.backend_proc)
            self.backend_proc = None

    def restart_backend(self):
        for _ in range(50):
            if self._run_backend():
                return
            time.sleep(0.1)
        raise RuntimeError("devbackend did not come back on port %d" % self.backend_port)

    def backend_get(self, path, timeout=10):
        with urllib.request.urlopen(self.backend_url + path, timeout=timeout) as answer:
            return answer.read().decode("utf-8", errors="replace")

    def backend_log(self):
        try:
            return json.loads(self.backend_get("_log"))
        except (OSError, ValueError):
            return []

    def start_nettest(self, extra=()):
        proc = self.spawn([os.path.join(self.bin, "nettestd"), "--port", "0"] + list(extra),
                          stdout=subprocess.PIPE)
        line = read_first_line(proc, 10)
        found = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not found:
            raise RuntimeError("nettestd did not start: " + line)
        threading.Thread(target=lambda: proc.stdout.read(), daemon=True).start()
        return int(found.group(1))

    # ---- the program -----------------------------------------------------------------------
    def seed_program(self, shares, popup_close=2, nettest_args=()):
        """A program folder with automatic login and sharing of `shares` on a free port."""
        self.program = os.path.join(self.work, "program")
        for folder in ("program", "config", "runtime"):
            os.makedirs(os.path.join(self.work, folder), exist_ok=True)
        os.chmod(os.path.join(self.work, "runtime"), 0o700)
        check_port = self.start_nettest(nettest_args)
        self.share_port = free_port()
        with open(os.path.join(self.program, "svr_addr.cfg"), "w") as f:
            f.write(self.backend_url + "\n")
        with open(os.path.join(self.program, "chk_addr.cfg"), "w") as f:
            f.write("127.0.0.1:%d\n" % check_port)
        args = [os.path.join(self.bin, "talvesso-demo-seed"), "--folder", self.program, "--name",
                "데모 서버", "--port", str(self.share_port), "--id", "demo", "--password",
                "demo1234", "--auto", "--popup-close", str(popup_close)]
        for path in shares:
            args += ["--share", "데모 공유=" + path]
        subprocess.run(args, check=True)

    def start_program(self, speed=None, extra_env=None):
        """The real executable; `speed` runs its clocks that many times faster (libfaketime)."""
        env = self.env()
        env["TALVESSO_PROGRAM_FOLDER"] = self.program
        env["XDG_CONFIG_HOME"] = os.path.join(self.work, "config")
        env["XDG_RUNTIME_DIR"] = os.path.join(self.work, "runtime")
        if speed:
            env["LD_PRELOAD"] = FAKETIME_LIB
            env["FAKETIME"] = "+0 x%s" % speed
        env.update(extra_env or {})
        if env.get("LD_PRELOAD") == FAKETIME_LIB:
            # Under a faked clock (sped up, or moved on by an hour) the upload pacer's automatic
            # mode holds the senders: its waits are set by that clock and end by the real one,
            # and the peers' downloads time out. These runs are about the program's life, not
            # the uplink.
            config = os.path.join(env["XDG_CONFIG_HOME"], "talvesso.conf")
            if not os.path.exists(config):
                os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
                with open(config, "w") as f:
                    f.write("[General]\nupload_auto=0\n")
        self.app = self.spawn([os.path.join(self.bin, "talvesso-server")], env=env,
                              log="program.log")
        return self.app

    def statuses(self, log=None):
        return [e for e in (log if log is not None else self.backend_log())
                if e.get("path") == "/set_server_status.php"]

    def wait_sharing(self, seconds=90):
        """Waits for the status-1 report; its backend time (ms) or None."""
        def sharing():
            for entry in self.statuses():
                if entry.get("query", {}).get("status") == "1":
                    return entry.get("time_ms")
            return None
        return wait_for(sharing, seconds, 0.2)

    def main_window(self):
        found = wait_for(lambda: self.windows_named(MAIN_TITLE_PART), 20)
        if not found:
            raise RuntimeError("the main window is not there")
        return found[0]

    def press_tray_button(self, window, seconds=20):
        """Clicks the toolbar's sixth button, "트레이로", at its centre from the window's
        top-left corner (the callers check that the window went). A notice that is still up
        is modal and takes the click: the button is clicked again each second until the
        window is no longer shown."""
        left, top, _, _ = self.geometry(window)
        deadline = time.time() + seconds
        while time.time() < deadline:
            self.click(left + TRAY_BUTTON_AT[0], top + TRAY_BUTTON_AT[1])
            if wait_for(lambda: self.map_state(window) != "IsViewable", 1):
                return

    def peerget(self, path, extra=(), timeout=60):
        args = [os.path.join(self.bin, "peerget"), "--port", str(self.share_port), "--id",
                "peer", "--path", path] + list(extra)
        result = subprocess.run(args, capture_output=True, timeout=timeout)
        return result.returncode, result.stdout.decode(errors="replace")


class MapWatch:
    """Top-level windows mapped and unmapped on the display, as `xev` reports them on the
    root window; window ids with counts."""

    def __init__(self, desk):
        self.desk = desk
        self.maps = {}
        self.unmaps = {}
        self.first_map = {}  # window: time.time() of its first MapNotify
        self.lock = threading.Lock()
        self.proc = desk.spawn(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                               env=desk.env(), stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        # "MapNotify event, serial 16, synthetic NO, window 0x50d,"
        # "    event 0x50d, window 0x400018, override NO"
        kind = None
        for raw in self.proc.stdout:
            line = raw.decode(errors="replace")
            if line.startswith(("MapNotify event", "UnmapNotify event")):
                kind = line.split()[0]
                continue
            found = re.search(r"event 0x[0-9a-f]+, window (0x[0-9a-f]+)", line)
            if kind and found:
                window = int(found.group(1), 16)
                with self.lock:
                    if kind == "MapNotify":
                        self.first_map.setdefault(window, time.time())
                    table = self.maps if kind == "MapNotify" else self.unmaps
                    table[window] = table.get(window, 0) + 1
            kind = None

    def first_mapped(self):
        with self.lock:
            return dict(self.first_map)

    def counts(self):
        with self.lock:
            return dict(self.maps), dict(self.unmaps)
