// The WeChat side of the sample workbench page: the agent's official
// accounts, their fans with pictures and unread marks, and a fan's chat,
// all through window.quindovb.
//
// Once the client is connected (and the page was opened by a sign-in) the
// panel synchronises by itself: accounts ("TongBu"), each account's
// followers and activity ("TBNOpenid"), then lists the fans ("sel") and
// shows the chat of the first fan with unread messages (the list form
// "-VBWxChats", which ends in AddLastChats).
"use strict";

var wx = {
  userid: new URLSearchParams(location.search).get("uid") || "demo",
  iid: 1,
  accounts: [],
  fans: [],
  current: null,
  started: false
};

function wxById(id) {
  return document.getElementById(id);
}

// One object-form request; answers VbData as the client left it.
function wxCall(target, act, data, myData) {
  if (myData !== undefined) byId("MyData").value = myData;
  byId("VbData").value = "";
  window.quindovb.VBMache(JSON.stringify({
    Tname: target, Act: act, JData: JSON.stringify(data), WbData: "1", WbEle: "", Jcontrl: ""
  }));
  return byId("VbData").value;
}

// The records of an answer ("[{…},{…}]"), or [] when it is not a list.
function wxRecords(answer) {
  try {
    const list = JSON.parse(answer);
    return Array.isArray(list) ? list : [];
  } catch (e) {
    return [];
  }
}

function wxOwner(extra) {
  const data = { Wxuserid: wx.userid, Iid: wx.iid };
  for (const key in extra) data[key] = extra[key];
  return data;
}

function wxStatus(text, bad) {
  const status = wxById("WxStatus");
  status.textContent = text;
  status.className = bad ? "wx-status bad" : "wx-status";
}

// `attempts`: how often to ask again whether the client has the WeChat
// targets while it is still being signed in.
function wxSynchronise(attempts) {
  if (!hasBridge()) {
    wxStatus("未连接客户端", true);
    return;
  }
  // A client without the WeChat targets answers "[]".
  if (wxCall("VBIsWx", "", {}) === "[]") {
    if (attempts > 0) {
      setTimeout(function () { wxSynchronise(attempts - 1); }, 500);
      return;
    }
    wxStatus("客户端未提供微信", true);
    return;
  }
  wxStatus("同步中…");
  wxCall("VBTongBu", "TongBu", wxOwner({ Surl: location.origin, SFglist: "11,12" }));
  wx.accounts = wxRecords(wxCall("VBTongBu", "TBuWxUse", wxOwner({})));
  const states = wx.accounts.map(function (account) {
    const answer = wxCall("VBTongBu", "TBNOpenid", wxOwner({ Wxn: account.Wxn }));
    log("微信同步 " + account.Sname + ": " + show(answer), answer !== "[0]");
    return answer;
  });
  wxShowAccounts();
  wxShowFans();
  const failed = states.filter(function (s) { return s !== "[0]"; }).length;
  wxStatus(failed ? failed + " 个公众号同步失败" : "已同步 " + wx.accounts.length + " 个公众号", failed > 0);
  const unread = wx.fans.filter(function (fan) { return fan.MsgState === "1"; });
  if (unread.length) wxOpenChat(unread[0]);
}

function wxShowAccounts() {
  const box = wxById("WxAccounts");
  box.textContent = "";
  wx.accounts.forEach(function (account) {
    const item = document.createElement("span");
    item.className = "wx-account";
    item.textContent = account.Sname + " (" + account.FWxZh + ")";
    box.appendChild(item);
  });
}

function wxShowFans() {
  wx.fans = wxRecords(wxCall("VBWxUse", "sel", wxOwner({ num: 30, pgsize: 1 })));
  const list = wxById("WxFans");
  list.textContent = "";
  wx.fans.forEach(function (fan) {
    const row = document.createElement("li");
    row.className = fan.MsgState === "1" ? "wx-fan unread" : "wx-fan";
    const picture = document.createElement("img");
    picture.src = fan.headimgurl;
    picture.alt = "";
    const name = document.createElement("span");
    name.className = "wx-name";
    name.textContent = fan.nickname;
    const place = document.createElement("span");
    place.className = "wx-place";
    place.textContent = [fan.fgname, fan.province + fan.city].filter(Boolean).join(" · ");
    row.appendChild(picture);
    row.appendChild(name);
    row.appendChild(place);
    if (fan.MsgState === "1") {
      const mark = document.createElement("b");
      mark.className = "wx-unread";
      mark.title = "未读消息";
      mark.textContent = "未读";
      row.appendChild(mark);
    }
    row.addEventListener("click", function () { wxOpenChat(fan); });
    list.appendChild(row);
  });
  wxById("WxFanCount").textContent = String(wx.fans.length);
}

// The fan's latest chat: the list form puts it into VbData and calls the
// page's AddLastChats.
function wxOpenChat(fan) {
  wx.current = fan;
  wxById("WxChatWith").textContent = fan.nickname;
  Array.prototype.forEach.call(document.querySelectorAll("#WxFans li"), function (row, i) {
    row.classList.toggle("selected", wx.fans[i] === fan);
  });
  byId("VbData").value = "";
  window.quindovb.VBMache("-VBWxChats,," + wx.userid + "," + wx.iid + "," + fan.n + "," + fan.OpenId);
}

// The chat text is the conversation's own HTML; only its text is shown.
function wxShowLastChat() {
  const box = wxById("WxChat");
  const body = new DOMParser().parseFromString(vbData(), "text/html").body;
  const lines = Array.prototype.map.call(body.childNodes, function (node) { return node.textContent; });
  box.textContent = lines.join("\n") || "（没有聊天记录）";
}

function wxSend() {
  const input = wxById("WxMessage");
  if (!wx.current || !input.value || !hasBridge()) return;
  const now = new Date();
  const pad = function (n) { return String(n).padStart(2, "0"); };
  const time = now.getFullYear() + "-" + (now.getMonth() + 1) + "-" + now.getDate() + " " +
    now.getHours() + ":" + pad(now.getMinutes()) + ":" + pad(now.getSeconds());
  wxCall("VBWxChats", "add", wxOwner({
    Wxaddtime: time, Wxn: wx.current.n, Wxopenid: wx.current.OpenId, isload: "1"
  }), "<p class='kf'>" + time + " 客服：" + input.value.replace(/[<&]/g, function (c) {
    return c === "<" ? "&lt;" : "&amp;";
  }) + "</p>");
  input.value = "";
  const fan = wx.current;
  wxShowFans();
  wxOpenChat(wx.fans.find(function (f) { return f.OpenId === fan.OpenId && f.n === fan.n; }) || fan);
}

// AddLastChats is the page function the client calls after the list form;
// the log keeps its line, the panel shows the chat.
var wxLoggedAddLastChats = AddLastChats;
AddLastChats = function () {
  wxLoggedAddLastChats.apply(this, arguments);
  wxShowLastChat();
};

function wxStart() {
  wxById("WxSync").addEventListener("click", function () { wxSynchronise(0); });
  wxById("WxSend").addEventListener("click", wxSend);
  // Opened by a sign-in: synchronise as soon as the client is there.
  if (!new URLSearchParams(location.search).has("sid")) return;
  const timer = setInterval(function () {
    if (!hasBridge() || wx.started) return;
    wx.started = true;
    clearInterval(timer);
    setTimeout(function () { wxSynchronise(5); }, 50);
  }, 200);
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", wxStart);
} else {
  wxStart();
}
