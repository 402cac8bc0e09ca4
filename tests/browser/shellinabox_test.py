#!/usr/bin/env python3
"""The listing served to a web browser by shellinabox, driven by Chromium.

Usage: shellinabox_test.py SOURCE_DIR BINARY_DIR QORVENTA

Makes the demo installation, serves its qorventa with shellinaboxd on a
loopback port (plain HTTP, for this test only), and drives a real headless
Chromium through chromedriver's WebDriver protocol: the page's terminal
must show the first screen (the title and the copies field, holding 1),
the confirmation with its answer, the preview with the company, the keys
typed in the page must reach the program (Enter takes one copy and
confirms, s saves the PDF into an output folder, Esc leaves), the save
message must name the PDF by its full path, and the session must end with
the program. The terminal's text is read from the page's DOM, as a user
sees it.

Exits 77 (skipped, with the reason) when shellinaboxd, chromium or
chromedriver is not installed; scripts/deps installs them.
"""

import grp
import json
import os
import pathlib
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIPPED = 77
COMPANY = "Administració de Finques Nuri"
TITLE = "GESTIÓ DE FINQUES"
FIRST_COMMUNITY = "Av. de Catalunya, 187"

# How long a screen must stay the same to count as drawn.
SETTLED = 0.3

# WebDriver's codes for the keys typed.
ENTER = "\ue007"
ESCAPE = "\ue00c"

# The terminal's text as the page shows it: the visible screen of
# shellinabox's emulator (its normal or its alternate screen), one line a
# row, with the emulator's no-break spaces made plain.
READ_SCREEN = """
const shown = [...document.querySelectorAll('#console, #alt_console')]
    .filter(e => e.offsetParent !== null || getComputedStyle(e).display !== 'none');
const text = shown.map(e => e.innerText).join('\\n');
return text.replace(/\\u00a0/g, ' ');
"""


class Failure(Exception):
    pass


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port: int, process: subprocess.Popen, what: str, seconds: float = 15) -> None:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise Failure(f"{what} ended at once, status {process.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise Failure(f"{what} did not listen on port {port} within {seconds} s")


def start(args: list, log: pathlib.Path) -> subprocess.Popen:
    # A process group of its own, so that what it starts goes with it.
    with open(log, "wb") as out:
        return subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)


def stop(process: subprocess.Popen) -> None:
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class WebDriver:
    """The few WebDriver commands the test needs, over loopback HTTP."""

    def __init__(self, port: int):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method: str, path: str, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as answer:
                return json.loads(answer.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise Failure(f"WebDriver {method} {path}: {e.code} {e.read()[:500]!r}") from None

    def open_session(self, profile: pathlib.Path) -> None:
        options = {
            "binary": shutil.which("chromium"),
            # No sandbox: CI runs as root, where Chromium has none; the page
            # is the test's own, on the loopback.
            "args": ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--window-size=1100,800", f"--user-data-dir={profile}"],
        }
        value = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": options}}})
        self.session = value["sessionId"]

    def close_session(self) -> None:
        if self.session is not None:
            try:
                self.call("DELETE", f"/session/{self.session}")
            except (Failure, OSError):
                pass
            self.session = None

    def go(self, url: str) -> None:
        self.call("POST", f"/session/{self.session}/url", {"url": url})

    def script(self, source: str):
        return self.call("POST", f"/session/{self.session}/execute/sync",
                         {"script": source, "args": []})

    def type_keys(self, keys: str) -> None:
        # Each key pressed and let go, as a user types, through the
        # browser's own key events.
        actions = []
        for key in keys:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.call("POST", f"/session/{self.session}/actions",
                  {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})


def wait_for(driver: WebDriver, wanted, what: str, seconds: float = 15) -> str:
    """The screen's text once `wanted(text)` holds and the screen has
    settled (the same for SETTLED seconds: what the program sends after the
    text it was waited for, such as the cursor's placing, has arrived);
    fails naming `what`."""
    deadline = time.monotonic() + seconds
    text = ""
    last, since = None, 0.0
    while time.monotonic() < deadline:
        text = driver.script(READ_SCREEN) or ""
        now = time.monotonic()
        if text != last:
            last, since = text, now
        elif wanted(text) and now - since >= SETTLED:
            return text
        time.sleep(0.05)
    raise Failure(f"{what} did not show within {seconds} s; the page shows:\n{text}")


def run(source: pathlib.Path, binary: pathlib.Path, qorventa: str, work: pathlib.Path,
        faults: list) -> None:
    made = subprocess.run([str(source / "scripts/demo-installation"), str(binary), str(work / "demo")],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if made.returncode != 0:
        raise Failure(f"the demo installation could not be made:\n{made.stdout}")
    # The folder the office shares for its users' PDFs.
    shared = work / "llistats"
    shared.mkdir(mode=0o700)

    # The service runs the program as the test's user, in the demo's root,
    # with the three variables and a UTF-8 locale: shellinabox passes on
    # nothing else of its own environment.
    user = pwd.getpwuid(os.getuid()).pw_name
    group = grp.getgrgid(os.getgid()).gr_name
    root = work / "demo/NURI"
    service = (f"/:{user}:{group}:{root}:LANG=C.UTF-8 ZULROOT={root}/ ZULEXE={root}/BIN/ "
               f"ZULTMP={work}/demo/T3/ {qorventa}")
    page_port = free_port()
    gateway = start(["shellinaboxd", "--disable-ssl", "--localhost-only", "--no-beep",
                     f"--port={page_port}", f"--service={service}"], work / "shellinaboxd.log")
    driver_port = free_port()
    chromedriver = start([shutil.which("chromedriver"), f"--port={driver_port}"],
                         work / "chromedriver.log")
    driver = WebDriver(driver_port)
    try:
        wait_for_port(page_port, gateway, "shellinaboxd")
        wait_for_port(driver_port, chromedriver, "chromedriver")
        driver.open_session(work / "profile")
        driver.go(f"http://127.0.0.1:{page_port}/")

        # The first screen: the title row and the copies field with the 1
        # it starts with, and nothing the emulator could not take left
        # over it. A wrong field is told at the end: the keys after it are
        # worth trying all the same.
        first = wait_for(driver, lambda t: "NOMBRE DE CÒPIES" in t and TITLE in t,
                         "the first screen (title and copies field)")
        copies = next(line for line in first.splitlines() if "NOMBRE DE CÒPIES" in line)
        field = copies.split("NOMBRE DE CÒPIES:", 1)[1].replace("║", "").strip()
        if field != "1":
            faults.append(f"the copies field shows {field!r}, not 1:\n{first}")

        driver.type_keys(ENTER)  # one copy
        confirm = wait_for(driver, lambda t: "CONFIRMEU" in t, "the confirmation")
        if "◄SÍ►" not in confirm:
            faults.append(f"the confirmation does not show its answer ◄SÍ► whole:\n{confirm}")
        driver.type_keys(ENTER)  # S, the answer shown
        wait_for(driver, lambda t: FIRST_COMMUNITY in t and COMPANY in t,
                 "the preview's first page")

        # Saved into the shared folder, the message names the PDF by the
        # path the user finds it at.
        pdf = shared / "llistat.pdf"
        driver.type_keys("s")
        wait_for(driver, lambda t: "DESA COM A PDF" in t, "the PDF prompt")
        driver.type_keys(str(shared / "llistat") + ENTER)
        said = wait_for(driver, lambda t: "DESADES A" in t or "DESADA A" in t or "NO ES DESA" in t,
                        "the save message")
        flat = " ".join(said.split())
        if f"PÀGINES DESADES A {pdf}" not in flat and f"PÀGINA DESADA A {pdf}" not in flat:
            raise Failure(f"the save message does not name {pdf}:\n{said}")
        if not pdf.is_file() or pdf.read_bytes()[:5] != b"%PDF-":
            raise Failure(f"{pdf} is not a PDF")

        driver.type_keys(ENTER)  # the message goes
        wait_for(driver, lambda t: "DESAD" not in t and FIRST_COMMUNITY in t,
                 "the preview again")
        driver.type_keys(ESCAPE)  # leaves the preview, and the program ends
        wait_for(driver, lambda t: "Session closed" in t, "the end of the session")
    finally:
        driver.close_session()
        stop(chromedriver)
        stop(gateway)


def main() -> int:
    source, binary, qorventa = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
    missing = [name for name in ("shellinaboxd", "chromium", "chromedriver")
               if shutil.which(name) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (scripts/deps installs "
              "shellinabox, chromium and chromium-driver)")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="zulweb.") as name:
        work = pathlib.Path(name)
        faults = []
        try:
            run(source, binary, qorventa, work, faults)
        except Failure as e:
            faults.append(str(e))
        if faults:
            for fault in faults:
                print(f"FAILED: {fault}")
            for log in ("shellinaboxd.log", "chromedriver.log"):
                if (work / log).exists():
                    print(f"--- {log} ---\n{(work / log).read_text(errors='replace')[-3000:]}")
            return 1
    print("the listing was reached, driven and saved through shellinabox in Chromium")
    return 0


if __name__ == "__main__":
    sys.exit(main())
