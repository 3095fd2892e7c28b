#!/usr/bin/env python3
"""Local stand-in of the QUINDO service, for tests and demos.

Serves a route table of small handler functions plus the static pages in
pages/ next to this file. Loopback only.

    python3 tools/standin/standin.py --port 0 --quiet

On start one line is printed to stdout:

    standin listening on http://127.0.0.1:PORT

Adding routes: write a function taking a Request and returning a Response
and register it, either with the @route decorator here or, from an area
module, with add_routes({"/FkInfo.ashx": handler}, methods=("GET", "POST")).
Route paths are matched without regard to case, as the real service's
hosts do; static pages are matched exactly.
"""

from __future__ import annotations

import argparse
import ipaddress
import json
import os
import signal
import sys
import time
import traceback
import urllib.parse
from dataclasses import dataclass, field
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Callable, Iterable

PAGES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")

# Largest request body accepted; uploads in the demo are small.
MAX_BODY = 32 * 1024 * 1024


# ---------------------------------------------------------------------------
# Requests and responses


@dataclass
class Request:
    method: str
    target: str            # request target as sent, e.g. "/FkInfo.ashx?a=1"
    path: str              # percent-decoded path without the query
    query: dict[str, list[str]]
    headers: object        # http.client.HTTPMessage
    body: bytes
    client: tuple

    def arg(self, name: str, default: str = "") -> str:
        """First value of `name` from the query string, then the form body."""
        values = self.query.get(name) or self.form().get(name)
        return values[0] if values else default

    def form(self) -> dict[str, list[str]]:
        ctype = self.headers.get("Content-Type", "") if self.headers else ""
        if not self.body or "application/x-www-form-urlencoded" not in ctype:
            return {}
        return urllib.parse.parse_qs(self.body.decode("utf-8", "replace"), keep_blank_values=True)

    def text(self) -> str:
        return self.body.decode("utf-8", "replace")


@dataclass
class Response:
    status: int = 200
    body: bytes = b""
    content_type: str = "text/plain; charset=utf-8"
    headers: list[tuple[str, str]] = field(default_factory=list)


def text_response(text: str, status: int = 200) -> Response:
    return Response(status, text.encode("utf-8"))


def json_response(value, status: int = 200) -> Response:
    body = json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    return Response(status, body, "application/json; charset=utf-8")


def redirect(location: str, status: int = 302) -> Response:
    return Response(status, b"", headers=[("Location", location)])


def error_response(status: int) -> Response:
    return text_response(f"{status} {HTTPStatus(status).phrase}\n", status)


def control_settings(req, names) -> dict | None:
    """The settings of a control request: a JSON object body, or query
    parameters for the names the body leaves out. None for a body that is
    not a JSON object."""
    settings = {}
    if req.body and "json" in (req.headers.get("Content-Type", "") if req.headers else ""):
        try:
            settings = json.loads(req.body.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError):
            return None
        if not isinstance(settings, dict):
            return None
    for name in names:
        value = req.arg(name, None) if name not in settings else settings[name]
        if value is not None:
            settings[name] = value
    return settings


# ---------------------------------------------------------------------------
# Route table

Handler = Callable[[Request], Response]


@dataclass
class Route:
    handler: Handler
    methods: frozenset[str]


ROUTES: dict[str, Route] = {}
# Routes that read the request and write the answer themselves, byte by
# byte: handler(StandinHandler).
RAW_ROUTES: dict[str, Callable] = {}


def add_raw_route(path: str, handler: Callable) -> None:
    RAW_ROUTES[path.lower()] = handler


def add_route(path: str, handler: Handler, methods: Iterable[str] = ("GET",)) -> None:
    allowed = {m.upper() for m in methods}
    if "GET" in allowed:
        allowed.add("HEAD")
    ROUTES[path.lower()] = Route(handler, frozenset(allowed))


def add_routes(table: dict[str, Handler], methods: Iterable[str] = ("GET",)) -> None:
    for path, handler in table.items():
        add_route(path, handler, methods)


def route(path: str, methods: Iterable[str] = ("GET",)):
    def register(handler: Handler) -> Handler:
        add_route(path, handler, methods)
        return handler
    return register


@route("/health")
def health(req: Request) -> Response:
    return text_response("ok")


@route("/")
def root(req: Request) -> Response:
    return redirect("/workbench.html")


# Answers that never end, for the client's limits: /__standin/endless
# sends a body until the client goes away (?declared=1 announces a huge
# Content-Length first), /__standin/trickle sends one byte every
# ?interval_ms (default 100) of a body that never completes.
def _raw_query(handler) -> dict[str, list[str]]:
    return urllib.parse.parse_qs(handler.path.partition("?")[2])


def endless_body(handler) -> None:
    declared = _raw_query(handler).get("declared", ["0"])[0] == "1"
    handler.close_connection = True
    handler.send_response(200)
    handler.send_header("Content-Type", "application/json; charset=utf-8")
    if declared:
        handler.send_header("Content-Length", str(10 ** 12))
    else:
        handler.send_header("Connection", "close")
    handler.end_headers()
    chunk = b'{"a":"' + b"x" * 65536
    try:
        while True:
            handler.wfile.write(chunk)
    except OSError:
        pass


def trickling_body(handler) -> None:
    try:
        interval = max(1, min(5000, int(_raw_query(handler).get("interval_ms", ["100"])[0])))
    except ValueError:
        interval = 100
    handler.close_connection = True
    handler.send_response(200)
    handler.send_header("Content-Type", "text/plain; charset=utf-8")
    handler.send_header("Content-Length", "1000000")
    handler.end_headers()
    try:
        for _ in range(1000000):
            handler.wfile.write(b"x")
            handler.wfile.flush()
            time.sleep(interval / 1000)
    except OSError:
        pass


add_raw_route("/__standin/endless", endless_body)
add_raw_route("/__standin/trickle", trickling_body)


# Area modules register their routes into this module's table.
import fkinfo  # noqa: E402
import journey  # noqa: E402
import login  # noqa: E402
import notices  # noqa: E402
import pagelog  # noqa: E402
import picupload  # noqa: E402
import wechat  # noqa: E402
import wxjk  # noqa: E402

fkinfo.install(sys.modules[__name__])
journey.install(sys.modules[__name__])
login.install(sys.modules[__name__])
notices.install(sys.modules[__name__])
pagelog.install(sys.modules[__name__])
picupload.install(sys.modules[__name__])
wechat.install(sys.modules[__name__])
wxjk.install(sys.modules[__name__])


# ---------------------------------------------------------------------------
# Static pages

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".htm": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json; charset=utf-8",
    ".txt": "text/plain; charset=utf-8",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".gif": "image/gif",
    ".ico": "image/x-icon",
    ".wav": "audio/wav",
    ".mp3": "audio/mpeg",
}


def page_file(raw_path: str) -> str | None:
    """File under PAGES_DIR named by the raw (still encoded) request path.

    None when the path is not a plain relative name inside pages/: any
    "." or ".." segment, empty segment, backslash, drive colon or NUL,
    whether written plainly or percent-encoded, and any "%" still there
    after one decoding, is refused outright rather than normalised away.
    """
    if not raw_path.startswith("/"):
        return None
    parts = raw_path[1:].split("/")
    names = []
    for part in parts:
        name = urllib.parse.unquote(part, errors="strict") if "%" in part else part
        if name in ("", ".", "..") or any(c in name for c in "/\\:\0%"):
            return None
        names.append(name)
    full = os.path.realpath(os.path.join(PAGES_DIR, *names))
    root = os.path.realpath(PAGES_DIR)
    if os.path.commonpath([full, root]) != root or full == root:
        return None
    return full


def serve_page(raw_path: str) -> Response:
    try:
        full = page_file(raw_path)
    except UnicodeDecodeError:
        full = None
    if full is None:
        return error_response(403)
    if not os.path.isfile(full):
        return error_response(404)
    ext = os.path.splitext(full)[1].lower()
    with open(full, "rb") as f:
        body = f.read()
    return Response(200, body, CONTENT_TYPES.get(ext, "application/octet-stream"))


# ---------------------------------------------------------------------------
# HTTP plumbing


class RecordingReader:
    """The connection's reader, keeping every byte of the current request."""

    def __init__(self, raw):
        self.raw = raw
        self.recorded = bytearray()

    def readline(self, *args):
        line = self.raw.readline(*args)
        self.recorded += line
        return line

    def read(self, *args):
        data = self.raw.read(*args)
        self.recorded += data
        return data

    def __getattr__(self, name):
        return getattr(self.raw, name)


class StandinHandler(BaseHTTPRequestHandler):
    server_version = "standin/1"
    protocol_version = "HTTP/1.1"
    quiet = False
    # Delay of every answer but the control routes' (--latency-ms), as a
    # real network's round trip would add.
    latency_ms = 0
    # Headers and body go out as separate writes; without this the body
    # waits for the client's delayed acknowledgement (some 40 ms).
    disable_nagle_algorithm = True

    def setup(self):
        super().setup()
        self.rfile = RecordingReader(self.rfile)

    def handle_one_request(self):
        self.rfile.recorded.clear()
        super().handle_one_request()

    def do_GET(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def do_OPTIONS(self):
        self.dispatch()

    def dispatch(self):
        route = urllib.parse.unquote(self.path.partition("?")[0]).lower()
        delayed = self.latency_ms > 0 and not route.startswith("/__standin/")
        raw = RAW_ROUTES.get(route)
        if raw is not None:
            if delayed:
                time.sleep(self.latency_ms / 1000)
            raw(self)
            return
        # The delay counts from the request's arrival and the answer is
        # worked out within it: a platform answers many requests side by
        # side, where this one, in Python, works them out one at a time
        # and would otherwise add that queue to every answer.
        due = time.monotonic() + self.latency_ms / 1000 if delayed else 0.0
        try:
            req = self.read_request()
            if req is None:
                return
            resp = self.respond(req)
        except Exception:
            traceback.print_exc(file=sys.stderr)
            resp = error_response(500)
        if delayed:
            time.sleep(max(0.0, due - time.monotonic()))
        self.send(resp)

    def read_request(self) -> Request | None:
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            self.close_connection = True
            self.send(error_response(411))
            return None
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY:
            self.close_connection = True
            self.send(error_response(413 if length > MAX_BODY else 400))
            return None
        body = self.rfile.read(length) if length else b""
        raw_path, _, query = self.path.partition("?")
        raw_path = raw_path.partition("#")[0]
        return Request(
            method=self.command,
            target=self.path,
            path=urllib.parse.unquote(raw_path),
            query=urllib.parse.parse_qs(query, keep_blank_values=True),
            headers=self.headers,
            body=body,
            client=self.client_address,
        )

    def respond(self, req: Request) -> Response:
        if not req.target.startswith("/"):
            return error_response(400)
        entry = ROUTES.get(req.path.lower())
        if entry is not None:
            if req.method not in entry.methods:
                resp = error_response(405)
                resp.headers.append(("Allow", ", ".join(sorted(entry.methods))))
                return resp
            return entry.handler(req)
        if req.method not in ("GET", "HEAD"):
            return error_response(404)
        return serve_page(req.target.partition("?")[0].partition("#")[0])

    def send(self, resp: Response):
        self.send_response(resp.status)
        self.send_header("Content-Type", resp.content_type)
        self.send_header("Content-Length", str(len(resp.body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in resp.headers:
            self.send_header(name, value)
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD" and resp.body:
            self.wfile.write(resp.body)

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)


class StandinServer(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    # Room for a client that opens many connections at once: with the
    # default of 5 the rest of them wait a second to be let in, as no real
    # server would make them.
    request_queue_size = 128

    def handle_error(self, request, client_address):
        # A stop signal that arrives while a request is being handed to its
        # thread stops the server, as it does anywhere else.
        if isinstance(sys.exc_info()[1], _Stop):
            raise
        # A client that stops reading a long answer is no fault of ours.
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)


class _Stop(Exception):
    pass


def _stop(signum, frame):
    raise _Stop()


def loopback_host(host: str) -> str:
    if host == "localhost":
        return "127.0.0.1"
    try:
        addr = ipaddress.ip_address(host)
    except ValueError:
        addr = None
    if addr is None or addr.version != 4 or not addr.is_loopback:
        raise argparse.ArgumentTypeError(f"not a loopback IPv4 address: {host}")
    return host


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Local stand-in of the QUINDO service.")
    parser.add_argument("--host", type=loopback_host, default="127.0.0.1",
                        help="loopback address to bind (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=8080,
                        help="port to listen on; 0 picks a free one (default 8080)")
    parser.add_argument("--quiet", action="store_true", help="do not log requests")
    parser.add_argument("--latency-ms", type=int, default=0,
                        help="delay of every answer but the control routes', in ms (default 0)")
    fkinfo.add_arguments(parser)
    login.add_arguments(parser)
    wechat.add_arguments(parser)
    args = parser.parse_args(argv)
    fkinfo.configure(args)
    login.configure(args)
    wechat.configure(args)

    if not 0 <= args.latency_ms <= 10000:
        parser.error("--latency-ms must be between 0 and 10000")
    StandinHandler.quiet = args.quiet
    StandinHandler.latency_ms = args.latency_ms
    server = StandinServer((args.host, args.port), StandinHandler)
    host, port = server.server_address[:2]

    try:
        signal.signal(signal.SIGINT, _stop)
        signal.signal(signal.SIGTERM, _stop)
        print(f"standin listening on http://{host}:{port}", flush=True)
        server.serve_forever(poll_interval=0.2)
    except _Stop:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
