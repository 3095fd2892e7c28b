"""Journeys of an agent through the real client, with real input events.

    python3 journeys.py --client build/app/quindo --screengrab build/tests/journeys/quindo_screengrab \
        --standin tools/standin/standin.py --out build/journeys [--only NAME]

Each journey starts a fresh client (and stand-in) on one virtual desktop,
drives it with xdotool, checks what the agent sees (window system state and
pixels) and what the page and the stand-in received, and saves a picture of
every step into --out/NAME. Exit status: 0 passed, 1 failed, 77 no virtual
display (skipped).
"""

import argparse
import os
import shutil
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import SKIP, Camera, Client, Desktop, Skip, Standin, wait_until  # noqa: E402

STRIP = "#fff4d6"  # the login window's message strip
PASSWORD = "demo123"  # the stand-in's demo account


class Journey:
    def __init__(self, options, desktop, name):
        self.options = options
        self.desktop = desktop
        self.name = name
        self.folder = tempfile.mkdtemp(prefix="journey-")
        self.standin = Standin(options.standin, self.folder)
        self.camera = Camera(desktop, options.screengrab, os.path.join(options.out, name))
        self.client = Client(desktop, options.client, self.folder)

    def __enter__(self):
        self.standin.start()
        self.standin.post("/__standin/login", {"workbench": "/workbench.html?journey=1"})
        return self

    def __exit__(self, *exc):
        self.client.stop()
        self.standin.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def shot(self, step):
        return self.camera.shot(step)

    def signed_in(self):
        self.client.start(["--demo", self.standin.base, "--account", "demo", "--password-stdin"], PASSWORD)
        self.client.wait_output("workbench-bound", timeout=90)
        # The page draws, the sign-in notice comes and goes.
        time.sleep(4)
        return self.main_window()

    def main_window(self):
        def largest():
            shown = [(w, self.desktop.geometry(w)) for w in self.client.windows("QUINDO")]
            shown = [(w, g) for w, g in shown if g[2] >= 300 * self.desktop.scale and g[3] >= 150 * self.desktop.scale]
            return max(shown, key=lambda item: item[1][2] * item[1][3])[0] if shown else None
        return wait_until(largest, timeout=30, what="the main window")

    def tray_icon(self):
        """The client's icon in the tray host: a small window at the top right."""
        def icon():
            for w in self.client.windows():
                x, y, width, height = self.desktop.geometry(w)
                if width <= 64 * self.desktop.scale and height <= 64 * self.desktop.scale and y < 64 * self.desktop.scale \
                        and x > self.desktop.size[0] - 300 * self.desktop.scale:
                    return (x + width // 2, y + height // 2, (x, y, width, height))
            return None
        return wait_until(icon, timeout=20, what="the tray icon")

    def small_windows(self, exclude=()):
        """The client's other windows (prompt, cards, popups) and their places."""
        main = self.main_window_or_none()
        found = {}
        for w in self.client.windows():
            if w == main or w in exclude:
                continue
            g = self.desktop.geometry(w)
            if g[2] > 64 * self.desktop.scale or g[3] > 64 * self.desktop.scale:
                found[w] = g
        return found

    def main_window_or_none(self):
        try:
            return self.main_window()
        except AssertionError:
            return None

    def page_calls(self, name):
        return self.standin.page_calls(name)

    def raise_alert(self, name):
        self.standin.post("/__standin/page", {"raise": name})


# --- The journeys ---

def journey_sign_in(j):
    """Sign in with a wrong password first, retyping after each message."""
    d = j.desktop
    j.client.start(["--demo", j.standin.base])
    j.client.wait_output("window-painted", timeout=60)
    j.main_window()
    j.shot("login-window")
    d.type("demo")
    d.key("Return")  # no password yet: the strip asks for it
    time.sleep(0.8)
    picture = j.shot("no-password-strip")
    # The window system may have made the window anew: looked up each time.
    x, y, width, height = d.geometry(j.main_window())
    assert j.camera.count(picture, (x, y, width, height), STRIP) > 200 * d.scale, "the strip shows no message"
    requests_before = j.standin.get("/__standin/login")["requests"]

    # The keys go on to the password box after the message, Enter included.
    d.type("wrong")
    time.sleep(0.4)
    j.shot("wrong-password-typed")
    d.key("Return")
    wait_until(lambda: j.standin.get("/__standin/login")["requests"] > requests_before, timeout=20,
               what="the sign-in request of the wrong password")
    time.sleep(1.5)
    picture = j.shot("wrong-password-strip")
    x, y, width, height = d.geometry(j.main_window())
    assert j.camera.count(picture, (x, y, width, height), STRIP) > 200 * d.scale, "the refusal shows no message"
    assert j.client.alive()

    # Retyping after the refusal: the focus is back in the password box.
    d.type(PASSWORD)
    time.sleep(0.3)
    j.shot("right-password-typed")
    d.key("Return")
    j.client.wait_output("workbench-bound", timeout=90)
    time.sleep(3)
    j.shot("signed-in")
    login = j.standin.get("/__standin/login")
    assert login["requests"] >= requests_before + 2, login
    # The notice, and with it DcReady, waits until the page has been drawn.
    wait_until(lambda: j.page_calls("DcReady"), timeout=20, what="the page told the client is ready")


def journey_prompt_while_minimised(j):
    """Web and WeChat messages arrive while minimised; a row opens its conversation."""
    d = j.desktop
    window = j.signed_in()
    d.xdo("windowminimize", window)
    time.sleep(1)
    j.raise_alert("webRow")
    j.raise_alert("weChatRow")
    x, y, icon = j.tray_icon()
    # The tray icon flashes: its picture alternates.
    counts = set()
    for step in range(6):
        picture = j.shot("tray-flashing-%d" % step)
        counts.add(j.camera.count(picture, icon, "#ffffff", 30))
        time.sleep(0.27)
    assert len(counts) >= 2, "the tray icon does not flash: %s" % counts

    before = set(j.client.windows())
    d.move(x, y)
    prompt = wait_until(lambda: [w for w, g in j.small_windows(before).items() if g[3] >= 100 * d.scale],
                        timeout=6, what="the prompt on hover")[0]
    px, py, pwidth, pheight = d.geometry(prompt)
    j.shot("prompt-on-hover")
    # The tray is at the top right: the prompt stands by it, not in the lower corner.
    assert py < d.size[1] // 2 and px + pwidth > d.size[0] // 2, "the prompt is far from the tray: %s" % ((px, py),)
    assert abs(px + pwidth // 2 - x) < 700 * d.scale and py - y < 200 * d.scale, "the prompt is far from the pointer"
    # Newest row on top: the web row is the lower one, just above "忽略全部".
    row_y = py + pheight - 70 * d.scale
    d.move(px + pwidth // 2, row_y)
    time.sleep(0.4)
    j.shot("row-highlighted")
    d.xdo("click", 1)
    wait_until(lambda: j.page_calls("cmsg"), timeout=10, what="cmsg in the page")
    time.sleep(1.5)
    j.shot("conversation-opened")
    assert j.client.alive(), "the client died opening the conversation:\n" + j.client.output()[-2000:]
    cmsg = j.page_calls("cmsg")
    assert len(cmsg) == 1 and cmsg[0]["args"][1] == "1", cmsg
    state = d.run(["xprop", "-id", str(window), "_NET_WM_STATE"])
    assert "HIDDEN" not in state, "the main window stays minimised: " + state
    # The prompt shows no row of the opened conversation any more.
    assert prompt not in j.client.windows(), "the prompt stays up"


def journey_secondary_windows(j):
    """Each secondary window closes through its page and through its close box; each close script runs once."""
    d = j.desktop
    j.signed_in()

    def open_window(kind):
        before = set(j.client.windows())
        j.raise_alert("open" + kind)
        opened = wait_until(lambda: [w for w in j.client.windows() if w not in before
                                     and d.geometry(w)[2] > 150 * d.scale],
                            timeout=20, what=kind)[0]
        time.sleep(2.5)
        j.shot("%s-open" % kind)
        icon = d.run(["xprop", "-id", str(opened), "_NET_WM_ICON"])
        assert "not found" not in icon and "=" in icon, "%s has no icon of its own" % kind
        return opened

    def close_window(kind, opened, how):
        x, y, width, height = d.geometry(opened)
        d.click(x + width // 2, y + height - 40 * d.scale)  # into the page, as the agent does
        time.sleep(0.3)
        if how == "page":
            d.key("Escape")  # the stand-in's page closes itself on Escape, as its close button does
        else:
            d.key("alt+F4")  # the window manager's close, as the close box
        wait_until(lambda: opened not in j.client.windows(), timeout=10, what="%s to close" % kind)
        time.sleep(1.5)
        j.shot("%s-closed-by-%s" % (kind, how))
        assert j.client.alive()

    # webdiaoyong's close script runs in WbFrm, which stays open meanwhile.
    workbench_frame = open_window("WbFrm")
    for how in ("page", "close-box"):
        close_window("webdiaoyong", open_window("webdiaoyong"), how)
        marks = [c for c in j.page_calls("mark") if c["args"][0] == "webdiaoyong关闭"]
        assert len(marks) == 1, "webdiaoyong closed by %s: its close script ran %d times" % (how, len(marks))
        j.standin.post("/__standin/page", {"reset": 1})
    for kind in ("webdiaoyong3", "WbFrm"):
        for how in ("page", "close-box"):
            opened = workbench_frame if kind == "WbFrm" and how == "page" else open_window(kind)
            close_window(kind, opened, how)


def tray_menu_pick(j, ups, step):
    """Opens the tray menu and picks the entry `ups` places above its end, by keys."""
    d = j.desktop
    x, y, _ = j.tray_icon()
    d.click(x, y, 3)
    time.sleep(1)
    for _ in range(ups):
        d.key("Up")
    time.sleep(0.3)
    j.shot(step + "-chosen")
    d.key("Return")


def journey_upkeep_from_menus(j):
    """在线升级, 问题反馈 and cache clearing from the tray menu of a signed-in client."""
    d = j.desktop
    window = j.signed_in()
    popups_before = set(j.client.windows())

    # 在线升级 with a newer version at the service: the question names it.
    j.standin.post("/__standin/login", {"ad": {"last_version": "9.9.9"}})
    requests = j.standin.get("/__standin/login")["ad_requests"]
    tray_menu_pick(j, 4, "online-update")
    wait_until(lambda: j.standin.get("/__standin/login")["ad_requests"] > requests, timeout=20,
               what="the notices page at the service")
    question = wait_until(lambda: [w for w in j.client.windows() if w not in popups_before], timeout=20,
                          what="the version question")[0]
    time.sleep(0.8)
    j.shot("online-update-question")
    d.key("Escape")
    wait_until(lambda: question not in j.client.windows(), timeout=10, what="the question to close")
    assert j.client.alive()

    # 问题反馈: the form comes up over the main window, in front; the agent
    # writes a description and a contact and sends them.
    tray_menu_pick(j, 2, "feedback")
    # By its exact title: xdotool's name search does not read Chinese.
    form = wait_until(lambda: [w for w in j.client.windows() if d.title(w) == "问题反馈"], timeout=20,
                      what="the feedback form")[0]
    time.sleep(1.5)
    j.shot("feedback-form")
    fx, fy, fwidth, fheight = d.geometry(form)
    mx, my, mwidth, mheight = d.geometry(j.main_window())
    assert mx <= fx + fwidth // 2 <= mx + mwidth, "the form is not over the main window"

    def click_at(twips_x, twips_y):
        """Clicks a point of the form given in twips."""
        d.click_in(form, twips_x * d.scale // 15, twips_y * d.scale // 15)

    click_at(4400, 2100)  # the description
    time.sleep(0.3)
    d.type("journey report 42")
    click_at(3300, 3530)  # the contact
    time.sleep(0.3)
    d.type("13800000000")
    time.sleep(0.5)
    j.shot("feedback-written")
    click_at(7450, 4075)  # 立即反馈问题
    report = wait_until(lambda: j.standin.get("/__standin/notices")["reports"], timeout=30,
                        what="the report at the service")[0]
    assert report["error_miaoshu"] == "journey report 42", report
    assert report["lianxi"] == "13800000000", report
    assert report["error_type"] == "1", report
    time.sleep(1)
    j.shot("feedback-sent")
    d.key("Escape")
    wait_until(lambda: form not in j.client.windows(), timeout=10, what="the form to close")

    # Cache clearing: the question, then the countdown by the main window's corner.
    before = set(j.client.windows())
    tray_menu_pick(j, 3, "cache-clearing")
    wait_until(lambda: [w for w in j.client.windows() if w not in before], timeout=10, what="the question")
    time.sleep(0.5)
    j.shot("cache-clearing-question")
    d.key("Return")  # "开始"
    time.sleep(1.5)
    j.shot("cache-clearing-countdown")
    # The popup is 3900 x 1800 twips; a balloon (the network's, say) may have
    # come up meanwhile.
    popups = [w for w in j.client.windows() if w not in before
              and 200 * d.scale <= d.geometry(w)[2] <= 320 * d.scale
              and 100 * d.scale <= d.geometry(w)[3] <= 170 * d.scale]
    assert popups, "no countdown popup"
    popup = popups[0]
    mx, my, _, _ = d.geometry(j.main_window())
    px, py, _, _ = d.geometry(popup)
    assert abs(px - mx) < 120 * d.scale and abs(py - my) < 120 * d.scale, \
        "the countdown is not by the main window's corner: %s %s" % ((px, py), (mx, my))
    time.sleep(6)
    j.shot("cache-clearing-done")
    d.key("Return")
    assert j.client.alive()
    del window


def journey_wechat_sync_slow(j):
    """A long WeChat synchronisation: the agent sees it working, and the tray menu answers meanwhile."""
    d = j.desktop
    j.signed_in()
    # 8,000 new followers, each profile batch answered after 3 s: eighty
    # batches, sixteen at a time, about 15 s in all.
    j.standin.post("/__standin/wechat", {"accounts": {"1": {"followers": 8000}},
                                         "faults": [{"endpoint": "batchget", "delay_ms": 3000}]})
    asked = lambda: j.standin.get("/__standin/wechat")["counts"].get("batchget", 0)
    before = asked()
    j.raise_alert("wechatSync")
    wait_until(lambda: asked() > before, timeout=20, what="the first profile batch")
    time.sleep(0.8)
    x, y, _ = j.tray_icon()
    # The tray tooltip carries the progress note.
    d.move(x, y)
    time.sleep(1.5)
    j.shot("sync-tooltip")
    # The tray menu opens while the page waits for the platform.
    windows = set(j.client.windows())
    d.click(x, y, 3)
    menu = wait_until(lambda: [w for w in j.client.windows() if w not in windows], timeout=3,
                      what="the tray menu during the synchronisation")[0]
    j.shot("sync-tray-menu")
    assert asked() < before + 80, "the synchronisation ended before the menu was tried"
    d.key("Escape")
    wait_until(lambda: menu not in j.client.windows(), timeout=5, what="the menu to close")
    j.standin.post("/__standin/wechat", {"faults": []})
    wait_until(lambda: asked() >= before + 80, timeout=60, what="every profile batch")
    time.sleep(2)
    j.shot("sync-done")
    assert j.client.alive()


def journey_quit_from_tray(j):
    """Quit from the tray menu: the program ends with status 0."""
    d = j.desktop
    j.signed_in()
    x, y, _ = j.tray_icon()
    d.click(x, y, 3)
    time.sleep(1)
    j.shot("tray-menu")
    # The last item of the menu is "退出".
    d.key("Up")
    time.sleep(0.2)
    j.shot("quit-chosen")
    d.key("Return")
    wait_until(lambda: not j.client.alive(), timeout=20, what="the client to end")
    assert j.client.process.returncode == 0, "exit status %s" % j.client.process.returncode
    assert j.page_calls("exit"), "the page was not told the agent leaves"


JOURNEYS = {
    "sign-in": journey_sign_in,
    "prompt-while-minimised": journey_prompt_while_minimised,
    "secondary-windows": journey_secondary_windows,
    "upkeep-from-menus": journey_upkeep_from_menus,
    "wechat-sync-slow": journey_wechat_sync_slow,
    "quit-from-tray": journey_quit_from_tray,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--screengrab", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--only", action="append")
    parser.add_argument("--scale", type=int, default=1, help="QT_SCALE_FACTOR of the client, on a screen that much larger")
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)

    desktop = Desktop(scale=options.scale)
    if options.scale != 1:
        options.out = os.path.join(options.out, "%dx" % options.scale)
    try:
        desktop.start()
    except Skip as reason:
        print("SKIP: " + str(reason))
        return SKIP
    failed = []
    try:
        for name, journey in JOURNEYS.items():
            if options.only and name not in options.only:
                continue
            print("journey " + name, flush=True)
            started = time.monotonic()
            try:
                with Journey(options, desktop, name) as j:
                    try:
                        journey(j)
                    except BaseException:
                        j.shot("failure")
                        print(j.client.output()[-3000:] if j.client.out else "")
                        raise
                print("  passed (%.0f s)" % (time.monotonic() - started), flush=True)
            except Exception:
                failed.append(name)
                traceback.print_exc()
                print("  FAILED", flush=True)
    finally:
        desktop.stop()
    print("pictures in " + options.out)
    if failed:
        print("failed: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
