#!/usr/bin/env python3
"""Tests of the stand-in's WeChat public platform and the service host's
WeChat commands."""

import json
import os
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fkinfo  # noqa: E402
import wechat  # noqa: E402
from test_standin import StandInCase  # noqa: E402


def encoded(text):
    return fkinfo.encode_query_value(text)


class WechatTest(StandInCase):
    def setUp(self):
        self.control({"reset": True})

    def control(self, settings=None):
        status, _, body = self.exchange("POST" if settings is not None else "GET", "/__standin/wechat", settings)
        self.assertEqual(status, 200)
        return json.loads(body)

    def get_json(self, path):
        status, ctype, body = self.exchange("GET", path)
        self.assertEqual(status, 200)
        return json.loads(body)

    def token(self, number="1", user="demo"):
        return self.get_json(f"/Wx_info.ashx?a={user}&b=73052&c=GetToken&d={number}&rd=1")["access_token"]

    def command(self, command, user="demo", number="1", extra=""):
        return self.get_json(f"/m/WxJk.ashx?a={encoded(user)}&b={encoded(number)}&c={encoded(command)}{extra}&rd=x")

    def batch(self, token, openids):
        body = json.dumps({"user_list": [{"openid": o, "lang": "zh_CN"} for o in openids]}).encode()
        status, _, answer = self.exchange("POST", f"/cgi-bin/user/info/batchget?access_token={token}", body=body,
                                          headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 200)
        return json.loads(answer)

    def test_accounts_and_tokens(self):
        accounts = self.command("MyFg")["datalist"]
        self.assertEqual([a["n"] for a in accounts], ["1", "2"])
        self.assertEqual(set(accounts[0]), {"id", "n", "fname", "token", "AppId", "AppSecret", "dm", "WxZh"})
        self.assertEqual(accounts[0]["dm"], f"http://127.0.0.1:{self.port}")
        self.assertEqual(self.command("MyFg", user="other")["datalist"], [])
        old = accounts[0]["token"]
        fresh = self.token()
        self.assertNotEqual(fresh, old)
        # The old token is refused, the new one accepted.
        self.assertEqual(self.get_json(f"/cgi-bin/user/get?access_token={old}")["errcode"], 40001)
        self.assertEqual(self.get_json(f"/cgi-bin/user/get?access_token={fresh}")["total"], 24)
        self.assertEqual(self.get_json("/cgi-bin/user/get?access_token=")["errcode"], 41001)
        self.assertEqual(self.token(number="9"), "")
        self.assertEqual(self.exchange("GET", "/Wx_info.ashx?a=demo&b=1&c=GetToken&d=1")[0], 400)

    def test_follower_pages(self):
        self.control({"accounts": {"1": {"followers": 25000}}})
        token = self.token()
        pages, next_openid, seen = 0, "", []
        while True:
            page = self.get_json(f"/cgi-bin/user/get?access_token={token}&next_openid={next_openid}")
            if not page["count"]:
                break
            pages += 1
            seen += page["data"]["openid"]
            self.assertLessEqual(page["count"], wechat.PAGE_SIZE)
            next_openid = page["next_openid"]
        self.assertEqual((pages, len(seen), len(set(seen))), (3, 25000, 25000))
        self.assertEqual(seen[0], wechat.openid_of("1", 0))

    def test_batches_at_most_a_hundred(self):
        token = self.token()
        openids = [wechat.openid_of("1", i) for i in range(3)] + ["unknown"]
        infos = self.batch(token, openids)["user_info_list"]
        self.assertEqual([i["openid"] for i in infos], openids)
        self.assertEqual(infos[3]["subscribe"], 0)
        self.assertIn("unionid", infos[0])
        self.assertNotIn("unionid", infos[1])
        self.assertEqual(self.batch(token, [wechat.openid_of("1", 0)] * 101)["errcode"], 40032)
        self.assertEqual(self.control()["batch_sizes"], [4, 101])

    def test_single_profile(self):
        token = self.token()
        openid = wechat.openid_of("1", 3)
        profile = self.get_json(f"/cgi-bin/user/info?access_token={token}&openid={openid}&lang=zh_CN")
        self.assertEqual(profile["nickname"], wechat.nickname_of("1", 3))
        self.assertIn('"', profile["nickname"])
        self.assertEqual(self.get_json(f"/cgi-bin/user/info?access_token={token}&openid=nobody")["errcode"], 40003)

    def test_faults(self):
        token = self.token()
        for code in (40001, 42001, 40003, 48001, 45009, -1):
            self.control({"faults": [{"endpoint": "user/get", "errcode": code, "times": 1}]})
            self.assertEqual(self.get_json(f"/cgi-bin/user/get?access_token={token}")["errcode"], code)
            self.assertNotIn("errcode", self.get_json(f"/cgi-bin/user/get?access_token={token}"))
            self.control({"reset": True})
            token = self.token()
        self.control({"faults": [{"endpoint": "batchget", "mode": "error"}]})
        self.assertEqual(self.exchange("POST", f"/cgi-bin/user/info/batchget?access_token={token}", body=b"{}")[0], 502)
        self.control({"faults": [{"endpoint": "GetPcWxFs", "mode": "broken"}]})
        status, _, body = self.exchange("GET", f"/m/WxJk.ashx?a={encoded('demo')}&b={encoded('1')}"
                                               f"&c={encoded('GetPcWxFs')}")
        self.assertRaises(ValueError, json.loads, body)
        for bad in ({"faults": [{"endpoint": "nowhere", "errcode": 1}]}, {"faults": [{"endpoint": "info"}]},
                    {"page_size": 10001}, {"accounts": {"1": {"followers": -1}}}):
            self.assertEqual(self.exchange("POST", "/__standin/wechat", bad)[0], 400)

    def test_paging_modes(self):
        token = self.token()
        self.control({"page_size": 10, "paging": "cycle"})
        first = self.get_json(f"/cgi-bin/user/get?access_token={token}")
        self.assertNotIn("total", first)
        second = self.get_json(f"/cgi-bin/user/get?access_token={token}&next_openid={first['next_openid']}")
        # 24 followers: the third page is the last and points back.
        third = self.get_json(f"/cgi-bin/user/get?access_token={token}&next_openid={second['next_openid']}")
        self.assertEqual(third["next_openid"], first["next_openid"])
        self.control({"paging": "endless"})
        pages = [self.get_json(f"/cgi-bin/user/get?access_token={token}")]
        pages.append(self.get_json(f"/cgi-bin/user/get?access_token={token}&next_openid={pages[0]['next_openid']}"))
        self.assertNotIn("total", pages[1])
        self.assertEqual(len(pages[1]["data"]["openid"]), 10)
        self.assertFalse(set(pages[0]["data"]["openid"]) & set(pages[1]["data"]["openid"]))
        self.assertEqual(self.exchange("POST", "/__standin/wechat", {"paging": "round"})[0], 400)

    def test_strangers(self):
        token = self.token()
        self.control({"strangers": 2})
        openid = self.get_json(f"/cgi-bin/user/get?access_token={token}")["data"]["openid"][0]
        body = json.dumps({"user_list": [{"openid": openid, "lang": "zh_CN"}]}).encode()
        status, _, answer = self.exchange("POST", f"/cgi-bin/user/info/batchget?access_token={token}", body=body)
        infos = json.loads(answer)["user_info_list"]
        self.assertEqual([info["openid"] for info in infos][0], openid)
        self.assertEqual(len(infos), 3)

    def test_token_expiry(self):
        self.control({"accounts": {"1": {"expire_after": 1}}})
        token = self.control()["accounts"]["1"]["token"]
        self.assertNotIn("errcode", self.get_json(f"/cgi-bin/user/get?access_token={token}"))
        self.assertEqual(self.get_json(f"/cgi-bin/user/get?access_token={token}")["errcode"], 42001)
        fresh = self.token()
        self.assertNotIn("errcode", self.get_json(f"/cgi-bin/user/get?access_token={fresh}"))

    def test_activity_and_read_marks(self):
        entries = self.command("GetPcWxFs")["Wxdatalist"]
        self.assertEqual(len(entries), 6)
        self.assertEqual(set(entries[0]), {"n", "openid", "dhtime", "weidutxt", "weidutime"})
        counts = self.command("GetWdWxChats")["Wdlist"]
        self.assertEqual(counts, [{"n": "1", "num": "3"}, {"n": "2", "num": "3"}])
        openid = entries[0]["openid"]
        self.command("GYdWx", extra=f"&d={urllib.parse.quote(openid)}&e={entries[0]['n']}")
        self.assertEqual(len(self.command("GetPcWxFs")["Wxdatalist"]), 5)
        self.assertEqual(self.control()["read_marks"], [{"openid": openid, "n": entries[0]["n"]}])
        self.assertEqual(self.exchange("GET", f"/m/WxJk.ashx?a={encoded('demo')}&b={encoded('1')}"
                                              f"&c={encoded('Nothing')}")[0], 400)

    def test_head_picture(self):
        status, ctype, body = self.exchange("GET", "/wx/head.svg?n=1&i=3")
        self.assertEqual((status, ctype), (200, "image/svg+xml"))
        self.assertTrue(body.startswith(b"<svg"))


if __name__ == "__main__":
    unittest.main()
