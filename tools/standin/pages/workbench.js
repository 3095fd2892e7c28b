// Sample workbench page for the local stand-in.
//
// The client calls the global functions below by name and reads/writes the
// qdclient and ad objects. The page calls the client through the synchronous
// global object window.quindovb; every call is written to the log panel.
"use strict";

// ---------------------------------------------------------------------------
// Log panel

var LOG_LIMIT = 500;

function byId(id) {
  return document.getElementById(id);
}

function timeText() {
  const d = new Date();
  const pad = (n, w) => String(n).padStart(w || 2, "0");
  return pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds()) +
    "." + pad(d.getMilliseconds(), 3);
}

// Text as one readable log line: line breaks shown as \n, long text cut.
function show(value) {
  if (value === undefined) return "undefined";
  if (value === null) return "null";
  let s = String(value).replace(/\r/g, "\\r").replace(/\n/g, "\\n");
  if (s.length > 400) s = s.slice(0, 400) + "…(" + s.length + " 字)";
  return s;
}

function log(line, bad) {
  const box = byId("Log");
  if (!box) return;
  const row = document.createElement("div");
  if (bad) row.className = "bad";
  const time = document.createElement("span");
  time.className = "time";
  time.textContent = timeText() + " ";
  row.appendChild(time);
  row.appendChild(document.createTextNode(line));
  box.appendChild(row);
  reportToStandin({ line: line });
  while (box.childNodes.length > LOG_LIMIT) box.removeChild(box.firstChild);
  box.scrollTop = box.scrollHeight;
}

function vbData() {
  return byId("VbData").value;
}

// Tells the stand-in what the page received, for tests that drive the
// client from outside ("?journey=1").
var JOURNEY = new URLSearchParams(location.search).get("journey") === "1";
function reportToJourney(settings, done) {
  if (!JOURNEY) return;
  const request = new XMLHttpRequest();
  request.open("POST", "/__standin/page");
  request.setRequestHeader("Content-Type", "application/json");
  if (done) request.onload = function () { done(request.responseText); };
  request.send(JSON.stringify(settings));
}

// One log line for a function the client called.
// Tests that drive the client from outside read the log, and where the
// buttons are, from the stand-in (tools/standin/pagelog.py), once they have
// turned the report on.
var standinReport = { enabled: null, queue: [] };
function postToStandin(body) {
  fetch("/__standin/pagelog", { method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body) }).catch(function () {});
}
function reportToStandin(body) {
  if (standinReport.enabled === false || !/^https?:$/.test(location.protocol)) return;
  if (standinReport.enabled) { postToStandin(body); return; }
  standinReport.queue.push(body);
  if (standinReport.queue.length > 1) return;
  fetch("/__standin/pagelog").then(function (r) { return r.json(); }).then(function (state) {
    standinReport.enabled = !!state.enabled;
    if (standinReport.enabled) standinReport.queue.forEach(postToStandin);
    standinReport.queue = [];
    if (standinReport.enabled) reportLayout();
  }).catch(function () { standinReport.enabled = false; });
}
function reportLayout() {
  if (!standinReport.enabled) return;
  const buttons = {};
  Array.prototype.forEach.call(document.querySelectorAll("button"), function (b) {
    const r = b.getBoundingClientRect();
    const text = b.textContent.trim();
    if (text && r.width > 0 && !(text in buttons)) buttons[text] = [r.left, r.top, r.width, r.height];
  });
  postToStandin({ layout: { ratio: window.devicePixelRatio, width: window.innerWidth,
    height: window.innerHeight, buttons: buttons } });
}
window.addEventListener("resize", function () { setTimeout(reportLayout, 100); });

function logClientCall(name, args) {
  const list = Array.prototype.map.call(args, show).join(", ");
  log(name + (args.length ? "(" + list + ")" : "") + ": VbData=" + show(vbData()));
  reportToJourney({ call: { name: name, args: Array.prototype.map.call(args, String) } });
}

// ---------------------------------------------------------------------------
// Functions the client calls

// The presence the client asked for; the page takes it and reports it back
// the way the service's page does, after the client's call has returned.
var PRESENCE_WORDS = { "1": "在线", "2": "离开", "0": "隐身" };
var chgztCalls = [];
function chgzt(n) {
  logClientCall("chgzt", arguments);
  const code = String(n);
  chgztCalls.push(code);
  const shown = byId("Presence");
  if (shown && PRESENCE_WORDS[code]) shown.textContent = PRESENCE_WORDS[code];
  setTimeout(function () {
    if (hasBridge() && PRESENCE_WORDS[code]) window.quindovb.gaibianzt(code);
  }, 0);
}
function cmessage(n) { logClientCall("cmessage", arguments); }
function client_quiet(n) { logClientCall("client_quiet", arguments); }
function exit() { logClientCall("exit", arguments); }
function chaxunweichuli() { logClientCall("chaxunweichuli", arguments); }
function DcReady(x) { logClientCall("DcReady", arguments); }
function sendcapture() { logClientCall("sendcapture", arguments); }
function sendfile() { logClientCall("sendfile", arguments); }
function cmsg(id, laiyuan) { logClientCall("cmsg", arguments); }
function Top_MoreNews() { logClientCall("Top_MoreNews", arguments); }
// Scripts the secondary windows run here.
var topRan = [];
function wbLog(text) {
  topRan.push(String(text));
  log("子窗口: " + text);
  reportToJourney({ call: { name: "wbLog", args: [String(text)] } });
}
function mark(text) { wbLog(text); }
function AddLastChats() { logClientCall("AddLastChats", arguments); }
function FkLastChats() { logClientCall("FkLastChats", arguments); }

// Named by the bridge tests as a callback.
function onAnswer(text) { logClientCall("onAnswer", arguments); }

// Client settings the client reads and writes.
var qdclient = {
  client: "1",
  leavetime: "30",
  hot_key: "1",
  msg_fs: "0",
  sound: "1",
  is_max: "0",
  clear_sound: function () { log("qdclient.clear_sound()"); },
  uploading: function () { log("qdclient.uploading()"); }
};

// Upgrade and notice data. An empty ad_id means there is no notice to show.
var ad = {
  last_version: "1.0.0",
  upgrade_url: (location.protocol === "http:" || location.protocol === "https:"
    ? location.origin : "http://127.0.0.1") + "/upgrade/quindo-setup.exe",
  Delay: "5",
  anniu_leixing: "1",
  ad_id: "",
  ad_title: "系统公告",
  ad_url: "",
  content: "欢迎使用 QUINDO 工作台（本地）。",
  more_url: ""
};

// ---------------------------------------------------------------------------
// Bridge tests

function hasBridge() {
  return !!window.quindovb;
}

function updateBridgeNote() {
  const note = byId("BridgeNote");
  const on = hasBridge();
  note.textContent = on ? "已连接客户端" : "未连接客户端";
  note.className = on ? "note connected" : "note";
}

// Makes one synchronous call. The answer is expected in VbData (or in the
// element named by WbEle) by the time the call returns, so it is read on the
// line right after the call.
function vbMache(label, request, expected) {
  if (!hasBridge()) {
    log(label + ": 未连接客户端", true);
    return;
  }
  byId("VbData").value = "";
  try {
    const ret = window.quindovb.VBMache(request);
    const vb = byId("VbData").value;
    log(label + ": 返回=" + show(ret) + " VbData=" + show(vb));
    if (expected !== undefined) {
      const ok = vb === expected;
      log(label + ": 期望 VbData=" + show(expected) + (ok ? "，符合" : "，不符"), !ok);
    }
  } catch (e) {
    log(label + ": 出错 " + e, true);
  }
}

// The chat record the text tests store, replace and delete.
var CHAT_ROW = {
  Wxuserid: "u1", Iid: 7, a: "1", b: "", c: "1001", d: "", e: "", f: "", g: "",
  h: "2026-12-12 10:30:00"
};

var MISSING_ID_ANSWER = JSON.stringify(["1|参数错误useri或cid为空"]);

function chatTextToMyData() {
  byId("MyData").value = byId("ChatText").value;
  log("MyData=" + show(byId("MyData").value));
}

var tests = {
  storeChat: function () {
    chatTextToMyData();
    vbMache("保存聊天文本", JSON.stringify({
      Tname: "VBFkChats", Act: "add", JData: JSON.stringify(CHAT_ROW),
      WbData: "1", WbEle: "", Jcontrl: ""
    }));
  },

  latestChat: function () {
    vbMache("取最新文本", "-VBFkChats,,u1,7,,1001");
  },

  replaceChat: function () {
    chatTextToMyData();
    vbMache("替换文本", JSON.stringify({
      Tname: "VBFkChats", Act: "histroy", JData: JSON.stringify(CHAT_ROW),
      WbData: "1", WbEle: "", Jcontrl: ""
    }));
  },

  deleteChat: function () {
    vbMache("删除文本", JSON.stringify({
      Tname: "VBFkChats", Act: "del", JData: JSON.stringify({ Wxuserid: "u1", Iid: 7 }),
      WbData: "1", WbEle: "", Jcontrl: ""
    }));
  },

  deleteNoIid: function () {
    vbMache("删除（Iid 为空）", JSON.stringify({
      Tname: "VBFkChats", Act: "del", JData: JSON.stringify({ Wxuserid: "u1", Iid: "" }),
      WbData: "1", WbEle: "", Jcontrl: ""
    }), MISSING_ID_ANSWER);
  },

  unknownTarget: function () {
    vbMache("未知目标", JSON.stringify({
      Tname: "VBNoSuchTable", Act: "get", JData: "",
      WbData: "1", WbEle: "", Jcontrl: ""
    }), "[]");
  },

  deliverOutBox: function () {
    if (!hasBridge()) {
      log("投递到 OutBox: 未连接客户端", true);
      return;
    }
    byId("OutBox").value = "";
    byId("VbData").value = "";
    try {
      const ret = window.quindovb.VBMache(JSON.stringify({
        Tname: "VBFkChats", Act: "del", JData: JSON.stringify({ Wxuserid: "u1", Iid: "" }),
        WbData: "1", WbEle: "OutBox", Jcontrl: ""
      }));
      const out = byId("OutBox").value;
      const ok = out === MISSING_ID_ANSWER;
      log("投递到 OutBox: 返回=" + show(ret) + " OutBox=" + show(out) + " VbData=" + show(vbData()));
      log("投递到 OutBox: 期望 OutBox=" + show(MISSING_ID_ANSWER) + (ok ? "，符合" : "，不符"), !ok);
    } catch (e) {
      log("投递到 OutBox: 出错 " + e, true);
    }
  },

  callback1: function () {
    callbackTest("回调 JPra=1", { JPra: "1", JFun: "onAnswer", JQt: "" });
  },

  callback2: function () {
    callbackTest("回调 JPra=2", { JPra: "2", JFun: "onAnswer", JQt: "附加参数:甲" });
  },

  callback3: function () {
    callbackTest("回调 JPra=3", { JPra: "3", JFun: "onAnswer", JQt: "附加参数:乙" });
  },

  callbackBare: function () {
    callbackTest("回调 FkLastChats", { JPra: "", JFun: "FkLastChats", JQt: "" });
  },

  roundTrip: function () {
    if (!hasBridge()) {
      log("往返测速: 未连接客户端", true);
      return;
    }
    byId("SpeedResult").textContent = "测速中…";
    // Let the page repaint before the loop blocks it.
    setTimeout(roundTripRun, 30);
  }
};

// A request with a known answer, so the callback's argument can be checked.
function callbackTest(label, jcontrl) {
  vbMache(label, JSON.stringify({
    Tname: "VBFkChats", Act: "del", JData: JSON.stringify({ Wxuserid: "u1", Iid: "" }),
    WbData: "1", WbEle: "", Jcontrl: JSON.stringify(jcontrl)
  }));
}

function roundTripRun() {
  const calls = 1000;
  const request = JSON.stringify({
    Tname: "VBNoSuchTable", Act: "get", JData: "", WbData: "0", WbEle: "", Jcontrl: ""
  });
  try {
    const start = performance.now();
    for (let i = 0; i < calls; i++) window.quindovb.VBMache(request);
    const average = (performance.now() - start) / calls;
    const text = calls + " 次，平均 " + average.toFixed(3) + " 毫秒/次";
    byId("SpeedResult").textContent = text;
    log("往返测速: " + text);
  } catch (e) {
    byId("SpeedResult").textContent = "出错";
    log("往返测速: 出错 " + e, true);
  }
}

// ---------------------------------------------------------------------------
// The connection to the service. As the service's own workbench does, the
// page tells the client when it loses the service ("0") and when it has it
// back ("1").

var SERVICE_CHECK_MS = 2000;
var serviceReached = true;

function watchService() {
  const controller = new AbortController();
  const timer = setTimeout(function () { controller.abort(); }, SERVICE_CHECK_MS);
  fetch("/health?t=" + Date.now(), { cache: "no-store", signal: controller.signal })
    .then(function (response) { return response.ok; }, function () { return false; })
    .then(function (reached) {
      clearTimeout(timer);
      if (reached !== serviceReached) {
        serviceReached = reached;
        log(reached ? "服务连接已恢复" : "服务连接中断", !reached);
        try {
          if (hasBridge()) window.quindovb.pandingwangluo(reached ? "1" : "0");
        } catch (e) {
          log("pandingwangluo: 出错 " + e, true);
        }
      }
      setTimeout(watchService, SERVICE_CHECK_MS);
    });
}

// ---------------------------------------------------------------------------
// Start-up

function startPage() {
  const buttons = document.querySelectorAll("#BridgePanel button[data-act]");
  Array.prototype.forEach.call(buttons, function (button) {
    const test = tests[button.getAttribute("data-act")];
    button.addEventListener("click", function () {
      updateBridgeNote();
      test();
    });
  });
  byId("ClearLog").addEventListener("click", function () { byId("Log").textContent = ""; });
  updateBridgeNote();
  // The client may attach quindovb after the page has loaded.
  setInterval(updateBridgeNote, 1000);
  setTimeout(watchService, SERVICE_CHECK_MS);
  log("页面已加载: " + document.title);
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", startPage);
} else {
  startPage();
}
