// Demo buttons for the client's alerts: each raises one kind through the
// client object quindovb, as the real workbench does when visitors come.
"use strict";

(function () {
  let serial = 0;

  function call(name, args) {
    if (!window.quindovb) {
      log("未连接客户端: " + name, true);
      return;
    }
    log("quindovb." + name + "(" + args.map(function (a) { return JSON.stringify(a); }).join(", ") + ")");
    window.quindovb[name].apply(window.quindovb, args);
  }

  function visitor() {
    serial += 1;
    return "访客" + serial;
  }

  const alerts = {
    balloon: function () {
      call("showqipao", ["1", visitor(), "127.0.0.1", "http://127.0.0.1/product/detail.html?id=12345&from=search"]);
    },
    webRow: function () {
      call("xiaoxi_tishi", [String(100 + serial), visitor(), "北京", "1", "<span style=\"color:#333\">您好，请问在吗？</span>", "0"]);
      call("shanshuo", [1, 0]);
    },
    weChatRow: function () {
      call("xiaoxi_tishi", ["wx" + serial, visitor(), "微信", "3", "", "0"]);
      call("shanshuo", [3, 0]);
    },
    tipMessage: function () { call("showtishi1", [1, "有1条新消息！"]); },
    tipVisitor: function () { call("showtishi1", [1, "有1个访客上线！"]); },
    tipCall: function () { call("showtishi1", [1, "有1个新电话！"]); },
    tipWeChat: function () { call("showtishi1", [1, "收到微信消息"]); },
    tipWaiting: function () { call("showtishi1", [2, "您有客户未回复"]); },
    flashCall: function () { call("shanshuo", [2, 0]); },
    shake: function () { call("Zhendong1", []); },
    confirm: function () { call("querenkuang", ["确定要结束与该访客的对话吗？", "onAnswer('确定')"]); },
    message: function () { call("tanchuk", ["这是一条提示消息，内容较长时会在末尾显示省略号，鼠标停留可看到全文。"]); },
    clearAll: function () { call("qing_kong", []); },
    // The secondary windows, as the buttons of "子窗口与维护" open them.
    openWbFrm: function () { call("ShowWbFrm", ["quindo新窗口", "", "", "", "/webwin.html?n=WbFrm"]); },
    openwebdiaoyong: function () {
      call("Showwebdiaoyong", ["quindo", "", "", "", "/webwin.html?n=webdiaoyong", "mark('webdiaoyong关闭')"]);
    },
    openwebdiaoyong3: function () {
      call("Showwebdiaoyong3", ["quindo", "", "", "", "/webwin.html?n=webdiaoyong3", "mark('webdiaoyong3关闭')"]);
    },
    // The WeChat panel's 同步微信, as the agent clicks it.
    wechatSync: function () { document.getElementById("WxSync").click(); }
  };

  function start() {
    const buttons = document.querySelectorAll("#AlertPanel button[data-alert]");
    Array.prototype.forEach.call(buttons, function (button) {
      const raise = alerts[button.getAttribute("data-alert")];
      // A moment's delay, so that the window can be hidden or left first.
      button.addEventListener("click", function () { setTimeout(raise, 300); });
    });
  }

  // "?tour=alerts": the alerts one after another, for pictures of the
  // signed-in client (scripts/screenshots.sh): a step every 4 s from 6 s
  // after the page loaded.
  const tour = [["balloon"], ["webRow", "weChatRow"], ["tipWaiting"], ["confirm"], ["message"], ["clearAll"]];

  function runTour() {
    tour.forEach(function (step, index) {
      setTimeout(function () {
        step.forEach(function (name) { alerts[name](); });
      }, 6000 + 4000 * index);
    });
  }

  // "?journey=1": alerts a test queued at the stand-in, every half second.
  function takeQueued() {
    reportToJourney({ take: 1 }, function (text) {
      let taken = [];
      try { taken = JSON.parse(text).taken || []; } catch (e) { taken = []; }
      taken.forEach(function (name) {
        if (Object.prototype.hasOwnProperty.call(alerts, name)) alerts[name]();
      });
    });
  }

  function begin() {
    start();
    if (new URLSearchParams(location.search).get("tour") === "alerts")
      runTour();
    if (JOURNEY)
      setInterval(takeQueued, 500);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", begin);
  } else {
    begin();
  }
})();
