#!/usr/bin/env python3
"""Tests of the local stand-in: start-up line, /health, pages, path refusals."""

import http.client
import os
import re
import signal
import subprocess
import sys
import threading
import unittest
from html.parser import HTMLParser

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "standin.py")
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


class StandinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.proc = subprocess.Popen(
            [sys.executable, STANDIN, "--port", "0", "--quiet"],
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

    def get(self, path, method="GET"):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            conn.request(method, path)
            resp = conn.getresponse()
            return resp.status, resp.getheader("Content-Type", ""), resp.read()
        finally:
            conn.close()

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


if __name__ == "__main__":
    unittest.main()
