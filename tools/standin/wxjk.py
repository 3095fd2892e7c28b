"""The WeChat commands of the account's service host.

/Wx_info.ashx?a=USER&b=73052&c=GetToken&d=NUMBER&rd=… issues a new access
token for the account (the platform then accepts only that one) and
answers {"access_token": …, "expires_in": 7200}.

/m/WxJk.ashx?a=…&b=…&c=…&rd=… takes the owner user ID (a), the owner
number (b) and the command (c) in the query-value encoding, as
/FkInfo.ashx does:
  MyFg          {"datalist": [{id, n, fname, token, AppId, AppSecret, dm, WxZh}]}
  GetPcWxFs     {"Wxdatalist": [{n, openid, dhtime, weidutxt, weidutime}]}: the fans
                with unread messages
  GetWdWxChats  {"Wdlist": [{n, num}]}: the unread count per account
  GYdWx         &d=OPENID&e=NUMBER (plain): the fan's messages were read
The owner of the platform's accounts is --fkinfo-user / --fkinfo-number
(demo, 1); another owner has no accounts. Faults are set per command
through /__standin/wechat (wechat.py).
"""

from __future__ import annotations

import datetime
import json

import fkinfo
import wechat

# Texts of the unread messages the service host reports.
UNREAD_TEXTS = [
    "<p class='kh'>你好，请问订单什么时候发货？</p>",
    "<p class='kh'>发票抬头写\"深圳市某某公司\"可以吗</p>",
    "<p class='kh'>在吗？图片 C:\\照片\\退货.jpg 发不出去</p>",
    "<p class='kh'>谢谢客服 👍</p>",
]


def _time_text(moment: datetime.datetime) -> str:
    return moment.strftime("%Y-%m-%d %H:%M:%S")


def default_activity(state) -> dict[str, list[dict]]:
    """Unread messages of the first followers of each account."""
    now = datetime.datetime.now().replace(microsecond=0)
    activity = {}
    for number, account in state.accounts.items():
        entries = []
        for k, index in enumerate((0, 2, 5)):
            if index < account.followers and index not in account.removed:
                entries.append({"i": index, "text": UNREAD_TEXTS[(k + int(number)) % len(UNREAD_TEXTS)],
                                "time": _time_text(now - datetime.timedelta(minutes=7 * k + int(number)))})
        activity[number] = entries
    return activity


def make_routes(host):
    Response = host.Response
    error_response = host.error_response
    STATE = wechat.STATE

    def owner_matches(user: str | None, number: str | None) -> bool:
        with fkinfo.STATE.lock:
            return user == fkinfo.STATE.user and number == fkinfo.STATE.number

    def answer(value) -> Response:
        return Response(200, json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8"),
                        "application/json; charset=utf-8")

    def wx_info(req):
        user, mark, command, number = req.arg("a"), req.arg("b"), req.arg("c"), req.arg("d")
        with STATE.lock:
            STATE.last["GetToken"] = {"target": req.target, "a": user, "b": mark, "c": command, "d": number,
                                      "rd": req.arg("rd"), "keys": list(req.query)}
            fault = STATE.fault("GetToken")
            if mark != "73052" or command != "GetToken":
                return error_response(400)
            token = ""
            with fkinfo.STATE.lock:
                known = user == fkinfo.STATE.user
            if not wechat.replaces(fault) and known and number in STATE.accounts:
                token = STATE.accounts[number].issue_token()
                STATE.tokens_issued += 1
        wechat.pause(fault)
        if wechat.replaces(fault):
            return wechat.faulty_response(host, fault, b'{"access_token":"tok-x"}')
        if not token:
            return answer({"access_token": "", "errmsg": "no such account"})
        return answer({"access_token": token, "expires_in": 7200})

    def wx_jk(req):
        with fkinfo.STATE.lock:
            key, code_page = fkinfo.STATE.query_key, fkinfo.STATE.code_page
        user, number, command = (fkinfo.decode_query_value(req.arg(name), key, code_page) for name in ("a", "b", "c"))
        if command not in ("MyFg", "GetPcWxFs", "GetWdWxChats", "GYdWx"):
            with STATE.lock:
                STATE.last["WxJk"] = {"target": req.target, "a": user, "b": number, "c": command}
            return error_response(400)
        known = owner_matches(user, number)
        with STATE.lock:
            STATE.last[command] = {"target": req.target, "a": user, "b": number, "c": command,
                                   "d": req.arg("d"), "e": req.arg("e"), "rd": req.arg("rd"),
                                   "keys": list(req.query)}
            fault = STATE.fault(command)
            if STATE.activity is None:
                STATE.activity = default_activity(STATE)
            if command == "MyFg":
                base = "http://" + ((req.headers.get("Host") if req.headers else None) or "127.0.0.1")
                body = {"datalist": [
                    {"id": str(10 + int(n)) if n.isdigit() else n, "n": n, "fname": account.name,
                     "token": account.token, "AppId": f"wx{n}a1b2c3d4e5f6", "AppSecret": f"secret-{n}-do-not-store",
                     "dm": base, "WxZh": account.wx_name}
                    for n, account in STATE.accounts.items()] if known else []}
            elif command == "GetPcWxFs":
                entries = []
                if known:
                    for n, unread in STATE.activity.items():
                        account = STATE.accounts.get(n)
                        for entry in unread:
                            openid = entry.get("openid") or (wechat.openid_of(n, int(entry.get("i", 0)))
                                                             if account else "")
                            entries.append({"n": n, "openid": openid, "dhtime": entry.get("dhtime", entry["time"]),
                                            "weidutxt": entry["text"], "weidutime": entry["time"]})
                body = {"Wxdatalist": entries}
            elif command == "GetWdWxChats":
                body = {"Wdlist": [{"n": n, "num": str(len(unread))} for n, unread in STATE.activity.items()]
                        if known else []}
            elif not wechat.replaces(fault):
                openid, account_number = req.arg("d"), req.arg("e")
                STATE.read_marks.append({"openid": openid, "n": account_number})
                unread = STATE.activity.get(account_number, [])
                STATE.activity[account_number] = [
                    e for e in unread
                    if (e.get("openid") or wechat.openid_of(account_number, int(e.get("i", 0)))) != openid]
                body = {"result": "0"}
            else:
                body = {"result": "0"}
        wechat.pause(fault)
        if wechat.replaces(fault):
            return wechat.faulty_response(host, fault, json.dumps(body).encode("utf-8"))
        return answer(body)

    return wx_info, wx_jk


def install(host) -> None:
    wx_info, wx_jk = make_routes(host)
    host.add_routes({"/Wx_info.ashx": wx_info, "/m/WxJk.ashx": wx_jk}, methods=("GET", "POST"))
