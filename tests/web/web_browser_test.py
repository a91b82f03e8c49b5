#!/usr/bin/env python3
"""The agent's page in a real headless Chromium over the test server (a fake agent): opens the
one-time link, sees the status, adds a folder, starts sharing and watches a transfer appear in
the list pushed live, with no reload and no policy violation. A second opening of the link
signs nobody in. With --screenshots DIR it also saves the page at desktop and phone width."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def skip(why):
    print("skipped: " + why)
    sys.exit(77)


CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver") or ("/usr/bin/chromedriver" if os.path.exists("/usr/bin/chromedriver") else None)
if not CHROMIUM or not DRIVER:
    skip("chromium not installed")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("chromium not installed (python3-selenium missing)")


class Server:
    def __init__(self, binary):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.read("port"))
        self.link = self.read("link")

    def read(self, word):
        line = self.proc.stdout.readline().strip()
        if not line.startswith(word + " "):
            raise RuntimeError("test server said: %r" % line)
        return line[len(word) + 1:]

    def send(self, command, answer="ok"):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.read(answer) if answer != "ok" else self.proc.stdout.readline().strip()

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()
            self.proc.wait()


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--lang=ko-KR", "--window-size=1280,1000",
                 "--user-data-dir=" + profile):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def wait_for(driver, what, check, seconds=10):
    try:
        # A push may draw a list again between finding an element and reading it: look again.
        return WebDriverWait(driver, seconds, poll_frequency=0.1,
                             ignored_exceptions=(StaleElementReferenceException,)).until(lambda d: check(d))
    except TimeoutException:
        raise AssertionError("timed out waiting for " + what)


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def screenshot(driver, path, width, height, mobile):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 2 if mobile else 1, "mobile": mobile})
    time.sleep(0.4)
    full = driver.execute_script("return document.documentElement.scrollHeight")
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": full, "deviceScaleFactor": 2 if mobile else 1, "mobile": mobile})
    time.sleep(0.4)
    driver.save_screenshot(path)
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()

    server = Server(args.server)
    profile = tempfile.mkdtemp(prefix="talvesso-web-chromium-")
    driver = None
    try:
        driver = browser(profile)
        base = "http://127.0.0.1:%d" % server.port

        # Before signing in the page shows how to get a link, and nothing of the agent.
        driver.get(base + "/")
        wait_for(driver, "the sign-in screen", lambda d: d.find_element(By.ID, "signin-view").is_displayed())
        assert "demo" not in driver.page_source

        driver.get(server.link)
        wait_for(driver, "the page after the link", lambda d: d.current_url == base + "/")
        wait_for(driver, "the member's status", lambda d: text(d, "member") == "demo")
        assert text(driver, "points") == "12,500", text(driver, "points")
        assert text(driver, "share-state") == "멈춤"
        assert text(driver, "port") == "4100"
        reach = text(driver, "reach").split("\n")
        assert reach[0] == "정상" and reach[1].endswith("확인 · 포트 4100"), reach
        assert text(driver, "forward").split("\n") == ["UPnP로 열림", "외부 포트 4100"], text(driver, "forward")
        cookies = driver.get_cookies()
        session = [c for c in cookies if c["name"] == "talvesso_session"]
        assert session and session[0]["httpOnly"] and session[0].get("sameSite") == "Strict", cookies
        assert driver.execute_script("return document.cookie") == "", "the session cookie is visible to scripts"
        driver.execute_script("window.sameDocument = 'still here'")

        # Add a folder.
        driver.find_element(By.ID, "folder-name").send_keys("사진")
        driver.find_element(By.ID, "folder-path").send_keys("/srv/share/photos")
        driver.find_element(By.ID, "folder-adult").click()
        driver.find_element(By.CSS_SELECTOR, "#add-folder button").click()
        wait_for(driver, "the new folder in the list",
                 lambda d: d.find_elements(By.CSS_SELECTOR, '#folder-list li[data-name="사진"]'))
        wait_for(driver, "the new folder's flags and path", lambda d: "성인" in d.find_element(
            By.CSS_SELECTOR, '#folder-list li[data-name="사진"]').text and "/srv/share/photos" in d.find_element(
            By.CSS_SELECTOR, '#folder-list li[data-name="사진"]').text)
        # A refusal shows in the program's words.
        driver.find_element(By.ID, "folder-name").send_keys("사진")
        driver.find_element(By.ID, "folder-path").send_keys("/srv/other")
        driver.find_element(By.CSS_SELECTOR, "#add-folder button").click()
        wait_for(driver, "the refusal", lambda d: "같은 이름의 공유 폴더가 이미 있습니다." in text(d, "toast"))

        # Pause it (the list may be drawn again by a push at any moment: find the button afresh).
        def click_pause(d):
            try:
                d.find_element(By.CSS_SELECTOR, '#folder-list li[data-name="사진"]').find_element(
                    By.XPATH, ".//button[text()='일시정지']").click()
                return True
            except StaleElementReferenceException:
                return False
        wait_for(driver, "the pause button", click_pause)
        wait_for(driver, "the folder paused", lambda d: "paused" in d.find_element(
            By.CSS_SELECTOR, '#folder-list li[data-name="사진"]').get_attribute("class"))

        # Start sharing.
        driver.find_element(By.ID, "share-toggle").click()
        wait_for(driver, "sharing on", lambda d: text(d, "share-state") == "공유 중")
        assert text(driver, "share-toggle") == "서버중지"

        # A peer's download appears and moves on, pushed live.
        wait_for(driver, "the live stream", lambda d: "on" in d.find_element(By.ID, "live").get_attribute("class"))
        server.send("transfer 1 3 peer01 1073741824 1048576 4194304 /srv/share/movies/봄날의 기억.mkv")
        wait_for(driver, "the transfer row", lambda d: d.find_elements(By.CSS_SELECTOR, '#transfer-rows tr[data-id="1"]'))
        wait_for(driver, "the transfer's state, peer and file", lambda d: all(
            word in d.find_element(By.CSS_SELECTOR, '#transfer-rows tr[data-id="1"]').text
            for word in ("전송중", "peer01", "봄날의 기억.mkv")))
        server.send("transfer 1 10 peer01 1073741824 1073741824 0 /srv/share/movies/봄날의 기억.mkv")
        wait_for(driver, "the transfer complete", lambda d: "전송완료" in d.find_element(
            By.CSS_SELECTOR, '#transfer-rows tr[data-id="1"]').text)
        assert driver.execute_script("return window.sameDocument") == "still here", "the page reloaded"

        # Settings round trip, and a refusal.
        field = driver.find_element(By.CSS_SELECTOR, '#settings-form input[name="name"]')
        field.clear()
        field.send_keys("거실 NAS")
        driver.find_element(By.CSS_SELECTOR, "#settings-form button").click()
        wait_for(driver, "settings saved", lambda d: "설정을 저장했습니다." in text(d, "toast"))
        wait_for(driver, "the log line", lambda d: "설정을 바꿨습니다: name" in text(d, "log-lines"))
        # A switch goes as 0 or 1, and only the one that changed.
        box = driver.find_element(By.CSS_SELECTOR, '#settings-form input[name="upload-auto"]')
        assert box.is_selected(), "the automatic mode shows on"
        box.click()
        driver.find_element(By.CSS_SELECTOR, "#settings-form button").click()
        wait_for(driver, "the switch's log line",
                 lambda d: "설정을 바꿨습니다: upload-auto" in text(d, "log-lines"))
        assert text(driver, "log-lines").count("설정을 바꿨습니다: name") == 1, text(driver, "log-lines")

        # Refused requests (401 before sign-in, the 422 above) are expected; a policy violation
        # or a script error is not.
        violations = [e for e in driver.get_log("browser") if "Content Security Policy" in e["message"]
                      or e.get("source") == "javascript"]
        assert not violations, violations

        if args.screenshots:
            os.makedirs(args.screenshots, exist_ok=True)
            driver.execute_script("document.getElementById('add-folder').reset()")
            server.send("demo")
            time.sleep(0.6)
            screenshot(driver, os.path.join(args.screenshots, "web_desktop.png"), 1280, 900, False)
            screenshot(driver, os.path.join(args.screenshots, "web_phone.png"), 390, 844, True)

        # The link again: nobody is signed in by it.
        driver.delete_all_cookies()
        driver.get(server.link)
        wait_for(driver, "the used-link page", lambda d: "이미 사용되었거나 만료되었습니다" in d.page_source)
        assert not [c for c in driver.get_cookies() if c["name"] == "talvesso_session"]
        if args.screenshots:
            driver.get(base + "/")
            wait_for(driver, "the sign-in screen", lambda d: d.find_element(By.ID, "signin-view").is_displayed())
            screenshot(driver, os.path.join(args.screenshots, "web_signin.png"), 390, 700, True)
        print("web_browser: the page signed in once, showed the status, added and paused a folder, "
              "started sharing and showed a transfer pushed live")
    except Exception:
        if driver:
            # What the page showed, for the failure report.
            for element_id in ("toast", "share-state", "folder-list", "transfer-rows"):
                try:
                    print("#%s: %s" % (element_id, driver.find_element(By.ID, element_id).get_attribute("outerHTML")[:2000]))
                except Exception:
                    pass
            for entry in driver.get_log("browser"):
                print("browser:", entry["message"][:300])
        raise
    finally:
        if driver:
            driver.quit()
        server.close()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
