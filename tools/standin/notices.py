"""Notices, problem reports and downloads of the stand-in.

/ad.jsp is login.py's notices page; here it can also be made to stall (the
page never completes) or to come without the `ad` object.

/ad1.jsp?I=ID&x=TIME is a pushed notice: the same `ad` members, with ad_id
set to ID.

/save_error.jsp is the problem-report page: a form with the fields account,
error_type, error_file, error_line, error_miaoshu and lianxi, and the
element "sumit" that posts it back here; every post is recorded.

/news.jsp?id=N is a news page with the elements NewsTitle and NewsContent.

/download/NAME answers a few bytes of text for any NAME.

/__standin/notices: GET shows {"ad_mode", "reports", "ad1_requests"};
POST {"ad_mode": "normal"|"stall"|"empty", "reset": 1} sets them.
"""

from __future__ import annotations

import html
import threading
import time

import login

AD_MODES = ("normal", "stall", "empty")
STALL_LIMIT_S = 120


class _State:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.ad_mode = "normal"
        self.reports: list[dict] = []
        self.ad1_requests: list[dict] = []

    def control(self) -> dict:
        return {"ad_mode": self.ad_mode, "reports": list(self.reports), "ad1_requests": list(self.ad1_requests)}


STATE = _State()

_REPORT_FIELDS = ("account", "error_type", "error_file", "error_line", "error_miaoshu", "lianxi")


def _report_page() -> bytes:
    inputs = "".join(f'<input type="hidden" name="{name}" id="{name}" value="">' for name in _REPORT_FIELDS)
    return ("<html><head><meta charset=\"utf-8\"><title>save_error</title></head><body>"
            "<form id=\"f\" method=\"post\" action=\"/save_error.jsp\">" + inputs +
            "<input type=\"submit\" name=\"sumit\" id=\"sumit\" value=\"提交\"></form>"
            "</body></html>").encode("utf-8")


def _news_page(number: str) -> bytes:
    title = f"本公司第{html.escape(number)}号新闻：新版本的客服工作台已经上线运行"
    content = "新闻正文：" + "工作台新增了多项功能。" * 12
    return (f"<html><head><meta charset=\"utf-8\"><title>news</title></head><body>"
            f"<h1 id=\"NewsTitle\">{title}</h1><div id=\"NewsContent\">{content}</div></body></html>").encode("utf-8")


def install(host) -> None:
    Response = host.Response
    html_type = "text/html; charset=utf-8"
    plain_ad = host.ROUTES["/ad.jsp"].handler

    def ad(req):
        with STATE.lock:
            mode = STATE.ad_mode
        if mode == "empty":
            return Response(200, b"<html><head><meta charset=\"utf-8\"></head><body>no notice</body></html>",
                            html_type)
        if mode == "stall":
            # Holds the request until the mode changes or the limit passes.
            deadline = time.monotonic() + STALL_LIMIT_S
            while time.monotonic() < deadline:
                with STATE.lock:
                    if STATE.ad_mode != "stall":
                        break
                time.sleep(0.2)
        return plain_ad(req)

    def ad1(req):
        with STATE.lock:
            STATE.ad1_requests.append({"I": req.arg("I"), "x": req.arg("x")})
        with login.STATE.lock:
            members = dict(login.STATE.ad)
        members["ad_id"] = req.arg("I")
        return Response(200, login._ad_page(members, login._origin(req)), html_type)

    def save_error(req):
        if req.method == "POST":
            form = req.form()
            with STATE.lock:
                STATE.reports.append({name: (form.get(name) or [""])[0] for name in _REPORT_FIELDS})
            return Response(200, "<html><body>ok</body></html>".encode("utf-8"), html_type)
        return Response(200, _report_page(), html_type)

    def news(req):
        return Response(200, _news_page(req.arg("id", "1")), html_type)

    def download(req):
        return Response(200, b"standin download\n", "application/octet-stream")

    def control(req):
        if req.method == "GET":
            with STATE.lock:
                return host.json_response(STATE.control())
        settings = host.control_settings(req, ("ad_mode", "reset"))
        if settings is None:
            return host.error_response(400)
        with STATE.lock:
            if settings.get("reset") not in (None, False, "", "0"):
                STATE.reset()
            mode = str(settings.get("ad_mode", STATE.ad_mode))
            if mode not in AD_MODES:
                return host.error_response(400)
            STATE.ad_mode = mode
            return host.json_response(STATE.control())

    host.add_routes({"/ad.jsp": ad, "/ad1.jsp": ad1, "/news.jsp": news})
    host.add_routes({"/save_error.jsp": save_error, "/__standin/notices": control}, methods=("GET", "POST"))
    for name in ("a.txt", "report.pdf", "x"):
        host.add_route("/download/" + name, download)
