"""The workbench page's log, kept by the stand-in for tests that drive the
real client from outside (journey tests), where the page cannot be read.

    POST /__standin/pagelog {"enabled": true}   the page starts reporting
    POST /__standin/pagelog {"reset": true}     forgets lines and layout
    POST /__standin/pagelog {"line": "..."}     from the page: one log line
    POST /__standin/pagelog {"layout": {...}}   from the page: where its
                                                buttons are (CSS pixels)
    GET  /__standin/pagelog                     {"enabled", "lines", "layout"}

Reporting is off until a test turns it on, so benchmarks pay nothing.
"""

from __future__ import annotations

import json
import threading

LINE_LIMIT = 2000


class _State:
    def __init__(self):
        self.lock = threading.Lock()
        self.enabled = False
        self.lines: list[str] = []
        self.layout: dict = {}


STATE = _State()


def make_route(host):
    def pagelog(req):
        if req.method == "GET":
            with STATE.lock:
                return host.json_response(
                    {"enabled": STATE.enabled, "lines": list(STATE.lines), "layout": STATE.layout})
        try:
            body = json.loads(req.body.decode("utf-8") or "{}")
        except (UnicodeDecodeError, ValueError):
            return host.error_response(400)
        if not isinstance(body, dict):
            return host.error_response(400)
        with STATE.lock:
            if body.get("reset"):
                STATE.lines.clear()
                STATE.layout = {}
            if "enabled" in body:
                STATE.enabled = bool(body["enabled"])
            if STATE.enabled and isinstance(body.get("line"), str):
                STATE.lines.append(body["line"][:2000])
                del STATE.lines[:-LINE_LIMIT]
            if STATE.enabled and isinstance(body.get("layout"), dict):
                STATE.layout = body["layout"]
            return host.json_response({"enabled": STATE.enabled, "count": len(STATE.lines)})

    return pagelog


def install(host) -> None:
    host.add_routes({"/__standin/pagelog": make_route(host)}, methods=("GET", "POST"))
