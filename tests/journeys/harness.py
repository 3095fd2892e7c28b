"""A virtual desktop, the stand-in service and the real client, driven with
real input events the way an agent drives them.

The desktop is Xvfb with a window manager (openbox) and a tray host
(trayer) at the top right. Input goes through xdotool into the X server,
so the client sees the same events as from a keyboard and a mouse. What the
agent sees is read from the screen (pictures saved per step, pixels) and
from the window system (titles, places, focus); what the page and the
stand-in received is read from the stand-in.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.request

SKIP = 77  # CTest's skip code: no virtual display here


class Skip(Exception):
    pass


def wait_until(check, timeout=10.0, step=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


class Desktop:
    """Xvfb, openbox and trayer on a free display."""

    def __init__(self, size=(1280, 800), scale=1):
        self.size = (size[0] * scale, size[1] * scale)
        self.scale = scale
        self.processes = []
        self.display = None

    def start(self):
        for tool in ("Xvfb", "openbox", "trayer", "xdotool"):
            if not shutil.which(tool):
                raise Skip(tool + " is not installed (scripts/setup-debian.sh installs it)")
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % self.size, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            self.stop()
            raise Skip("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        env = self.env()
        home = tempfile.mkdtemp(prefix="journey-wm-")
        self.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=dict(env, HOME=home),
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        try:
            wait_until(lambda: self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).find("window id") >= 0,
                       timeout=30, what="the window manager")
        except AssertionError:
            self.stop()
            raise
        self.processes.append(subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", str(24 * self.scale),
             "--transparent", "false", "--tint", "0x303030", "--SetDockType", "true"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def run(self, args, check=False):
        done = subprocess.run(args, env=self.env(), capture_output=True, text=True, timeout=20)
        if check and done.returncode != 0:
            raise AssertionError("%s failed: %s" % (" ".join(args), done.stderr))
        return done.stdout

    def xdo(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args]).strip()

    def windows(self, name=None, pid=None, visible=True):
        args = ["search"]
        if visible:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--pid", pid]
        args += ["--name", name if name is not None else "."]
        return [int(w) for w in self.xdo(*args).split()]

    def title(self, window):
        return self.xdo("getwindowname", window)

    def geometry(self, window):
        text = self.xdo("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def active(self):
        text = self.xdo("getactivewindow")
        return int(text) if text.isdigit() else None

    # Without --sync: it waits for ever when the pointer is there already.
    def click(self, x, y, button=1):
        self.xdo("mousemove", x, y)
        time.sleep(0.1)
        self.xdo("click", button)

    def click_in(self, window, x, y, button=1):
        """Clicks at a point of the window's own area, whatever its frame."""
        self.xdo("mousemove", "--window", window, x, y)
        time.sleep(0.1)
        self.xdo("click", button)

    def move(self, x, y):
        self.xdo("mousemove", x, y)
        time.sleep(0.1)

    def key(self, *keys):
        self.xdo("key", "--delay", 60, *keys)

    def type(self, text):
        self.xdo("type", "--delay", 60, text)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []


class Standin:
    """tools/standin on a free loopback port."""

    def __init__(self, script, folder):
        self.script = script
        self.folder = folder
        self.process = None
        self.base = None

    def start(self):
        out = open(os.path.join(self.folder, "standin.out"), "w+")
        self.process = subprocess.Popen(["python3", self.script, "--port", "0", "--quiet"], stdout=out,
                                        stderr=subprocess.STDOUT)

        def port():
            out.seek(0)
            found = re.search(r"127\.0\.0\.1:(\d+)", out.read())
            return found and found.group(1)
        self.base = "http://127.0.0.1:" + wait_until(port, what="the stand-in")

    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, method=method, data=data,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            text = answer.read().decode("utf-8")
        return json.loads(text) if text.startswith(("{", "[")) else text

    def get(self, path):
        return self.request("GET", path)

    def post(self, path, body):
        return self.request("POST", path, body)

    def page_calls(self, name=None):
        calls = self.get("/__standin/page")["calls"]
        return [c for c in calls if name is None or c["name"] == name]

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)


class Client:
    """The real client, build/app/quindo, in a folder of its own."""

    def __init__(self, desktop, program, folder, extra_env=None):
        self.desktop = desktop
        self.program = program
        self.folder = folder
        self.extra_env = extra_env or {}
        self.process = None
        self.out = None

    def start(self, args, password=None):
        env = self.desktop.env()
        env.update({"QT_QPA_PLATFORM": "xcb", "QTWEBENGINE_DISABLE_SANDBOX": "1",
                    "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --no-sandbox --disable-background-networking",
                    "LANG": "zh_CN.UTF-8", "LC_ALL": "C.UTF-8",
                    "QT_SCALE_FACTOR": str(self.desktop.scale)})
        env.update(self.extra_env)
        self.out = open(os.path.join(self.folder, "client.out"), "w+")
        self.process = subprocess.Popen(
            [self.program, "--install-dir", self.folder, "--db-dir", self.folder, "--report-start"] + args,
            env=env, stdin=subprocess.PIPE, stdout=self.out, stderr=subprocess.STDOUT)
        if password is not None:
            self.process.stdin.write((password + "\n").encode())
            self.process.stdin.flush()
        self.process.stdin.close()

    def output(self):
        self.out.seek(0)
        return self.out.read()

    def wait_output(self, text, timeout=60):
        wait_until(lambda: text in self.output() or self.process.poll() is not None, timeout=timeout, what=text)
        if text not in self.output():
            raise AssertionError("the client ended (%s) before %r:\n%s" % (self.process.poll(), text, self.output()))

    def alive(self):
        return self.process.poll() is None

    def windows(self, name=None):
        return self.desktop.windows(name=name, pid=self.process.pid)

    def window(self, name, timeout=20):
        return wait_until(lambda: (self.windows(name) or [None])[0], timeout=timeout, what="window " + name)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# --- Pictures ---

class Camera:
    """Saves the whole screen per step (quindo_screengrab) and counts colours in it."""

    def __init__(self, desktop, program, folder):
        self.desktop = desktop
        self.program = program
        self.folder = folder
        self.serial = 0
        os.makedirs(folder, exist_ok=True)

    def shot(self, name):
        self.serial += 1
        path = os.path.join(self.folder, "%02d-%s.png" % (self.serial, name))
        self.desktop.run([self.program, path], check=True)
        return path

    def count(self, picture, rect, colour, tolerance=24):
        """Pixels of `colour` ("#rrggbb") within `rect` (x, y, width, height) of a saved picture."""
        out = self.desktop.run([self.program, "--count", picture] + [str(v) for v in rect]
                               + [colour, str(tolerance)], check=True)
        return int(out.strip())
