#!/usr/bin/env python3
"""The page of the real agent in headless Chromium, against the stand-ins (backend, network
test server, a downloading peer): the member logs in with the command line, the agent runs,
`talvesso-agent web` gives the link; on the page the member sees the status, adds a folder and
starts sharing; a peer downloads a file and the page shows the transfer and the day's volume;
sharing stops from the page. Screenshots of each step go to --screenshots."""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

# The browser, its waits and screenshots are the fake agent's test's (it skips without Chromium).
from web_browser_test import browser, screenshot, text, wait_for

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def pattern(size):
    return bytes((i * 131 + 7) % 251 for i in range(size))


class StandIn:
    """A stand-in started with --port 0 that names its port on its first line."""

    def __init__(self, argv, marker):
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        at = line.rfind(marker)
        if at < 0:
            self.close()
            raise RuntimeError("%s said: %r" % (argv[0], line))
        self.port = int(line[at + len(marker):].strip().strip("/"))
        # Whatever it says later is read away, so that it never blocks on a full pipe.
        threading.Thread(target=self.proc.stdout.read, daemon=True).start()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Agent:
    def __init__(self, binary, folder, env, log_path):
        self.binary, self.folder, self.env, self.log_path = binary, folder, env, log_path
        self.proc = None

    def verb(self, *args, stdin=None):
        done = subprocess.run([self.binary, "--folder", self.folder, *args], input=stdin, env=self.env,
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout + done.stderr

    def status(self):
        code, out = self.verb("status", "--json")
        try:
            return json.loads(out)
        except ValueError:
            return {"exit": code, "output": out}

    def run(self):
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([self.binary, "--folder", self.folder], env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                return self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return None

    def log_text(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""


def until(what, check, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--backend", required=True)
    parser.add_argument("--nettest", required=True)
    parser.add_argument("--peerget", required=True)
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()
    os.makedirs(args.screenshots, exist_ok=True)
    shots = []

    def shot(driver, name):
        path = os.path.join(args.screenshots, name + ".png")
        screenshot(driver, path, 1280, 900, False)
        shots.append(path)

    root = tempfile.mkdtemp(prefix="talvesso-agent-web-")
    folders = {name: os.path.join(root, name) for name in ("program", "config", "runtime", "shares", "downloads")}
    for path in folders.values():
        os.makedirs(path, mode=0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=folders["config"], XDG_RUNTIME_DIR=folders["runtime"], LANG="C.UTF-8")
    env.pop("TALVESSO_PROGRAM_FOLDER", None)
    env.pop("NOTIFY_SOCKET", None)

    backend = nettest = driver = None
    agent = Agent(args.agent, folders["program"], env, os.path.join(root, "agent.log"))
    profile = os.path.join(root, "chromium")
    try:
        backend = StandIn([args.backend, "--port", "0", "--member", "demo:demo1234:1001:25000",
                           "--member", "peer:peerpw:2002:500", "--cost", "16,2"], "http://127.0.0.1:")
        nettest = StandIn([args.nettest, "--port", "0"], "listening on 127.0.0.1:")
        with open(os.path.join(folders["program"], "svr_addr.cfg"), "w") as f:
            f.write("http://127.0.0.1:%d/\n" % backend.port)
        with open(os.path.join(folders["program"], "chk_addr.cfg"), "w") as f:
            f.write("127.0.0.1:%d\n" % nettest.port)
        movies = os.path.join(folders["shares"], "movies")
        os.makedirs(movies)
        content = pattern(3 * 1024 * 1024 + 5)
        shared = os.path.join(movies, "봄날의 기억.bin")
        with open(shared, "wb") as f:
            f.write(content)

        # The member sets up with the command line; the page does the rest.
        share_port, web_port = free_port(), free_port()
        code, out = agent.verb("login", "demo", "--password-stdin", stdin="demo1234\n")
        assert code == 0, out
        for key, value in (("name", "거실 서버"), ("port", str(share_port)), ("upnp", "0"),
                           ("web-port", str(web_port)), ("auto-share", "0")):
            code, out = agent.verb("config", key, value)
            assert code == 0, (key, out)

        agent.run()
        def logged_in():
            status = agent.status()
            return status if status.get("member") == "demo" else None
        status = until("the agent logged in", logged_in, 30)
        # Nothing checked or asked yet: the member turned the router's forwarding off.
        assert status["reachable"]["state"] == "not_checked", status
        assert status["router"]["state"] == "off", status
        code, out = agent.verb("web")
        assert code == 0, out + agent.log_text()
        link = out.strip().splitlines()[-1]
        assert link.startswith("http://127.0.0.1:%d/signin?token=" % web_port), out

        driver = browser(profile)
        base = "http://127.0.0.1:%d" % web_port
        driver.get(link)
        wait_for(driver, "the page after the link", lambda d: d.current_url == base + "/")
        wait_for(driver, "the member", lambda d: text(d, "member") == "demo")
        wait_for(driver, "the points", lambda d: text(d, "points") == "25,000")
        assert text(driver, "share-state") == "멈춤"
        assert text(driver, "port") == str(share_port)
        assert text(driver, "reach").split("\n")[0] == "확인 전", text(driver, "reach")
        assert text(driver, "forward").split("\n")[0] == "끔", text(driver, "forward")
        shot(driver, "agent_web_1_signed_in")

        # A folder added on the page.
        driver.find_element(By.ID, "folder-name").send_keys("영화")
        driver.find_element(By.ID, "folder-path").send_keys(movies)
        driver.find_element(By.CSS_SELECTOR, "#add-folder button").click()
        wait_for(driver, "the folder in the list", lambda d: movies in d.find_element(
            By.CSS_SELECTOR, '#folder-list li[data-name="영화"]').text)
        code, out = agent.verb("folders")
        assert code == 0 and ("영화\t" + movies) in out, out
        shot(driver, "agent_web_2_folder_added")

        # Sharing started on the page: the network check ran, the router was not asked.
        driver.find_element(By.ID, "share-toggle").click()
        wait_for(driver, "sharing on", lambda d: text(d, "share-state") == "공유 중", 60)
        wait_for(driver, "the check's answer", lambda d: text(d, "reach").split("\n")[0] == "정상")
        reach = text(driver, "reach").split("\n")
        assert reach[1].endswith("확인 · 포트 %d" % share_port), reach
        status = agent.status()
        assert status["sharing"] and status["reachability"] == "ok", status
        assert status["reachable"]["state"] == "reachable" and status["reachable"]["port"] == share_port, status
        assert status["reachable"]["checked_at"].endswith("Z"), status
        assert status["router"] == {"state": "off"}, status
        shot(driver, "agent_web_3_sharing")

        # A peer downloads; the page shows the transfer and the day's bytes, pushed live.
        driver.execute_script("window.sameDocument = 'still here'")
        out_path = os.path.join(folders["downloads"], "clip.bin")
        # Peers name the file in the protocol's code page; the page shows it in Korean again.
        peer = subprocess.run([args.peerget, "--port", str(share_port), "--id", "peer", "--uid", "uid-web",
                               "--path", shared.encode("cp949"), "--out", out_path],
                              capture_output=True, text=True, timeout=60)
        assert "complete" in peer.stdout, peer.stdout + peer.stderr
        with open(out_path, "rb") as f:
            assert f.read() == content, "the peer's copy differs"
        row = '#transfer-rows tr'
        wait_for(driver, "the finished transfer", lambda d: any(
            "전송완료" in r.text and "peer" in r.text and "봄날의 기억.bin" in r.text
            for r in d.find_elements(By.CSS_SELECTOR, row)))
        wait_for(driver, "the day's bytes", lambda d: text(d, "today") == "3.00 MB")
        # Nothing is sending any more: the rate now is none, whatever the last one was.
        wait_for(driver, "the rate back to nothing", lambda d: text(d, "rate") == "0 B/s")
        assert driver.execute_script("return window.sameDocument") == "still here", "the page reloaded"
        status = agent.status()
        assert status["bytes_today"] == len(content), status
        shot(driver, "agent_web_4_downloaded")

        # The metrics count the same download exactly.
        metrics = driver.execute_script(
            "return fetch('/metrics', {credentials: 'same-origin'}).then(r => r.text())")
        for line in ("talvesso_bytes_sent_today %d" % len(content), "talvesso_downloads_total 1",
                     "talvesso_reports_pending 0", "talvesso_sharing 1"):
            assert line + "\n" in metrics, (line, metrics)

        # Stopped on the page (after its question).
        driver.find_element(By.ID, "share-toggle").click()
        WebDriverWait(driver, 5).until(lambda d: d.switch_to.alert).accept()
        wait_for(driver, "sharing off", lambda d: text(d, "share-state") == "멈춤", 30)
        assert agent.status()["sharing"] is False
        # The list and the day's bytes stay for the member to read.
        assert text(driver, "today") == "3.00 MB", text(driver, "today")
        assert text(driver, "rate") == "0 B/s" and text(driver, "uptime") == "-", (text(driver, "rate"), text(driver, "uptime"))
        shot(driver, "agent_web_5_stopped")

        violations = [e for e in driver.get_log("browser") if "Content Security Policy" in e["message"]
                      or e.get("source") == "javascript"]
        assert not violations, violations
        print("agent web page: signed in by the link, added a folder, shared, showed a peer's "
              "download and stopped; screenshots: " + ", ".join(shots))
    except Exception:
        if driver:
            for element_id in ("toast", "share-state", "reach", "forward", "folder-list", "transfer-rows"):
                try:
                    print("#%s: %s" % (element_id, driver.find_element(By.ID, element_id).get_attribute("outerHTML")[:1500]))
                except Exception:
                    pass
            for entry in driver.get_log("browser"):
                print("browser:", entry["message"][:300])
        print("agent log:\n" + agent.log_text()[-6000:])
        raise
    finally:
        if driver:
            driver.quit()
        ended = agent.stop()
        if ended not in (None, 0):
            print("the agent ended with %s" % ended)
        for stand_in in (nettest, backend):
            if stand_in:
                stand_in.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
