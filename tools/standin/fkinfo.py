"""Account service host of the stand-in, and WeChat's media upload.

/FkInfo.ashx answers the command GetTalkerInfo: the query values a (owner
user ID), b (owner number) and c (command) come in the query-value
encoding (each character's code-page code XOR the shared key, as hex); d
is the comma-separated account list and rd a cache-busting value. The
answer is a JSON object with the lists TalkerList, Chatslist, datalist and
Tellist of a generated data set, or empty lists for an owner the stand-in
does not know.

/cgi-bin/media/upload takes a multipart picture upload the way WeChat's
media store does: the token "expired" is refused with errcode 40001.

Tests switch the behaviour at run time through /__standin/fkinfo and read
what arrived through it and /__standin/media (see README.md).
"""

from __future__ import annotations

import argparse
import base64
import codecs
import datetime
import hashlib
import json
import random
import re
import threading
import time

DEFAULT_QUERY_KEY = 0x00B7
DEFAULT_CODE_PAGE = "gbk"

# (visitors, talkers, chat records, calls)
SIZES = {
    "small": (20, 20, 20, 5),
    "large": (10000, 10000, 10000, 1000),
}
MODES = ("normal", "error", "broken", "empty", "othershape", "slow")
CHARSETS = ("utf-8", "gbk")
SLOW_DEFAULT_MS = 5000
MAX_DELAY_MS = 120000


# ---------------------------------------------------------------------------
# Query-value encoding


def encode_query_value(text: str, key: int = DEFAULT_QUERY_KEY, code_page: str = DEFAULT_CODE_PAGE) -> str:
    """The client's encoding, for tests: code XOR key as upper-case hex,
    "00" in front of results shorter than four digits."""
    out = []
    for ch in text:
        raw = ch.encode(code_page, errors="replace")
        code = raw[0] if len(raw) == 1 else (raw[0] << 8 | raw[1])
        digits = format((code ^ key) & 0xFFFF, "X")
        out.append(digits if len(digits) == 4 else "00" + digits)
    return "".join(out)


def decode_query_value(hex_text: str, key: int = DEFAULT_QUERY_KEY,
                       code_page: str = DEFAULT_CODE_PAGE) -> str | None:
    """The inverse for four-digit groups; None for anything else."""
    if len(hex_text) % 4 or not re.fullmatch(r"[0-9A-Fa-f]*", hex_text):
        return None
    raw = bytearray()
    for i in range(0, len(hex_text), 4):
        code = int(hex_text[i:i + 4], 16) ^ key
        if code > 0xFF:
            raw.append(code >> 8)
        raw.append(code & 0xFF)
    try:
        return bytes(raw).decode(code_page)
    except UnicodeDecodeError:
        return None


# ---------------------------------------------------------------------------
# Generated data set

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何林罗高"
GIVEN = ["伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军", "洋", "艳", "勇", "杰", "娟", "涛", "明", "超", "秀兰", "霞"]
AREAS = ["广东省深圳市", "北京市", "上海市", "浙江省杭州市", "四川省成都市", "江苏省南京市",
         "湖北省武汉市", "山东省青岛市", "福建省厦门市", "陕西省西安市", "重庆市", "辽宁省大连市"]
DEVICES = ["1|Windows 10|Chrome 120", "1|Windows 7|IE 11", "2|iPhone|Safari", "3|Android|微信内置浏览器",
           "2|iPad|Safari", "1|macOS|Firefox 121"]
KEYWORDS = ["手机壳", "蓝牙耳机 降噪", "充电宝 20000毫安", "\"防水\" 手表", "笔记本电脑 维修",
            "C:\\驱动\\下载", "空气净化器", "儿童 安全座椅", "", "退货 流程"]
PAGES = ["https://shop.example.cn/", "https://shop.example.cn/goods/1024.html",
         "https://shop.example.cn/goods/2048.html?from=\"ad\"", "https://shop.example.cn/help/returns.html",
         "https://m.shop.example.cn/cart", "https://shop.example.cn/search?q=a\\b"]
REFERRERS = ["直接访问", "https://search.example.cn/s?wd=%E6%89%8B%E6%9C%BA%E5%A3%B3",
             "https://news.example.cn/article/77", "微信公众号菜单", "https://bbs.example.cn/thread-1.html"]
STATES = ["对话中", "对话中", "未对话", "已结束"]
AGENTS = ["1001", "1002", "1003"]
GREETINGS = ["你好，请问这款还有货吗？", "我想退货，怎么操作？", "发票可以开公司抬头吗？",
             "快递到哪了？单号是\"SF1234567890\"", "路径 C:\\Users\\kh\\订单.xlsx 打不开",
             "在吗\n在吗？？"]
REPLIES = ["您好，有货的，今天下单明天发。", "您好，请在订单页点击\"申请售后\"。", "可以的，请提供税号。",
           "正在为您查询，请稍等。", "请把文件重新发送一下。"]


def _time_text(moment: datetime.datetime) -> str:
    return moment.strftime("%Y-%m-%d %H:%M:%S")


def _name(rng: random.Random, i: int) -> str:
    name = rng.choice(SURNAMES) + rng.choice(GIVEN)
    # Every ninth name has a quote in it, as nicknames sometimes do.
    return name + "\"VIP\"" if i % 9 == 4 else name


def generate(size: str, now: datetime.datetime | None = None) -> dict:
    """The four lists, consistent with one another: talker i and chat
    record i belong to visitor i (c = the visitor's d), the visitor's r and
    s are the talker's b and a."""
    visitors_n, talkers_n, chats_n, calls_n = SIZES[size]
    rng = random.Random(f"fkinfo-{size}")
    now = now or datetime.datetime.now().replace(microsecond=0)

    visitors = []
    arrivals = []
    for i in range(visitors_n):
        arrival = now - datetime.timedelta(seconds=rng.randint(60, 6 * 3600))
        activity = min(now, arrival + datetime.timedelta(seconds=rng.randint(0, 3600)))
        arrivals.append(arrival)
        state = rng.choice(STATES)
        agent = rng.choice(AGENTS)
        visitors.append({
            "a": str(100000 + i),
            "b": f"113.{88 + i % 40}.{(i * 7) % 256}.{(i * 13) % 254 + 1}",
            "c": agent,
            "d": str(5000000 + i),
            "e": rng.choice(DEVICES),
            "f": rng.choice(AREAS),
            "g": rng.choice(PAGES),
            "h": rng.choice(KEYWORDS),
            "j": state,
            "k": "备注：第一行\n第二行" if i % 11 == 3 else str(i % 3),
            "o": agent if state == "对话中" else "",
            "p": _time_text(activity),
            "q": _time_text(arrival),
            "r": str(900000 + i) if i < talkers_n else "0",
            "s": str(700000 + i) if i < talkers_n else "0",
            "t": rng.choice(REFERRERS),
        })

    def visitor_number(i: int) -> str:
        # Beyond the visitors, numbers of visitors the service no longer lists.
        return visitors[i]["d"] if i < visitors_n else str(5000000 + i)

    def arrival_of(i: int) -> datetime.datetime:
        return arrivals[i] if i < visitors_n else now - datetime.timedelta(hours=8)

    talkers = []
    for i in range(talkers_n):
        talkers.append({
            "a": str(700000 + i),
            "b": str(900000 + i),
            "c": visitor_number(i),
            "d": str(i % 2),
            "e": str(rng.randint(0, 5)),
            "f": _name(rng, i),
            "g": _time_text(arrival_of(i)),
        })

    chats = []
    for i in range(chats_n):
        start = arrival_of(i) + datetime.timedelta(seconds=30)
        text = (f"{_time_text(start)} 访客：{rng.choice(GREETINGS)}\n"
                f"{_time_text(start + datetime.timedelta(seconds=20))} 客服：{rng.choice(REPLIES)}")
        chats.append({
            "a": str(600000 + i),
            "b": "1",
            "c": visitor_number(i),
            "d": rng.choice(AGENTS),
            "e": _name(rng, i),
            "f": "web",
            "g": text,
            "h": _time_text(start),
        })

    calls = []
    for i in range(calls_n):
        calls.append({
            "a": str(800000 + i),
            "b": f"1{rng.choice('3589')}{rng.randint(0, 999999999):09d}",
            "c": str(rng.randint(0, 900)),
            "d": str(rng.randint(0, 1)),
            "e": _time_text(now - datetime.timedelta(minutes=rng.randint(1, 3000))),
        })

    return {"TalkerList": talkers, "Chatslist": chats, "datalist": visitors, "Tellist": calls}


EMPTY_LISTS = {"TalkerList": [], "Chatslist": [], "datalist": [], "Tellist": []}


# ---------------------------------------------------------------------------
# State


class _State:
    def __init__(self):
        self.lock = threading.Lock()
        self.query_key = DEFAULT_QUERY_KEY
        self.code_page = DEFAULT_CODE_PAGE
        self.default_user = "demo"
        self.default_number = "1"
        self.default_size = "small"
        self.reset()
        self._cache: dict[tuple[str, str], bytes] = {}
        self._cache_lock = threading.Lock()

    def reset(self):
        self.mode = "normal"
        self.delay_ms = 0
        self.size = self.default_size
        self.user = self.default_user
        self.number = self.default_number
        self.charset = "utf-8"
        self.requests = 0
        self.last = None
        self.uploads = 0
        self.last_upload = None

    def control(self) -> dict:
        return {"mode": self.mode, "delay_ms": self.delay_ms, "size": self.size, "user": self.user,
                "number": self.number, "charset": self.charset, "requests": self.requests, "last": self.last}

    def body(self, size: str, charset: str) -> bytes:
        with self._cache_lock:
            key = (size, charset)
            if key not in self._cache:
                text = json.dumps(generate(size), ensure_ascii=False, separators=(",", ":"))
                self._cache[key] = text.encode(charset)
            return self._cache[key]


STATE = _State()


# ---------------------------------------------------------------------------
# Routes


def _server_error_page() -> bytes:
    return ("<html><head><title>服务器错误</title></head><body><h1>500 - 服务器内部错误</h1>"
            "<p>处理请求时出错。</p></body></html>").encode("utf-8")


def make_routes(host):
    """The handlers, built on the stand-in's Request/Response helpers."""
    Response = host.Response
    json_response = host.json_response
    error_response = host.error_response

    def fk_info(req):
        decoded = {name: decode_query_value(req.arg(name), STATE.query_key, STATE.code_page)
                   for name in ("a", "b", "c")}
        with STATE.lock:
            STATE.requests += 1
            STATE.last = {"method": req.method, "target": req.target, "a": decoded["a"], "b": decoded["b"],
                          "c": decoded["c"], "d": req.arg("d"), "rd": req.arg("rd")}
            mode, delay_ms, size = STATE.mode, STATE.delay_ms, STATE.size
            charset, user, number = STATE.charset, STATE.user, STATE.number

        if mode == "slow" and delay_ms <= 0:
            delay_ms = SLOW_DEFAULT_MS
        if delay_ms > 0:
            time.sleep(delay_ms / 1000)

        if mode == "error":
            return Response(500, _server_error_page(), "text/html; charset=utf-8")
        if mode == "empty":
            return Response(200, b"", "text/plain; charset=utf-8")
        if mode == "othershape":
            return json_response({"result": "0", "msg": "ok", "rows": []})

        if None in decoded.values():
            return error_response(400)
        if decoded["c"] != "GetTalkerInfo":
            return error_response(400)
        content_type = f"application/json; charset={charset}"
        if decoded["a"] != user or decoded["b"] != number:
            body = json.dumps(EMPTY_LISTS, separators=(",", ":")).encode(charset)
        else:
            body = STATE.body(size, charset)
        if mode == "broken":
            body = body[:len(body) // 2]
        return Response(200, body, content_type)

    def control(req):
        if req.method == "GET":
            with STATE.lock:
                return json_response(STATE.control())
        settings = host.control_settings(req, ("mode", "delay_ms", "size", "user", "number", "charset", "reset"))
        if settings is None:
            return error_response(400)
        with STATE.lock:
            if settings.get("reset") not in (None, False, "", "0"):
                STATE.reset()
            try:
                mode = settings.get("mode", STATE.mode)
                size = settings.get("size", STATE.size)
                charset = str(settings.get("charset", STATE.charset)).lower()
                delay_ms = int(settings.get("delay_ms", STATE.delay_ms))
            except (TypeError, ValueError):
                return error_response(400)
            if mode not in MODES or size not in SIZES or charset not in CHARSETS \
                    or not 0 <= delay_ms <= MAX_DELAY_MS:
                return error_response(400)
            STATE.mode, STATE.size, STATE.charset, STATE.delay_ms = mode, size, charset, delay_ms
            STATE.user = str(settings.get("user", STATE.user))
            STATE.number = str(settings.get("number", STATE.number))
            return json_response(STATE.control())

    def media_upload(req):
        token = req.query.get("access_token", [""])[0]
        boundary = _boundary(req.headers.get("Content-Type", "") if req.headers else "")
        parsed = _parse_multipart(req.body, boundary) if boundary else None
        record = {"token": token, "type": req.query.get("type", [""])[0],
                  "content_type": req.headers.get("Content-Type", "") if req.headers else "",
                  "body_size": len(req.body), "well_formed": parsed is not None}
        if parsed is not None:
            parts, epilogue = parsed
            record["fields"] = {p["name"]: p["content"].decode("gbk", "replace")
                                for p in parts if p.get("filename") is None}
            files = [p for p in parts if p.get("filename") is not None]
            if files:
                record["filename"] = files[0]["filename"].decode("gbk", "replace")
                record["file_type"] = files[0]["type"]
                record["file_sha256"] = hashlib.sha256(files[0]["content"]).hexdigest()
                record["file_size"] = len(files[0]["content"])
            record["epilogue"] = epilogue.decode("latin-1")
        if len(req.body) <= 65536:
            record["body_base64"] = base64.b64encode(req.body).decode("ascii")
        with STATE.lock:
            STATE.uploads += 1
            STATE.last_upload = record

        if not token:
            return json_response({"errcode": 41001, "errmsg": "access_token missing"})
        if token == "expired":
            return json_response({"errcode": 40001,
                                  "errmsg": "invalid credential, access_token is invalid or not latest"})
        if parsed is None or "file_sha256" not in record:
            return json_response({"errcode": 41005, "errmsg": "media data missing"})
        media_id = "M" + record["file_sha256"][:24]
        return json_response({"type": "image", "media_id": media_id, "created_at": int(time.time())})

    def media_control(req):
        with STATE.lock:
            if req.method == "POST":
                STATE.uploads = 0
                STATE.last_upload = None
            return json_response({"uploads": STATE.uploads, "last": STATE.last_upload})

    return fk_info, control, media_upload, media_control


def _boundary(content_type: str) -> bytes | None:
    match = re.match(r'\s*multipart/form-data\s*;\s*boundary="?([^";]+)"?\s*$', content_type, re.IGNORECASE)
    return match.group(1).encode("latin-1") if match else None


def _parse_multipart(body: bytes, boundary: bytes):
    """Parts (name, filename, type, content) and the epilogue, or None when
    the body is not a well-formed multipart body of that boundary."""
    delimiter = b"--" + boundary
    if not body.startswith(delimiter + b"\r\n"):
        return None
    parts = []
    pos = len(delimiter) + 2
    while True:
        end = body.find(b"\r\n" + delimiter, pos)
        if end < 0:
            return None
        head, sep, content = body[pos:end].partition(b"\r\n\r\n")
        if not sep:
            return None
        part = {"content": content, "filename": None, "type": None, "name": None}
        for line in head.split(b"\r\n"):
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-disposition":
                for key, val in re.findall(rb'(\w+)="([^"]*)"', value):
                    if key == b"name":
                        part["name"] = val.decode("gbk", "replace")
                    elif key == b"filename":
                        part["filename"] = val
            elif name.strip().lower() == b"content-type":
                part["type"] = value.strip().decode("latin-1")
        parts.append(part)
        pos = end + 2 + len(delimiter)
        if body.startswith(b"--", pos):
            return parts, body[pos + 2:]
        if not body.startswith(b"\r\n", pos):
            return None
        pos += 2


# ---------------------------------------------------------------------------
# Registration and options


def install(host) -> None:
    """Registers the routes into the stand-in module `host`."""
    fk_info, control, media_upload, media_control = make_routes(host)
    host.add_routes({"/FkInfo.ashx": fk_info}, methods=("GET", "POST"))
    host.add_routes({"/__standin/fkinfo": control, "/__standin/media": media_control}, methods=("GET", "POST"))
    host.add_routes({"/cgi-bin/media/upload": media_upload}, methods=("POST",))


def _key(text: str) -> int:
    value = int(text, 0)
    if not 0 <= value <= 0xFFFF:
        raise argparse.ArgumentTypeError(f"not a 16-bit key: {text}")
    return value


def _code_page(name: str) -> str:
    try:
        codecs.lookup(name)
    except LookupError:
        raise argparse.ArgumentTypeError(f"unknown code page: {name}") from None
    return name


def add_arguments(parser: argparse.ArgumentParser) -> None:
    group = parser.add_argument_group("account service host (/FkInfo.ashx)")
    group.add_argument("--query-key", type=_key, default=DEFAULT_QUERY_KEY,
                       help="XOR key of the query-value encoding (default 0x00B7)")
    group.add_argument("--code-page", type=_code_page, default=DEFAULT_CODE_PAGE,
                       help="code page of the encoded query values (default gbk)")
    group.add_argument("--fkinfo-user", default="demo", help="owner user ID with data (default demo)")
    group.add_argument("--fkinfo-number", default="1", help="owner number with data (default 1)")
    group.add_argument("--fkinfo-size", choices=sorted(SIZES), default="small",
                       help="data set: small 20/20/20/5, large 10000/10000/10000/1000 (default small)")


def configure(args: argparse.Namespace) -> None:
    with STATE.lock:
        STATE.query_key = args.query_key
        STATE.code_page = args.code_page
        STATE.default_user = args.fkinfo_user
        STATE.default_number = args.fkinfo_number
        STATE.default_size = args.fkinfo_size
        STATE.reset()
