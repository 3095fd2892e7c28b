"""Picture-upload host of the stand-in: the capture upload and the upload page.

/upload.quindo takes the client's hand-written multipart POST. It keeps the
exact bytes it received (request line, headers and body) and answers like
the service's host: 200 with the picture's path as plain text. Tests make it
answer slowly, chunked, split into pieces, with an error status, with
garbage, or close the connection without answering, through
/__standin/picupload:

    POST /__standin/picupload
    {"mode": "normal|slow|chunked|split|error|garbage|close", "delay_ms": N,
     "reset": true}

GET /__standin/picupload shows the settings, the count of uploads, the last
request's bytes (base64), its file's bytes (base64) and the path answered.

/uploadfile.quindo is the upload page of the upload dialog: GET gives a form
with the file input "FileName" (id "Filename") and the button "submit"; a
POST of that form answers the stored file's path as plain text, or
"您上传的文件最大不能超过5M!!" for a file above 5 MB. Like the service's
other exchanges, the page is in the service's code page (GBK): it is served
in it, so a browser posts the form in it, and it reads the file's name in it.
"""

from __future__ import annotations

import base64
import html
import re
import secrets
import threading
import time

MAX_DELAY_MS = 120000
MODES = ("normal", "slow", "chunked", "split", "error", "garbage", "close")
PAGE_LIMIT = 5 * 1024 * 1024
TOO_LARGE = "您上传的文件最大不能超过5M!!"


class _State:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.mode = "normal"
        self.delay_ms = 0
        self.count = 0
        self.last_request = b""
        self.last_file = b""
        self.last_path = ""
        self.page_count = 0
        self.page_file = b""
        self.page_file_name = ""


STATE = _State()


def new_path() -> str:
    """A picture path of exactly 30 characters, as the host names them."""
    return time.strftime("upload/%Y%m%d/") + secrets.token_hex(5) + ".jpg"


def multipart_files(content_type: str, body: bytes) -> dict[str, tuple[str, bytes]]:
    """The parts of a multipart body by field name: (file name, bytes)."""
    match = re.search(r"boundary=([^;,\s]+)", content_type or "")
    if not match:
        return {}
    delimiter = b"--" + match.group(1).strip('"').encode("latin-1")
    parts = {}
    for chunk in body.split(delimiter)[1:]:
        if chunk.startswith(b"--"):
            break
        head, sep, data = chunk.partition(b"\r\n\r\n")
        if not sep:
            continue
        if data.endswith(b"\r\n"):
            data = data[:-2]
        name = re.search(rb'name="([^"]*)"', head)
        filename = re.search(rb'filename="([^"]*)"', head)
        if name:
            parts[name.group(1).decode("utf-8", "replace")] = (
                filename.group(1).decode("gbk", "replace") if filename else "", data)
    return parts


def _write(handler, data: bytes):
    handler.wfile.write(data)
    handler.wfile.flush()


def _head(status: str, fields: list[tuple[str, str]]) -> bytes:
    lines = [f"HTTP/1.1 {status}"] + [f"{k}: {v}" for k, v in fields] + ["", ""]
    return "\r\n".join(lines).encode("latin-1")


def upload(handler) -> None:
    """The raw route: reads the whole request, then answers by the mode."""
    handler.close_connection = True
    try:
        length = int(handler.headers.get("Content-Length") or 0)
    except ValueError:
        length = -1
    if handler.command != "POST" or length < 0 or length > 32 * 1024 * 1024:
        _write(handler, _head("400 Bad Request", [("Content-Length", "0"), ("Connection", "close")]))
        return
    body = handler.rfile.read(length) if length else b""
    files = multipart_files(handler.headers.get("Content-Type", ""), body)
    path = new_path()
    with STATE.lock:
        STATE.count += 1
        STATE.last_request = bytes(handler.rfile.recorded)
        STATE.last_file = files.get("uploadimg", ("", b""))[1]
        STATE.last_path = path
        mode, delay = STATE.mode, STATE.delay_ms
    if mode == "slow" and not delay:
        delay = 5000
    if delay:
        time.sleep(delay / 1000)
    answer = ("  " + path + "\r\n").encode("gbk")
    plain = [("Content-Type", "text/html"), ("Connection", "close")]
    if mode == "close":
        return
    if mode == "garbage":
        _write(handler, b"\x00\xffGARBAGE<html>" + answer)
        return
    if mode == "error":
        page = b"<html><body><h1>500 Internal Server Error</h1>" + b"x" * 40 + b"</body></html>"
        _write(handler, _head("500 Internal Server Error", plain + [("Content-Length", str(len(page)))]) + page)
        return
    if mode == "chunked":
        half = len(answer) // 2
        _write(handler, _head("200 OK", plain + [("Transfer-Encoding", "chunked")]))
        for piece in (answer[:half], answer[half:]):
            _write(handler, f"{len(piece):x}\r\n".encode() + piece + b"\r\n")
            time.sleep(0.05)
        _write(handler, b"0\r\n\r\n")
        return
    head = _head("200 OK", plain + [("Content-Length", str(len(answer)))])
    if mode == "split":
        # Pieces well apart, longer than the client's old 500 ms look.
        for piece in (head[:10], head[10:], answer[:5], answer[5:]):
            _write(handler, piece)
            time.sleep(0.3)
        return
    _write(handler, head + answer)


def make_routes(host):
    def control(req):
        settings = host.control_settings(req, ("mode", "delay_ms", "reset"))
        if settings is None:
            return host.error_response(400)
        with STATE.lock:
            if settings.get("reset") in (True, "1", "true"):
                STATE.reset()
            if "mode" in settings:
                if settings["mode"] not in MODES:
                    return host.error_response(400)
                STATE.mode = settings["mode"]
            if "delay_ms" in settings:
                try:
                    STATE.delay_ms = max(0, min(MAX_DELAY_MS, int(settings["delay_ms"])))
                except (TypeError, ValueError):
                    return host.error_response(400)
            return host.json_response({
                "mode": STATE.mode, "delay_ms": STATE.delay_ms, "count": STATE.count,
                "last_request": base64.b64encode(STATE.last_request).decode(),
                "last_file": base64.b64encode(STATE.last_file).decode(),
                "last_path": STATE.last_path,
                "page_count": STATE.page_count,
                "page_file": base64.b64encode(STATE.page_file).decode(),
                "page_file_name": STATE.page_file_name,
            })

    def upload_page(req):
        if req.method == "GET":
            return host.Response(200, PAGE.encode("gbk"), "text/html; charset=gbk")
        files = multipart_files(req.headers.get("Content-Type", ""), req.body)
        name, data = files.get("FileName", ("", b""))
        if not name:
            return host.text_response("请选择文件", 400)
        if len(data) > PAGE_LIMIT:
            return host.text_response(TOO_LARGE)
        path = new_path()[:-4] + "." + (name.rsplit(".", 1)[-1].lower() if "." in name else "bin")
        with STATE.lock:
            STATE.page_count += 1
            STATE.page_file = data
            STATE.page_file_name = name
            STATE.last_path = path
        return host.text_response(path)

    return control, upload_page


PAGE = """<!DOCTYPE html>
<html><head><meta charset="gbk"><title>上传文件</title></head>
<body>
<form method="post" enctype="multipart/form-data" action="/uploadfile.quindo">
<input type="file" name="FileName" id="Filename">
<input type="submit" id="submit" name="submit" value="上传">
</form>
</body></html>
"""


def install(host) -> None:
    """Registers the routes into the stand-in module `host`."""
    control, upload_page = make_routes(host)
    host.add_raw_route("/upload.quindo", upload)
    host.add_routes({"/__standin/picupload": control}, methods=("GET", "POST"))
    host.add_routes({"/uploadfile.quindo": upload_page}, methods=("GET", "POST"))
