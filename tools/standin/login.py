"""Login host of the stand-in: the sign-in request, the check page and the
notices page.

/microsoft-lo.jsp takes zh (account), gh (job number), password, client=vb
and m (1 simple mode, 2 workbench mode). The password comes encoded: each
character's code-page code XOR the password key, as upper-case hex, "00" in
front of results of other than four digits. The answer is the object the
client reads by position, keys in this order:

    {"url":"<check page>","uname":"...","adtitle":"...","adtxt":"...","adurl":"...","islogin":"1"}

islogin 1 signs in (url is the check page), 2 is a wrong account or
password, 0 a trouble of the service.

/check.jsp?t=TOKEN&banbenhao=VERSION is the check page: hidden inputs
"islogin" (1 go on, 0 account blocked, 2 signed in elsewhere, empty not yet)
and "url" (the workbench address, /workbench.html of this stand-in).

/ad.jsp defines the script object `ad` that the client reads around the
sign-in (version, notice and its delay).

Tests force answer codes, pages and delays through /__standin/login (see
README.md).
"""

from __future__ import annotations

import argparse
import html
import json
import re
import secrets
import threading
import time
import urllib.parse

import fkinfo

DEFAULT_PASSWORD_KEY = 0xA7
MAX_DELAY_MS = 120000
PAGES = ("answer", "notfound", "error", "empty", "filemissing")
CHECKS = ("auto", "0", "1", "2", "pending")
AD_MEMBERS = ("last_version", "upgrade_url", "Delay", "anniu_leixing", "ad_id", "ad_title", "ad_url",
              "content", "more_url")


def encode_password(text: str, key: int = DEFAULT_PASSWORD_KEY, code_page: str = fkinfo.DEFAULT_CODE_PAGE) -> str:
    """The client's ly_jiami, for tests."""
    return fkinfo.encode_query_value(text, key, code_page)


def decode_password(hex_text: str, key: int = DEFAULT_PASSWORD_KEY,
                    code_page: str = fkinfo.DEFAULT_CODE_PAGE) -> str | None:
    """The inverse for four-digit groups; None for anything else."""
    return fkinfo.decode_query_value(hex_text, key, code_page)


# ---------------------------------------------------------------------------
# State


class _State:
    def __init__(self):
        self.lock = threading.Lock()
        self.key = DEFAULT_PASSWORD_KEY
        self.code_page = fkinfo.DEFAULT_CODE_PAGE
        self.account = "demo"
        self.password = "demo123"
        self.job = ""           # empty: any job number
        self.name = "演示客服"
        self.reset()

    def reset(self):
        self.result = "auto"
        self.page = "answer"
        self.delay_ms = 0
        self.check = "auto"
        self.check_delay_ms = 0
        self.workbench = "/workbench.html"
        self.notice_title = "系统通知"
        self.notice_text = "本地服务运行中，欢迎使用。"
        self.ad = {
            "last_version": "0.1.0",
            "upgrade_url": "",
            "Delay": "3000",
            "anniu_leixing": "0",
            "ad_id": "1",
            "ad_title": "欢迎使用QUINDO",
            "ad_url": "/workbench.html",
            "content": "这是本地服务的通知内容。",
            "more_url": "/workbench.html",
        }
        self.tokens: dict[str, str] = {}
        self.requests = 0
        self.last = None
        self.checks = 0
        self.last_check = None
        self.ad_requests = 0

    def control(self) -> dict:
        return {"result": self.result, "page": self.page, "delay_ms": self.delay_ms, "check": self.check,
                "check_delay_ms": self.check_delay_ms, "workbench": self.workbench,
                "notice_title": self.notice_title, "notice_text": self.notice_text, "ad": dict(self.ad),
                "requests": self.requests, "last": self.last, "checks": self.checks,
                "last_check": self.last_check, "ad_requests": self.ad_requests}


STATE = _State()


# ---------------------------------------------------------------------------
# Pages


_HOST = re.compile(r"^[A-Za-z0-9.\-]+(:\d{1,5})?$|^\[[0-9A-Fa-f:.]+\](:\d{1,5})?$")


def _origin(req) -> str:
    """This stand-in as the client reached it, from the Host header."""
    host = req.headers.get("Host", "") if req.headers else ""
    return "http://" + (host if _HOST.match(host) else "127.0.0.1")


def _answer_page(fields: dict) -> bytes:
    # The text is escaped as any text in a page; the client takes "amp;"
    # out of the check page's address again.
    body = json.dumps(fields, ensure_ascii=False, separators=(",", ":"))
    return f"<html><head><meta charset=\"utf-8\"></head><body>{html.escape(body, quote=False)}</body></html>" \
        .encode("utf-8")


def _check_page(islogin: str, workbench: str) -> bytes:
    return (f"<html><head><meta charset=\"utf-8\"><title>check</title></head><body>"
            f"<input type=\"hidden\" id=\"islogin\" name=\"islogin\" value=\"{html.escape(islogin)}\">"
            f"<input type=\"hidden\" id=\"url\" name=\"url\" value=\"{html.escape(workbench)}\">"
            f"</body></html>").encode("utf-8")


def _script_text(value: str) -> str:
    # A JSON string is a script string; "</" must not end the script element.
    return json.dumps(value, ensure_ascii=False).replace("</", "<\\/")


def _ad_page(members: dict, origin: str) -> bytes:
    def value(name):
        text = str(members.get(name, ""))
        return origin + text if name in ("ad_url", "more_url") and text.startswith("/") else text
    lines = ",\n".join(f"  {name}: {_script_text(value(name))}" for name in AD_MEMBERS if name in members)
    return (f"<html><head><meta charset=\"utf-8\"><title>ad</title></head><body>"
            f"<script>\nvar ad = {{\n{lines}\n}};\n</script></body></html>").encode("utf-8")


def _missing_file_page() -> bytes:
    return ("<html><head><meta charset=\"utf-8\"><title>无法找到资源</title></head>"
            "<body><p>系统找不到指定的文件。</p></body></html>").encode("utf-8")


# ---------------------------------------------------------------------------
# Routes


def make_routes(host):
    Response = host.Response
    json_response = host.json_response
    error_response = host.error_response
    html_type = "text/html; charset=utf-8"

    def signin(req):
        account = req.arg("zh")
        job = req.arg("gh")
        with STATE.lock:
            password = decode_password(req.arg("password"), STATE.key, STATE.code_page)
            matches = (account == STATE.account and password == STATE.password
                       and (not STATE.job or job == STATE.job))
            STATE.requests += 1
            STATE.last = {"keys": [k for k, _ in urllib.parse.parse_qsl(req.target.partition("?")[2],
                                                                          keep_blank_values=True)],
                          "zh": account, "gh": job, "password_ok": matches, "client": req.arg("client"),
                          "m": req.arg("m")}
            result, page, delay_ms = STATE.result, STATE.page, STATE.delay_ms
            name, title, text = STATE.name, STATE.notice_title, STATE.notice_text
            token = ""
            code = ("1" if matches else "2") if result == "auto" else result
            if code.startswith("1"):
                token = secrets.token_hex(8)
                STATE.tokens[token] = account

        if delay_ms > 0:
            time.sleep(delay_ms / 1000)
        if page == "notfound":
            return error_response(404)
        if page == "error":
            return Response(500, "<html><body><h1>500 - 服务器内部错误</h1></body></html>".encode("utf-8"), html_type)
        if page == "empty":
            return Response(200, b"", html_type)
        if page == "filemissing":
            return Response(200, _missing_file_page(), html_type)

        query = urllib.parse.urlencode({"t": token, "zh": account}) if token else ""
        check = f"{_origin(req)}/check.jsp?{query}" if token else ""
        fields = {"url": check, "uname": name if token else "", "adtitle": title, "adtxt": text,
                  "adurl": f"{_origin(req)}/workbench.html", "islogin": code}
        return Response(200, _answer_page(fields), html_type)

    def check(req):
        token = req.arg("t")
        with STATE.lock:
            STATE.checks += 1
            STATE.last_check = {"t": token, "banbenhao": req.arg("banbenhao")}
            account = STATE.tokens.get(token)
            forced, delay_ms, workbench = STATE.check, STATE.check_delay_ms, STATE.workbench
        if delay_ms > 0:
            time.sleep(delay_ms / 1000)
        if forced == "auto":
            islogin = "1" if account is not None else ""
        else:
            islogin = "" if forced == "pending" else forced
        address = ""
        if islogin == "1":
            base = workbench if re.match(r"^https?://", workbench) else _origin(req) + workbench
            separator = "&" if "?" in base else "?"
            address = base + separator + urllib.parse.urlencode({"uid": account or "", "sid": token})
        return Response(200, _check_page(islogin, address), html_type)

    def ad(req):
        with STATE.lock:
            STATE.ad_requests += 1
            members = dict(STATE.ad)
        return Response(200, _ad_page(members, _origin(req)), html_type)

    def control(req):
        if req.method == "GET":
            with STATE.lock:
                return json_response(STATE.control())
        settings = host.control_settings(req, ("result", "page", "delay_ms", "check", "check_delay_ms", "workbench", "notice_title",
                                          "notice_text", "reset"))
        if settings is None:
            return error_response(400)
        with STATE.lock:
            if settings.get("reset") not in (None, False, "", "0"):
                STATE.reset()
            try:
                result = str(settings.get("result", STATE.result))
                page = str(settings.get("page", STATE.page))
                check = str(settings.get("check", STATE.check))
                delay_ms = int(settings.get("delay_ms", STATE.delay_ms))
                check_delay_ms = int(settings.get("check_delay_ms", STATE.check_delay_ms))
                workbench = str(settings.get("workbench", STATE.workbench))
                ad = settings.get("ad", {})
            except (TypeError, ValueError):
                return error_response(400)
            if not (result == "auto" or re.fullmatch(r"\d{0,3}", result)) or page not in PAGES \
                    or check not in CHECKS or not 0 <= delay_ms <= MAX_DELAY_MS \
                    or not 0 <= check_delay_ms <= MAX_DELAY_MS \
                    or not re.match(r"^(/|https?://)", workbench) \
                    or not isinstance(ad, dict) or not set(ad) <= set(AD_MEMBERS):
                return error_response(400)
            STATE.result, STATE.page, STATE.check = result, page, check
            STATE.delay_ms, STATE.check_delay_ms, STATE.workbench = delay_ms, check_delay_ms, workbench
            STATE.notice_title = str(settings.get("notice_title", STATE.notice_title))
            STATE.notice_text = str(settings.get("notice_text", STATE.notice_text))
            STATE.ad.update({name: str(value) for name, value in ad.items()})
            return json_response(STATE.control())

    return signin, check, ad, control


# ---------------------------------------------------------------------------
# Registration and options


def install(host) -> None:
    """Registers the routes into the stand-in module `host`."""
    signin, check, ad, control = make_routes(host)
    host.add_routes({"/microsoft-lo.jsp": signin, "/check.jsp": check, "/ad.jsp": ad})
    host.add_routes({"/__standin/login": control}, methods=("GET", "POST"))


def _password_key(text: str) -> int:
    value = int(text, 0)
    if not 128 <= value <= 255:
        raise argparse.ArgumentTypeError(f"not a key from 128 to 255: {text}")
    return value


def add_arguments(parser: argparse.ArgumentParser) -> None:
    group = parser.add_argument_group("login host (/microsoft-lo.jsp, /check.jsp, /ad.jsp)")
    group.add_argument("--login-account", default="demo", help="account that signs in (default demo)")
    group.add_argument("--login-password", default="demo123", help="its password (default demo123)")
    group.add_argument("--login-job", default="", help="job number required (default: any)")
    group.add_argument("--login-name", default="演示客服", help="display name in the answer (default 演示客服)")
    group.add_argument("--login-key", type=_password_key, default=DEFAULT_PASSWORD_KEY,
                       help="XOR key of the password encoding, 128 to 255 (default 0xA7, the client's default)")


def configure(args: argparse.Namespace) -> None:
    with STATE.lock:
        STATE.account = args.login_account
        STATE.password = args.login_password
        STATE.job = args.login_job
        STATE.name = args.login_name
        STATE.key = args.login_key
        STATE.code_page = getattr(args, "code_page", fkinfo.DEFAULT_CODE_PAGE)
        STATE.reset()
