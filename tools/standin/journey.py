"""What the workbench page received, and alerts raised on request.

The workbench page reports every call the client makes into it (cmsg,
exit, sendcapture, ...) and every script a secondary window runs in it to
/__standin/page, and asks there every half second for alerts to raise.
Journey tests read the calls and queue the alerts:

GET /__standin/page shows {"calls": [{"name", "args"}...], "queued": [...]}.
POST /__standin/page {"call": {"name", "args"}} records a call (the page);
{"raise": NAME} queues an alert of the demo panel (webRow, weChatRow, ...);
{"take": 1} hands the queued alerts to the page and empties the queue;
{"reset": 1} forgets everything.
"""

import threading

_CALL_LIMIT = 2000


class _State:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.calls = []
        self.queued = []


STATE = _State()


def install(host) -> None:
    def control(req):
        if req.method == "GET":
            with STATE.lock:
                return host.json_response({"calls": list(STATE.calls), "queued": list(STATE.queued)})
        settings = host.control_settings(req, ("call", "raise", "take", "reset"))
        if settings is None:
            return host.error_response(400)
        with STATE.lock:
            if settings.get("reset") not in (None, False, "", "0"):
                STATE.reset()
            call = settings.get("call")
            if isinstance(call, dict) and isinstance(call.get("name"), str):
                args = call.get("args") if isinstance(call.get("args"), list) else []
                STATE.calls.append({"name": call["name"][:100], "args": [str(a)[:2000] for a in args[:10]]})
                del STATE.calls[:-_CALL_LIMIT]
            alert = settings.get("raise")
            if isinstance(alert, str) and alert:
                STATE.queued.append(alert[:50])
            taken = []
            if settings.get("take") not in (None, False, "", "0"):
                taken, STATE.queued = STATE.queued, []
            return host.json_response({"taken": taken})

    host.add_routes({"/__standin/page": control}, methods=("GET", "POST"))
