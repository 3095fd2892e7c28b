"""WeChat public platform of the stand-in.

The API host's follower list, batch and single profiles, with the
platform's paging (next_openid, at most 10,000 openids a page), its batch
limit (at most 100 openids a request) and its error codes. Each official
account (by account number) has a generated follower list: openid i of an
account is the same on every run, so a test that raises the follower count
gets new followers at the end of the list, and profile i has the same
nickname, place and picture.

Access tokens are issued by the service host's GetToken command
(wxjk.py): the newest token of an account is valid, older ones are refused
with 40001, and a token can be made to expire (42001) after a number of
requests. Failures are switched on per endpoint through
/__standin/wechat; see README.md.
"""

from __future__ import annotations

import base64
import hashlib
import html
import json
import threading
import time

PAGE_SIZE = 10000          # the platform's largest follower-list page
BATCH_LIMIT = 100          # the platform's largest profile batch
MAX_DELAY_MS = 120000
SLOW_DEFAULT_MS = 5000
MODES = ("error", "broken", "empty", "othershape", "slow")
# Endpoints faults can be set on: the platform's, then the service host's
# commands (wxjk.py).
ENDPOINTS = ("user/get", "batchget", "info", "GetToken", "MyFg", "GetPcWxFs", "GetWdWxChats", "GYdWx")

ERROR_MESSAGES = {
    -1: "system error",
    40001: "invalid credential, access_token is invalid or not latest",
    40003: "invalid openid",
    40014: "invalid access_token",
    40032: "invalid openid list size, at most 100",
    41001: "access_token missing",
    42001: "access_token expired",
    45009: "reach max api daily quota limit",
    47001: "data format error",
    48001: "api unauthorized",
}

# The accounts the owner has at start: number -> (display name, WeChat
# account name, followers).
DEFAULT_ACCOUNTS = {
    "1": ("QUINDO 演示号", "gh_quindo_demo", 24),
    "2": ("售后服务号", "gh_quindo_help", 9),
}

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何林罗高"
GIVEN = ["小明", "芳芳", "娜", "秀英", "敏", "静", "丽丽", "强", "磊", "军", "洋洋", "艳", "勇", "杰", "娟"]
PLACES = [("广东", "深圳"), ("北京", "北京"), ("上海", "上海"), ("浙江", "杭州"), ("四川", "成都"),
          ("江苏", "南京"), ("湖北", "武汉"), ("福建", "厦门")]
COLOURS = ["#e57373", "#64b5f6", "#81c784", "#ffb74d", "#ba68c8", "#4db6ac", "#f06292", "#90a4ae"]


def openid_of(account: str, index: int) -> str:
    """Openid `index` of account `account`: 28 characters starting with o,
    like the platform's."""
    digest = hashlib.sha1(f"{account}:{index}".encode()).digest()
    return "o" + base64.urlsafe_b64encode(digest).decode()[:27]


def nickname_of(account: str, index: int) -> str:
    """Generated nicknames; a few hold what nicknames sometimes hold."""
    if index % 25 == 3:
        return f"\"{SURNAMES[index % len(SURNAMES)]}总\" \\ 的店"
    if index % 25 == 11:
        return "小鱼🐟" + GIVEN[index % len(GIVEN)]
    seed = sum(map(ord, account))
    return SURNAMES[(index * 7 + seed) % len(SURNAMES)] + GIVEN[(index * 3 + seed * 5) % len(GIVEN)]


class Account:
    def __init__(self, number: str, name: str, wx_name: str, followers: int):
        self.number = number
        self.name = name
        self.wx_name = wx_name
        self.followers = followers
        self.removed: set[int] = set()
        self.nicknames: dict[int, str] = {}
        self.generation = 0
        self.token = f"tok-{number}-0"
        self.expires_after: int | None = None   # requests left before 42001
        self._openids: list[str] = []
        self._index: dict[str, int] = {}
        self._listing_key = None
        self._listing: tuple[list[str], dict[str, int]] = ([], {})

    def issue_token(self) -> str:
        self.generation += 1
        self.token = f"tok-{self.number}-{self.generation}"
        self.expires_after = None
        return self.token

    def _generate(self) -> None:
        while len(self._openids) < self.followers:
            i = len(self._openids)
            openid = openid_of(self.number, i)
            self._openids.append(openid)
            self._index[openid] = i

    def listing(self) -> tuple[list[str], dict[str, int]]:
        """The follower list in order and each openid's place in it."""
        key = (self.followers, frozenset(self.removed))
        if self._listing_key != key:
            self._generate()
            listed = [o for i, o in enumerate(self._openids[:self.followers]) if i not in self.removed]
            self._listing = (listed, {o: place for place, o in enumerate(listed)})
            self._listing_key = key
        return self._listing

    def index_of(self, openid: str) -> int | None:
        """The index of a current follower's openid, or None."""
        self._generate()
        i = self._index.get(openid)
        if i is None or i >= self.followers or i in self.removed:
            return None
        return i

    def profile(self, index: int, host: str) -> dict:
        province, city = PLACES[index % len(PLACES)]
        profile = {
            "subscribe": 1,
            "openid": openid_of(self.number, index),
            "nickname": self.nicknames.get(index, nickname_of(self.number, index)),
            "sex": index % 3,
            "language": "zh_CN",
            "city": city,
            "province": province,
            "country": "中国",
            "headimgurl": f"http://{host}/wx/head.svg?n={self.number}&i={index}",
            "subscribe_time": 1500000000 + index * 37,
            "remark": "老客户" if index % 10 == 0 else "",
            "groupid": index % 3,
            "tagid_list": [],
        }
        # WeChat sends unionid only for accounts bound to an open platform.
        if index % 2 == 0:
            profile["unionid"] = "u" + profile["openid"][1:]
        if STATE.nickname_chars:
            profile["nickname"] = huge_nickname(profile["nickname"], STATE.nickname_chars)
        return profile


def huge_nickname(name: str, chars: int) -> str:
    """A nickname grown to `chars` characters, as a hostile platform might
    send (the control setting "nickname_chars")."""
    return (name + "长" * chars)[:chars]


class _State:
    def __init__(self):
        self.lock = threading.Lock()
        self.owner_user = "demo"
        self.owner_number = "1"
        self.reset()

    def reset(self):
        self.accounts = {n: Account(n, name, wx, count) for n, (name, wx, count) in DEFAULT_ACCOUNTS.items()}
        self.page_size = PAGE_SIZE
        self.duplicates = False
        # How the follower list pages: "normal"; "cycle" (no total, and the
        # list's end points back at the first page's next_openid, A->B->A);
        # "endless" (no total, every page new openids, never an end).
        self.paging = "normal"
        self.endless_served = 0
        # Profiles of openids nobody asked for, added to every batch answer.
        self.strangers = 0
        self.ascii = False
        self.omit: list[str] = []
        self.faults: list[dict] = []
        self.counts = {name: 0 for name in ENDPOINTS}
        self.last: dict[str, dict] = {}
        self.batch_sizes: list[int] = []
        # Profile batches being answered at once, and the most there were.
        self.batches_now = 0
        self.batches_at_once = 0
        self.tokens_issued = 0
        # The service host's record of unread messages: account -> list of
        # (index, text, time).
        self.activity: dict[str, list[dict]] | None = None
        self.read_marks: list[dict] = []
        self.nickname_chars = 0

    def account_by_token(self, token: str):
        for account in self.accounts.values():
            if token and token == account.token:
                return account, None
        for account in self.accounts.values():
            if token.startswith(f"tok-{account.number}-"):
                return account, 40001
        return None, (41001 if not token else 40001)

    def fault(self, endpoint: str) -> dict | None:
        """The fault that applies to this request of `endpoint`, counting it."""
        self.counts[endpoint] += 1
        number = self.counts[endpoint]
        for fault in self.faults:
            if fault["endpoint"] not in (endpoint, "any"):
                continue
            first = fault["after"] + 1
            if number < first:
                continue
            if fault["times"] and number >= first + fault["times"]:
                continue
            return fault
        return None

    def control(self) -> dict:
        return {
            "accounts": {n: {"followers": a.followers, "removed": sorted(a.removed), "token": a.token,
                             "expires_after": a.expires_after, "name": a.name, "wx_name": a.wx_name}
                         for n, a in self.accounts.items()},
            "page_size": self.page_size, "duplicates": self.duplicates, "paging": self.paging,
            "strangers": self.strangers, "ascii": self.ascii,
            "omit": self.omit, "faults": self.faults, "counts": self.counts, "last": self.last,
            "batch_sizes": self.batch_sizes, "batches_at_once": self.batches_at_once, "tokens_issued": self.tokens_issued, "read_marks": self.read_marks,
        }


STATE = _State()


def dumps(value, ascii_only: bool = False) -> bytes:
    text = json.dumps(value, ensure_ascii=ascii_only, separators=(",", ":"))
    # A lone surrogate goes out as the bytes it would have, as a broken
    # sender's would.
    return text.encode("utf-8", "surrogatepass")


def error_body(code: int) -> dict:
    return {"errcode": code, "errmsg": ERROR_MESSAGES.get(code, "error")}


def _server_error_page() -> bytes:
    return ("<html><head><title>服务器错误</title></head><body><h1>502 Bad Gateway</h1>"
            "<p>nginx</p></body></html>").encode("utf-8")


def replaces(fault: dict | None) -> bool:
    """Whether the fault answers instead of the endpoint (an error code,
    an error page, broken JSON …); a delay alone, or "slow", only waits."""
    return fault is not None and (fault.get("errcode") is not None or fault.get("mode", "slow") != "slow")


def pause(fault: dict | None) -> None:
    """The fault's delay; call it without holding the state's lock."""
    if fault is None:
        return
    delay = fault.get("delay_ms", 0)
    if fault.get("mode") == "slow" and delay <= 0:
        delay = SLOW_DEFAULT_MS
    if delay > 0:
        time.sleep(delay / 1000)


def faulty_response(host, fault: dict, sample: bytes):
    """What a replacing fault answers; `sample` is an answer of the right
    shape, which "broken" cuts in half."""
    mode = fault.get("mode")
    if fault.get("errcode") is not None:
        return host.Response(200, dumps(error_body(fault["errcode"])), "application/json; charset=utf-8")
    if mode == "error":
        return host.Response(502, _server_error_page(), "text/html; charset=utf-8")
    if mode == "broken":
        return host.Response(200, sample[:len(sample) // 2], "application/json; charset=utf-8")
    if mode == "empty":
        return host.Response(200, b"", "text/plain; charset=utf-8")
    return host.json_response({"result": "ok", "rows": []})


def check_fault(fault: dict) -> dict:
    """A fault setting as the control route takes it, checked."""
    if not isinstance(fault, dict) or fault.get("endpoint") not in (*ENDPOINTS, "any"):
        raise ValueError("endpoint")
    checked = {"endpoint": fault["endpoint"], "after": int(fault.get("after", 0)),
               "times": int(fault.get("times", 0)), "delay_ms": int(fault.get("delay_ms", 0))}
    if "errcode" in fault:
        checked["errcode"] = int(fault["errcode"])
    if "mode" in fault:
        if fault["mode"] not in MODES:
            raise ValueError("mode")
        checked["mode"] = fault["mode"]
    if checked["after"] < 0 or checked["times"] < 0 or not 0 <= checked["delay_ms"] <= MAX_DELAY_MS:
        raise ValueError("numbers")
    if "errcode" not in checked and "mode" not in checked and not checked["delay_ms"]:
        raise ValueError("nothing to do")
    return checked


def make_routes(host):
    Response = host.Response
    error_response = host.error_response

    def answer(value) -> Response:
        return Response(200, dumps(value, STATE.ascii), "application/json; charset=utf-8")

    def authorise(token: str):
        """The account of a valid token, or the error code."""
        account, code = STATE.account_by_token(token)
        if code is not None:
            return None, code
        if account.expires_after is not None:
            if account.expires_after <= 0:
                return None, 42001
            account.expires_after -= 1
        return account, None

    def request_host(req) -> str:
        return (req.headers.get("Host") if req.headers else None) or "127.0.0.1"

    def user_get(req):
        token = req.query.get("access_token", [""])[0]
        next_openid = req.query.get("next_openid", [""])[0]
        with STATE.lock:
            STATE.last["user/get"] = {"target": req.target, "access_token": token, "next_openid": next_openid,
                                      "rd": req.arg("rd"), "keys": [k for k in req.query]}
            fault = STATE.fault("user/get")
            account, code = (None, None) if replaces(fault) else authorise(token)
            if code is None and not replaces(fault):
                openids, places = account.listing()
                start = 0
                if next_openid and STATE.paging != "endless":
                    start = places.get(next_openid, -1) + 1
                    if start == 0:
                        code = 40003
                if code is None and STATE.paging == "endless":
                    page = [f"oEndless{STATE.endless_served + i:021d}" for i in range(STATE.page_size)]
                    STATE.endless_served += len(page)
                    body = {"count": len(page), "data": {"openid": page}, "next_openid": page[-1]}
                elif code is None:
                    page = openids[start:start + STATE.page_size]
                    body = {"total": len(openids), "count": len(page)}
                    if page:
                        # Duplicates: the page's first openids once more.
                        body["data"] = {"openid": page + page[:3] if STATE.duplicates else page}
                    body["next_openid"] = page[-1] if page else ""
                    if STATE.paging == "cycle":
                        del body["total"]
                        if start + STATE.page_size >= len(openids):
                            body["next_openid"] = openids[min(STATE.page_size, len(openids)) - 1]
        pause(fault)
        if replaces(fault):
            return faulty_response(host, fault, b'{"total":1,"count":1,"data":{"openid":["x"]},"next_openid":"x"}')
        if code is not None:
            return answer(error_body(code))
        return answer(body)

    def batchget(req):
        with STATE.lock:
            STATE.batches_now += 1
            STATE.batches_at_once = max(STATE.batches_at_once, STATE.batches_now)
        try:
            return answer_batch(req)
        finally:
            with STATE.lock:
                STATE.batches_now -= 1

    def answer_batch(req):
        token = req.query.get("access_token", [""])[0]
        with STATE.lock:
            STATE.last["batchget"] = {"target": req.target, "access_token": token, "rd": req.arg("rd"),
                                      "content_type": req.headers.get("Content-Type", "") if req.headers else "",
                                      "body": req.body.decode("utf-8", "replace")}
            fault = STATE.fault("batchget")
            account, code = (None, None) if replaces(fault) else authorise(token)
            entries = None
            if code is None and not replaces(fault):
                try:
                    listed = json.loads(req.body.decode("utf-8"))["user_list"]
                    entries = [entry["openid"] for entry in listed]
                except (UnicodeDecodeError, ValueError, KeyError, TypeError):
                    code = 47001
            if code is None and not replaces(fault):
                STATE.batch_sizes.append(len(entries))
                if len(entries) > BATCH_LIMIT or not entries:
                    code = 40032
                else:
                    host_name = request_host(req)
                    infos = []
                    for openid in entries:
                        index = account.index_of(openid) if isinstance(openid, str) else None
                        if index is None:
                            infos.append({"subscribe": 0, "openid": openid, "tagid_list": []})
                            continue
                        profile = account.profile(index, host_name)
                        for member in STATE.omit:
                            profile.pop(member, None)
                        infos.append(profile)
                    for i in range(STATE.strangers):
                        infos.append({"subscribe": 1, "openid": f"oStranger{i:019d}", "nickname": f"陌生人{i}",
                                      "sex": 1, "tagid_list": []})
        pause(fault)
        if replaces(fault):
            return faulty_response(host, fault, b'{"user_info_list":[{"openid":"x","nickname":"y"}]}')
        if code is not None:
            return answer(error_body(code))
        return answer({"user_info_list": infos})

    def info(req):
        token = req.query.get("access_token", [""])[0]
        openid = req.query.get("openid", [""])[0]
        with STATE.lock:
            STATE.last["info"] = {"target": req.target, "access_token": token, "openid": openid,
                                  "lang": req.query.get("lang", [""])[0], "rd": req.arg("rd")}
            fault = STATE.fault("info")
            account, code = (None, None) if replaces(fault) else authorise(token)
            if code is None and not replaces(fault):
                index = account.index_of(openid)
                if index is None:
                    code = 40003
                else:
                    profile = account.profile(index, request_host(req))
                    for member in STATE.omit:
                        profile.pop(member, None)
        pause(fault)
        if replaces(fault):
            return faulty_response(host, fault, b'{"subscribe":1,"openid":"x","nickname":"y"}')
        if code is not None:
            return answer(error_body(code))
        return answer(profile)

    def head_picture(req):
        try:
            index = int(req.arg("i", "0"))
        except ValueError:
            return error_response(400)
        number = req.arg("n", "1")
        with STATE.lock:
            account = STATE.accounts.get(number)
            name = account.nicknames.get(index, nickname_of(number, index)) if account else "?"
        letter = html.escape(next((c for c in name if c.isalnum()), "?"))
        colour = COLOURS[index % len(COLOURS)]
        svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">'
               f'<rect width="64" height="64" rx="10" fill="{colour}"/>'
               f'<text x="32" y="43" font-size="30" text-anchor="middle" fill="#fff" '
               f'font-family="Noto Sans CJK SC, sans-serif">{letter}</text></svg>')
        return Response(200, svg.encode("utf-8"), "image/svg+xml")

    def control(req):
        if req.method == "GET":
            with STATE.lock:
                return host.json_response(STATE.control())
        names = ("reset", "accounts", "page_size", "duplicates", "paging", "strangers", "ascii", "omit", "faults", "activity")
        settings = host.control_settings(req, names)
        if settings is None:
            return error_response(400)
        with STATE.lock:
            try:
                apply_settings(settings)
            except (TypeError, ValueError, KeyError):
                return error_response(400)
            return host.json_response(STATE.control())

    return user_get, batchget, info, head_picture, control


def apply_settings(settings: dict) -> None:
    """Applies control settings to STATE (lock held); raises on bad ones,
    having checked every value before changing any."""
    faults = [check_fault(f) for f in settings.get("faults", [])] if "faults" in settings else None
    page_size = int(settings.get("page_size", STATE.page_size))
    if not 1 <= page_size <= PAGE_SIZE:
        raise ValueError("page_size")
    accounts = settings.get("accounts", {})
    if not isinstance(accounts, dict):
        raise ValueError("accounts")
    omit = settings.get("omit", STATE.omit)
    if not isinstance(omit, list):
        raise ValueError("omit")
    activity = settings.get("activity")
    if activity is not None and not isinstance(activity, dict):
        raise ValueError("activity")
    nickname_chars = settings.get("nickname_chars")
    if nickname_chars is not None and not 0 <= int(nickname_chars) <= 20_000_000:
        raise ValueError("nickname_chars")
    if not 0 <= int(settings.get("strangers", 0)) <= 100:
        raise ValueError("strangers")
    paging = settings.get("paging")
    if paging is not None and paging not in ("normal", "cycle", "endless"):
        raise ValueError("paging")

    if settings.get("reset") not in (None, False, "", "0"):
        STATE.reset()
    STATE.page_size = page_size
    STATE.duplicates = bool(settings.get("duplicates", STATE.duplicates))
    if paging is not None:
        STATE.paging = paging
    STATE.strangers = int(settings.get("strangers", STATE.strangers))
    STATE.ascii = bool(settings.get("ascii", STATE.ascii))
    STATE.omit = [str(m) for m in omit]
    if nickname_chars is not None:
        STATE.nickname_chars = int(nickname_chars)
    if faults is not None:
        STATE.faults = faults
    if activity is not None:
        STATE.activity = {str(n): list(entries) for n, entries in activity.items()}
    for number, change in accounts.items():
        number = str(number)
        if change is None:
            # The service host no longer lists the account.
            STATE.accounts.pop(number, None)
            continue
        account = STATE.accounts.get(number)
        if account is None:
            account = STATE.accounts[number] = Account(number, f"公众号{number}", f"gh_{number}", 0)
        if "followers" in change:
            followers = int(change["followers"])
            if not 0 <= followers <= 2_000_000:
                raise ValueError("followers")
            account.followers = followers
        if "removed" in change:
            account.removed = {int(i) for i in change["removed"]}
        if "nicknames" in change:
            account.nicknames = {int(i): str(name) for i, name in change["nicknames"].items()}
        if "expire_after" in change:
            value = change["expire_after"]
            account.expires_after = None if value is None else int(value)
        if "token" in change:
            account.token = str(change["token"])
        if "name" in change:
            account.name = str(change["name"])


def install(host) -> None:
    user_get, batchget, info, head_picture, control = make_routes(host)
    host.add_routes({"/cgi-bin/user/get": user_get, "/cgi-bin/user/info": info, "/wx/head.svg": head_picture})
    host.add_routes({"/cgi-bin/user/info/batchget": batchget}, methods=("POST",))
    host.add_routes({"/__standin/wechat": control}, methods=("GET", "POST"))


def add_arguments(parser) -> None:
    group = parser.add_argument_group("WeChat public platform and service host commands")
    group.add_argument("--wechat-followers", type=int, default=None,
                       help="followers of account 1 (default 24)")


def configure(args) -> None:
    with STATE.lock:
        STATE.reset()
        if args.wechat_followers is not None:
            DEFAULT_ACCOUNTS["1"] = (DEFAULT_ACCOUNTS["1"][0], DEFAULT_ACCOUNTS["1"][1], args.wechat_followers)
            STATE.reset()
