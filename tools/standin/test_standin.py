#!/usr/bin/env python3
"""Tests of the local stand-in: start-up line, /health, pages, path refusals,
the account service host, the login host."""

import html
import http.client
import json
import os
import re
import signal
import subprocess
import sys
import threading
import unittest
import urllib.parse
from html.parser import HTMLParser

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "standin.py")
sys.path.insert(0, HERE)
import fkinfo  # noqa: E402
import login  # noqa: E402
import picupload  # noqa: E402

READY_LINE = re.compile(r"^standin listening on http://127\.0\.0\.1:(\d+)$")


class ElementIds(HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids = set()
        self.names = set()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if "name" in attrs:
            self.names.add(attrs["name"])


class StandInCase(unittest.TestCase):
    """Runs one stand-in for the test class, started with ARGS."""

    ARGS = []

    @classmethod
    def setUpClass(cls):
        cls.proc = subprocess.Popen(
            [sys.executable, STANDIN, "--port", "0", "--quiet", *cls.ARGS],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = []
        reader = threading.Thread(target=lambda: line.append(cls.proc.stdout.readline()))
        reader.start()
        reader.join(10)
        match = READY_LINE.match(line[0].rstrip("\n")) if line else None
        if not match:
            cls.proc.kill()
            cls.proc.wait()
            raise RuntimeError(f"stand-in did not start: {line!r} {cls.proc.stderr.read()}")
        cls.port = int(match.group(1))

    @classmethod
    def tearDownClass(cls):
        if cls.proc.poll() is None:
            cls.proc.kill()
            cls.proc.wait()
        cls.proc.stdout.close()
        cls.proc.stderr.close()

    def exchange(self, method, path, value=None, body=None, headers=None):
        """One request; a JSON `value` is sent as the body. Answers the
        status, the content type and the body's bytes."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            headers = dict(headers or {})
            if value is not None:
                body = json.dumps(value).encode("utf-8")
                headers["Content-Type"] = "application/json"
            conn.request(method, path, body=body, headers=headers)
            resp = conn.getresponse()
            return resp.status, resp.getheader("Content-Type", ""), resp.read()
        finally:
            conn.close()


class StandinTest(StandInCase):
    def get(self, path, method="GET"):
        return self.exchange(method, path)

    def test_health(self):
        status, ctype, body = self.get("/health")
        self.assertEqual(status, 200)
        self.assertEqual(body, b"ok")

    def test_workbench_page(self):
        status, ctype, body = self.get("/workbench.html")
        self.assertEqual(status, 200)
        self.assertEqual(ctype, "text/html; charset=utf-8")
        page = body.decode("utf-8")
        self.assertIn("<title>QUINDO 工作台 (本地)</title>", page)
        parser = ElementIds()
        parser.feed(page)
        self.assertLessEqual({"VbData", "MyData", "OutBox"}, parser.ids)
        self.assertLessEqual({"VbData", "MyData", "OutBox", "beh_safe_page"}, parser.names)

    def test_script_and_style_types(self):
        status, ctype, body = self.get("/workbench.js?v=1")
        self.assertEqual((status, ctype), (200, "text/javascript; charset=utf-8"))
        for name in ("chgzt", "cmessage", "client_quiet", "exit", "chaxunweichuli", "DcReady",
                     "sendcapture", "sendfile", "cmsg", "Top_MoreNews", "AddLastChats",
                     "FkLastChats", "onAnswer"):
            self.assertIn(f"function {name}(".encode(), body)
        status, ctype, _ = self.get("/workbench.css")
        self.assertEqual((status, ctype), (200, "text/css; charset=utf-8"))

    def test_alert_demo_buttons(self):
        # Each demo button of the workbench raises one kind of alert.
        _, _, page = self.get("/workbench.html")
        self.assertIn(b'<script src="alertdemo.js">', page)
        status, ctype, body = self.get("/alertdemo.js")
        self.assertEqual((status, ctype), (200, "text/javascript; charset=utf-8"))
        for kind in (b"balloon", b"webRow", b"weChatRow", b"tipMessage", b"tipWaiting", b"tipWeChat",
                     b"flashCall", b"shake", b"confirm", b"message", b"clearAll"):
            self.assertIn(b'data-alert="' + kind + b'"', page)
            self.assertIn(kind + b": function", body)
        for call in (b"showqipao", b"xiaoxi_tishi", b"showtishi1", b"shanshuo", b"Zhendong1",
                     b"querenkuang", b"tanchuk", b"qing_kong"):
            self.assertIn(b'"' + call + b'"', body)

    def test_answers_without_end(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            conn.request("GET", "/__standin/endless")
            response = conn.getresponse()
            self.assertEqual(response.status, 200)
            self.assertIsNone(response.getheader("Content-Length"))
            self.assertEqual(len(response.read(1 << 20)), 1 << 20)
        finally:
            conn.close()
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            conn.request("GET", "/__standin/endless?declared=1")
            self.assertEqual(conn.getresponse().getheader("Content-Length"), str(10 ** 12))
        finally:
            conn.close()
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            conn.request("GET", "/__standin/trickle?interval_ms=20")
            response = conn.getresponse()
            self.assertEqual(response.getheader("Content-Length"), "1000000")
            self.assertEqual(response.read(3), b"xxx")
        finally:
            conn.close()

    def test_head(self):
        status, ctype, body = self.get("/workbench.html", method="HEAD")
        self.assertEqual((status, body), (200, b""))

    def test_missing_is_404(self):
        self.assertEqual(self.get("/no-such-page.html")[0], 404)
        self.assertEqual(self.get("/sub/no-such-page.html")[0], 404)
        # http.server folds leading slashes, so this asks for pages/etc/passwd.
        self.assertEqual(self.get("//etc/passwd")[0], 404)

    def test_traversal_refused(self):
        for path in ("/../standin.py", "/pages/../../standin.py", "/%2e%2e/standin.py",
                     "/%2E%2E%2Fstandin.py", "/..%2fstandin.py", "/..%5cstandin.py",
                     "/..\\standin.py", "/%2fetc%2fpasswd",
                     "/%252e%252e/standin.py", "/./workbench.html", "/C:%5cWindows",
                     "/workbench.html%00", "http://127.0.0.1/../standin.py", "*"):
            with self.subTest(path=path):
                status, _, body = self.get(path)
                self.assertIn(status, (400, 403))
                self.assertNotIn(b"ThreadingHTTPServer", body)
                self.assertNotIn(b"root:", body)


class FkInfoTest(StandInCase):
    """The account service host: decoding of the query values, data, modes."""

    USER, NUMBER = "客服u1", "7"

    ARGS = ["--fkinfo-user", USER, "--fkinfo-number", NUMBER]

    def setUp(self):
        self.assertEqual(self.request("POST", "/__standin/fkinfo", {"reset": True})[0], 200)
        self.assertEqual(self.request("POST", "/__standin/media")[0], 200)

    def request(self, method, path, value=None, body=None, headers=None):
        status, _, answer = self.exchange(method, path, value, body, headers)
        return status, answer

    def talker_info(self, user=USER, number=NUMBER, command="GetTalkerInfo"):
        query = "a={}&b={}&c={}&d=3,5&rd=2026/12/12%2010:00:000.25".format(
            *(fkinfo.encode_query_value(v) for v in (user, number, command)))
        return self.request("GET", "/FkInfo.ashx?" + query)

    def test_query_value_encoding(self):
        self.assertEqual(fkinfo.encode_query_value("abc"), "00D600D500D4")
        self.assertEqual(len(fkinfo.encode_query_value("你")), 4)
        for text in ("客服u1", "7", "GetTalkerInfo", ""):
            self.assertEqual(fkinfo.decode_query_value(fkinfo.encode_query_value(text)), text)
        for bad in ("00D", "00G6", "zz00"):
            self.assertIsNone(fkinfo.decode_query_value(bad))

    def test_owner_gets_consistent_lists(self):
        status, body = self.talker_info()
        self.assertEqual(status, 200)
        data = json.loads(body.decode("utf-8"))
        self.assertEqual([len(data[k]) for k in ("datalist", "TalkerList", "Chatslist", "Tellist")],
                         [20, 20, 20, 5])
        visitors = {v["d"]: v for v in data["datalist"]}
        for talker in data["TalkerList"]:
            self.assertEqual(visitors[talker["c"]]["s"], talker["a"])
            self.assertEqual(visitors[talker["c"]]["r"], talker["b"])
        self.assertTrue(all(c["c"] in visitors for c in data["Chatslist"]))
        self.assertEqual(list(data["datalist"][0]), list("abcdefghjkopqrst"))
        self.assertEqual(list(data["Chatslist"][0]), list("abcdefgh"))
        self.assertEqual(list(data["TalkerList"][0]), list("abcdefg"))
        self.assertEqual(list(data["Tellist"][0]), list("abcde"))
        status, body = self.request("GET", "/__standin/fkinfo")
        last = json.loads(body)["last"]
        self.assertEqual((last["a"], last["b"], last["c"], last["d"], last["rd"]),
                         (self.USER, self.NUMBER, "GetTalkerInfo", "3,5", "2026/12/12 10:00:000.25"))

    def test_unknown_owner_and_bad_values(self):
        for user, number in (("u2", self.NUMBER), (self.USER, "8")):
            status, body = self.talker_info(user, number)
            self.assertEqual((status, json.loads(body)), (200, fkinfo.EMPTY_LISTS))
        self.assertEqual(self.talker_info(command="MyFg")[0], 400)
        self.assertEqual(self.request("GET", "/FkInfo.ashx?a=00D&b=00D6&c=00D6")[0], 400)

    def test_large_set_sizes(self):
        data = fkinfo.generate("large")
        self.assertEqual([len(data[k]) for k in ("datalist", "TalkerList", "Chatslist", "Tellist")],
                         [10000, 10000, 10000, 1000])

    def test_modes(self):
        cases = {"error": 500, "broken": 200, "empty": 200, "othershape": 200}
        for mode, expected in cases.items():
            with self.subTest(mode=mode):
                self.assertEqual(self.request("POST", "/__standin/fkinfo", {"mode": mode})[0], 200)
                status, body = self.talker_info()
                self.assertEqual(status, expected)
                if mode == "broken":
                    self.assertRaises(ValueError, json.loads, body.decode("utf-8", "replace"))
                elif mode == "empty":
                    self.assertEqual(body, b"")
                elif mode == "othershape":
                    self.assertNotIn("datalist", json.loads(body))
        self.assertEqual(self.request("POST", "/__standin/fkinfo?mode=slow&delay_ms=50&charset=gbk")[0], 200)
        status, body = self.talker_info()
        self.assertEqual(len(json.loads(body.decode("gbk"))["datalist"]), 20)
        for bad in ({"mode": "sideways"}, {"size": "huge"}, {"delay_ms": -1}, {"charset": "latin-9"}):
            self.assertEqual(self.request("POST", "/__standin/fkinfo", bad)[0], 400)

    def test_media_upload(self):
        boundary = "---------------------------7daabcdefghij"
        body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"Test\"\r\n\r\n123456\r\n"
                f"--{boundary}\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"图.jpg\"\r\n"
                f"Content-Type: image/pjpeg\r\n\r\n").encode("gbk") + b"\xff\xd8\r\n\xff" \
            + f"\r\n--{boundary}--\r\n".encode("gbk")
        headers = {"Content-Type": f"multipart/form-data; boundary={boundary}"}
        status, answer = self.request("POST", "/cgi-bin/media/upload?access_token=t1&type=image",
                                      body=body, headers=headers)
        self.assertEqual(status, 200)
        self.assertIn("media_id", json.loads(answer))
        last = json.loads(self.request("GET", "/__standin/media")[1])["last"]
        self.assertEqual((last["fields"], last["filename"], last["file_size"]), ({"Test": "123456"}, "图.jpg", 5))
        status, answer = self.request("POST", "/cgi-bin/media/upload?access_token=expired&type=image",
                                      body=body, headers=headers)
        self.assertEqual(json.loads(answer)["errcode"], 40001)
        self.assertEqual(json.loads(self.request("GET", "/__standin/media")[1])["uploads"], 2)


class Inputs(HTMLParser):
    """Values of the input elements by id."""

    def __init__(self):
        super().__init__()
        self.values = {}

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "input" and "id" in attrs:
            self.values[attrs["id"]] = attrs.get("value", "")


class LoginTest(StandInCase):
    """The login host: the sign-in answer, the check page, /ad.jsp, control."""

    ACCOUNT, PASSWORD = "客服1", "pw甲1"

    ARGS = ["--login-account", ACCOUNT, "--login-password", PASSWORD]

    def setUp(self):
        self.assertEqual(self.request("POST", "/__standin/login", {"reset": True})[0], 200)

    def request(self, method, path, value=None):
        status, _, answer = self.exchange(method, path, value)
        return status, answer.decode("utf-8")

    def sign_in(self, password=PASSWORD, account=ACCOUNT):
        query = "zh={}&gh=qd&password={}&client=vb&m=2".format(
            urllib.parse.quote(account), login.encode_password(password))
        status, page = self.request("GET", "/microsoft-lo.jsp?" + query)
        self.assertEqual(status, 200)
        body = re.search(r"<body>(.*)</body>", page, re.S).group(1)
        return json.loads(html.unescape(body)), page

    def check(self, url):
        parts = urllib.parse.urlsplit(url + "&banbenhao=0.1.0")
        status, page = self.request("GET", parts.path + "?" + parts.query)
        self.assertEqual(status, 200)
        inputs = Inputs()
        inputs.feed(page)
        return inputs.values

    def test_password_encoding(self):
        self.assertEqual(login.encode_password("abc"), "00C600C500C4")
        self.assertEqual(len(login.encode_password("甲")), 4)
        self.assertEqual(login.decode_password(login.encode_password(self.PASSWORD)), self.PASSWORD)

    def test_sign_in_to_workbench(self):
        answer, page = self.sign_in()
        self.assertEqual(list(answer), ["url", "uname", "adtitle", "adtxt", "adurl", "islogin"])
        self.assertEqual((answer["islogin"], answer["uname"]), ("1", "演示客服"))
        # As the client reads it: the page's "&amp;" and no comma in the address.
        self.assertIn("&amp;zh=", page)
        self.assertNotIn(",", answer["url"])
        inputs = self.check(answer["url"])
        self.assertEqual(inputs["islogin"], "1")
        workbench = urllib.parse.urlsplit(inputs["url"])
        self.assertEqual((workbench.netloc, workbench.path), (f"127.0.0.1:{self.port}", "/workbench.html"))
        self.assertEqual(urllib.parse.parse_qs(workbench.query)["uid"], [self.ACCOUNT])
        self.assertEqual(self.request("GET", workbench.path + "?" + workbench.query)[0], 200)

        control = json.loads(self.request("GET", "/__standin/login")[1])
        self.assertEqual(control["last"]["keys"], ["zh", "gh", "password", "client", "m"])
        self.assertEqual((control["last"]["zh"], control["last"]["password_ok"]), (self.ACCOUNT, True))
        self.assertNotIn(login.encode_password(self.PASSWORD), json.dumps(control))
        self.assertEqual(control["last_check"]["banbenhao"], "0.1.0")

    def test_wrong_password(self):
        answer, _ = self.sign_in(password="pw甲2")
        self.assertEqual((answer["islogin"], answer["url"]), ("2", ""))
        answer, _ = self.sign_in(account="other")
        self.assertEqual(answer["islogin"], "2")

    def test_forced_answers(self):
        for result in ("0", "7", ""):
            with self.subTest(result=result):
                self.assertEqual(self.request("POST", "/__standin/login", {"result": result})[0], 200)
                self.assertEqual(self.sign_in()[0]["islogin"], result)
        self.request("POST", "/__standin/login", {"result": "1"})
        answer, _ = self.sign_in(password="wrong")
        for check, expected in (("2", ("2", "")), ("0", ("0", "")), ("pending", ("", ""))):
            with self.subTest(check=check):
                self.request("POST", "/__standin/login", {"check": check})
                inputs = self.check(answer["url"])
                self.assertEqual((inputs["islogin"], inputs["url"]), expected)
        # A check page the stand-in never issued is not answered yet.
        self.request("POST", "/__standin/login", {"check": "auto"})
        self.assertEqual(self.check(f"http://127.0.0.1:{self.port}/check.jsp?t=unknown")["islogin"], "")

    def test_forced_pages(self):
        self.request("POST", "/__standin/login", {"page": "notfound"})
        self.assertEqual(self.request("GET", "/microsoft-lo.jsp?zh=a")[0], 404)
        self.request("POST", "/__standin/login", {"page": "filemissing", "delay_ms": 20})
        status, page = self.request("GET", "/microsoft-lo.jsp?zh=a")
        self.assertEqual(status, 200)
        self.assertIn("系统找不到指定的文件", page)
        self.request("POST", "/__standin/login", {"page": "empty"})
        self.assertEqual(self.request("GET", "/microsoft-lo.jsp?zh=a"), (200, ""))
        for bad in ({"page": "sideways"}, {"result": "x"}, {"check": "3"}, {"delay_ms": -1},
                    {"workbench": "javascript:x"}, {"ad": {"unknown": "1"}}):
            with self.subTest(bad=bad):
                self.assertEqual(self.request("POST", "/__standin/login", bad)[0], 400)

    def test_ad_page(self):
        status, page = self.request("GET", "/ad.jsp")
        self.assertEqual(status, 200)
        self.assertIn('last_version: "0.1.0"', page)
        self.assertIn(f'ad_url: "http://127.0.0.1:{self.port}/workbench.html"', page)
        self.request("POST", "/__standin/login", {"ad": {"last_version": "9.9.9", "content": "</script><b>x"}})
        page = self.request("GET", "/ad.jsp")[1]
        self.assertIn('last_version: "9.9.9"', page)
        self.assertEqual(page.count("</script>"), 1)


class JourneyPageTest(StandInCase):
    def state(self):
        return json.loads(self.exchange("GET", "/__standin/page")[2].decode("utf-8"))

    def test_calls_recorded_and_alerts_handed_out_once(self):
        self.assertEqual(self.exchange("POST", "/__standin/page", {"reset": 1})[0], 200)
        self.exchange("POST", "/__standin/page", {"call": {"name": "cmsg", "args": ["101", 1]}})
        self.exchange("POST", "/__standin/page", {"raise": "webRow"})
        self.assertEqual(self.state(), {"calls": [{"name": "cmsg", "args": ["101", "1"]}], "queued": ["webRow"]})
        taken = json.loads(self.exchange("POST", "/__standin/page", {"take": 1})[2].decode("utf-8"))
        self.assertEqual(taken, {"taken": ["webRow"]})
        self.assertEqual(self.state()["queued"], [])
        self.assertEqual(self.exchange("POST", "/__standin/page", body=b"[1]",
                                       headers={"Content-Type": "application/json"})[0], 400)


class NoticesTest(StandInCase):
    def setUp(self):
        self.assertEqual(self.exchange("POST", "/__standin/notices", {"reset": True})[0], 200)

    def request(self, method, path, value=None, body=None, headers=None):
        status, _, answer = self.exchange(method, path, value, body, headers)
        return status, answer.decode("utf-8")

    def state(self):
        return json.loads(self.request("GET", "/__standin/notices")[1])

    def test_pushed_notice_and_news(self):
        status, page = self.request("GET", "/ad1.jsp?I=42&x=2026/12/13%2010:00:00")
        self.assertEqual(status, 200)
        self.assertIn('ad_id: "42"', page)
        self.assertEqual(self.state()["ad1_requests"], [{"I": "42", "x": "2026/12/13 10:00:00"}])
        page = self.request("GET", "/news.jsp?id=<b>")[1]
        ids = ElementIds()
        ids.feed(page)
        self.assertTrue({"NewsTitle", "NewsContent"} <= ids.ids)
        self.assertNotIn("<b>", page)

    def test_reports_are_recorded(self):
        page = self.request("GET", "/save_error.jsp")[1]
        names = ElementIds()
        names.feed(page)
        self.assertTrue({"account", "error_type", "error_file", "error_line", "error_miaoshu", "lianxi",
                         "sumit"} <= names.names)
        body = urllib.parse.urlencode({"error_type": "1", "error_miaoshu": "说明", "lianxi": "qq"}).encode()
        status, _ = self.request("POST", "/save_error.jsp", body=body,
                                 headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 200)
        report = self.state()["reports"][0]
        self.assertEqual((report["error_type"], report["error_miaoshu"], report["lianxi"], report["account"]),
                         ("1", "说明", "qq", ""))

    def test_ad_modes(self):
        self.assertEqual(self.request("POST", "/__standin/notices", {"ad_mode": "empty"})[0], 200)
        self.assertNotIn("var ad", self.request("GET", "/ad.jsp")[1])
        self.assertEqual(self.request("POST", "/__standin/notices", {"ad_mode": "nonsense"})[0], 400)
        self.request("POST", "/__standin/notices", {"ad_mode": "normal"})
        self.assertIn("var ad", self.request("GET", "/ad.jsp")[1])


class StopTest(unittest.TestCase):
    def test_sigterm_exits_cleanly(self):
        proc = subprocess.Popen([sys.executable, STANDIN, "--port", "0", "--quiet"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            self.assertRegex(proc.stdout.readline().rstrip("\n"), READY_LINE)
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(10), 0)
            self.assertEqual(proc.stderr.read(), "")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()

    def test_non_loopback_host_refused(self):
        result = subprocess.run([sys.executable, STANDIN, "--host", "0.0.0.0", "--port", "0"],
                                capture_output=True, text=True, timeout=10)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stdout, "")



class PicUploadTest(StandInCase):
    """The picture-upload host and the upload page (picupload.py)."""

    def setUp(self):
        self.control({"reset": True})

    def control(self, settings=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        if settings is None:
            conn.request("GET", "/__standin/picupload")
        else:
            conn.request("POST", "/__standin/picupload", json.dumps(settings),
                         {"Content-Type": "application/json"})
        resp = conn.getresponse()
        body = resp.read()
        conn.close()
        return resp.status, json.loads(body) if resp.status == 200 else None

    def test_keeps_the_exact_request(self):
        import base64
        import socket
        part = (b"--B\r\nContent-Disposition: form-data; name=\"uploadimg\"; filename=\"a.jpg\"\r\n\r\n"
                b"\x00\xffJPEG\r\n--B--")
        request = (b"POST /upload.quindo HTTP/1.1\r\nHost: pic\r\n"
                   b"Content-Type: multipart/form-data, boundary=B\r\nContent-Length: "
                   + str(len(part)).encode() + b"\r\n\r\n" + part)
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as sock:
            sock.sendall(request)
            answer = b""
            while chunk := sock.recv(4096):
                answer += chunk
        status, seen = self.control()
        self.assertEqual(seen["count"], 1)
        self.assertEqual(base64.b64decode(seen["last_request"]), request)
        self.assertEqual(base64.b64decode(seen["last_file"]), b"\x00\xffJPEG")
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"))
        self.assertTrue(answer.endswith(("  " + seen["last_path"] + "\r\n").encode()))
        self.assertEqual(len(seen["last_path"]), 30)

    def test_refuses_unknown_modes(self):
        self.assertEqual(self.control({"mode": "sideways"})[0], 400)
        self.assertEqual(self.control({"mode": "chunked"})[1]["mode"], "chunked")

    def test_upload_page(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request("GET", "/uploadfile.quindo")
        ids = ElementIds()
        ids.feed(conn.getresponse().read().decode("gbk"))
        self.assertIn("Filename", ids.ids)
        self.assertIn("FileName", ids.names)
        self.assertIn("submit", ids.ids)
        for size, expected in ((10, None), (5 * 1024 * 1024 + 1, picupload.TOO_LARGE)):
            body = (b"--X\r\nContent-Disposition: form-data; name=\"FileName\"; filename=\"n.txt\"\r\n\r\n"
                    + b"a" * size + b"\r\n--X--\r\n")
            conn.request("POST", "/uploadfile.quindo", body,
                         {"Content-Type": "multipart/form-data; boundary=X"})
            text = conn.getresponse().read().decode("utf-8")
            if expected:
                self.assertEqual(text, expected)
            else:
                self.assertTrue(text.endswith(".txt"))
        # A Chinese name, posted in the page's code page, is read as sent.
        body = ("--X\r\nContent-Disposition: form-data; name=\"FileName\"; filename=\"报价单.txt\"\r\n\r\n"
                "a\r\n--X--\r\n").encode("gbk")
        conn.request("POST", "/uploadfile.quindo", body, {"Content-Type": "multipart/form-data; boundary=X"})
        conn.getresponse().read()
        self.assertEqual(self.control()[1]["page_file_name"], "报价单.txt")
        conn.close()

class PageLogTest(StandInCase):
    """The page's log kept for journey tests (pagelog.py)."""

    def post(self, body):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request("POST" if body is not None else "GET", "/__standin/pagelog",
                     json.dumps(body) if body is not None else None, {"Content-Type": "application/json"})
        resp = conn.getresponse()
        answer = json.loads(resp.read())
        conn.close()
        return answer

    def test_off_until_enabled(self):
        self.post({"reset": True, "enabled": False})
        self.post({"line": "not kept"})
        self.assertEqual(self.post(None)["lines"], [])
        self.post({"enabled": True})
        self.post({"line": "sendcapture()"})
        self.post({"layout": {"buttons": {"截图": [1, 2, 3, 4]}}})
        state = self.post(None)
        self.assertEqual(state["lines"], ["sendcapture()"])
        self.assertEqual(state["layout"]["buttons"]["截图"], [1, 2, 3, 4])
        self.post({"reset": True, "enabled": False})


if __name__ == "__main__":
    unittest.main()
