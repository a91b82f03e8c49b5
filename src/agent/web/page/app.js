// The agent's page: reads the API, listens to the live event stream, and sends changes as
// JSON with the session's CSRF token. Every text from the agent goes in as text, never as HTML.
"use strict";

(function () {
  const STATE_TEXT = {
    0: "대 기", 1: "파일없음", 2: "위치오류", 3: "전송중", 4: "전송취소", 6: "전송에러",
    7: "중복파일", 8: "포인트부족", 9: "연결초과", 10: "전송완료",
  };
  const REACH_TEXT = { ok: ["정상", "good"], unreachable: ["안 됨", "bad"], "": ["확인 전", ""] };
  const FORWARD_TEXT = {
    upnp: ["UPnP로 열림", "good"], "nat-pmp": ["NAT-PMP로 열림", "good"], failed: ["실패", "bad"],
    off: ["끔", ""], "": ["아직 안 함", ""],
  };

  let csrf = "";
  let events = null;
  let status = null;
  let folders = [];
  let logTimer = null;

  const $ = (id) => document.getElementById(id);

  function el(tag, props, children) {
    const node = document.createElement(tag);
    if (props) {
      for (const [key, value] of Object.entries(props)) {
        if (key === "text") node.textContent = value;
        else if (key === "class") node.className = value;
        else node.setAttribute(key, value);
      }
    }
    for (const child of children || []) if (child) node.appendChild(child);
    return node;
  }

  function bytes(n) {
    n = Number(n) || 0;
    const units = ["B", "KB", "MB", "GB", "TB"];
    let i = 0;
    while (n >= 1024 && i < units.length - 1) { n /= 1024; i++; }
    return (i === 0 ? n.toFixed(0) : n < 10 ? n.toFixed(2) : n < 100 ? n.toFixed(1) : n.toFixed(0)) + " " + units[i];
  }
  function rate(n) { return bytes(n) + "/s"; }
  function duration(seconds) {
    seconds = Math.max(0, seconds || 0);
    const h = Math.floor(seconds / 3600), m = Math.floor((seconds % 3600) / 60);
    return h > 0 ? h + "시간 " + m + "분" : m > 0 ? m + "분" : seconds + "초";
  }

  let toastTimer = null;
  function toast(text, bad) {
    const t = $("toast");
    t.textContent = text;
    t.className = "toast" + (bad ? " bad" : "");
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { t.hidden = true; }, bad ? 6000 : 2500);
  }

  async function api(method, path, body) {
    const init = { method, credentials: "same-origin", headers: {} };
    if (method !== "GET") {
      init.headers["Content-Type"] = "application/json";
      init.headers["X-Talvesso-CSRF"] = csrf;
      init.body = JSON.stringify(body || {});
    }
    const response = await fetch("/api/v1/" + path, init);
    let data = null;
    try { data = await response.json(); } catch (e) { data = null; }
    if (response.status === 401 && path !== "signin") { showSignIn(false); throw new Error("로그인이 필요합니다."); }
    if (!response.ok) throw new Error((data && data.message) || "요청이 거절되었습니다 (" + response.status + ")");
    return data;
  }

  // A change: the button waits, a refusal shows in the program's words.
  async function change(button, method, path, body, done) {
    if (button) button.disabled = true;
    try {
      await api(method, path, body);
      if (done) toast(done);
    } catch (e) {
      toast(e.message, true);
    } finally {
      if (button) button.disabled = false;
    }
  }

  function showSignIn(hasPassword) {
    if (events) { events.close(); events = null; }
    clearInterval(logTimer);
    $("app-view").hidden = true;
    $("who").hidden = true;
    $("signin-view").hidden = false;
    $("signin-form").hidden = !hasPassword;
    $("no-password").hidden = hasPassword;
  }

  // "오전 8:01" for an ISO time; the date too when it was not today.
  function clock(iso) {
    const at = new Date(iso);
    const time = at.toLocaleTimeString("ko-KR", { hour: "numeric", minute: "2-digit" });
    return at.toDateString() === new Date().toDateString() ? time : at.toLocaleDateString("ko-KR") + " " + time;
  }

  // A fact's value, a grey line under it (when), and a warning line (why).
  function fact(id, [text, tone], detail, problem) {
    const dd = $(id);
    dd.className = tone;
    dd.replaceChildren(el("span", { text }));
    if (detail) dd.appendChild(el("small", { text: detail }));
    if (problem) dd.appendChild(el("small", { class: "why", text: problem }));
  }

  // The share clock goes on between pushes (the agent tells it only with other changes).
  let statusAt = 0;
  function showUptime() {
    const s = status;
    if (!s) return;
    const seconds = s.share_seconds + Math.floor((Date.now() - statusAt) / 1000);
    $("uptime").textContent = s.sharing && !s.starting ? duration(seconds) : "-";
  }
  setInterval(showUptime, 1000);

  function renderStatus(s) {
    status = s;
    $("member").textContent = s.logged_in ? s.member : "로그인 안 됨";
    $("points").textContent = Number(s.points).toLocaleString("ko-KR");
    const pill = $("share-state");
    pill.textContent = s.starting ? (s.sharing ? "멈추는 중" : "시작하는 중") : s.sharing ? "공유 중" : "멈춤";
    pill.className = "pill" + (s.sharing ? " ok" : s.starting ? " warn" : "");
    const toggle = $("share-toggle");
    toggle.textContent = s.sharing ? "서버중지" : "서버시작";
    toggle.className = (s.sharing ? "stop" : "primary") + " big";
    toggle.disabled = !!s.starting;
    $("rate").textContent = rate(s.rate);
    $("port").textContent = s.port || "-";
    // The last check's answer with when it ran; the router's answer with the outside port or
    // why it failed.
    const reach = REACH_TEXT[s.reachability] || [s.reachability, ""];
    const checked = s.reachable && s.reachable.checked_at;
    fact("reach", reach, checked ? clock(checked) + " 확인 · 포트 " + s.reachable.port : "",
      (s.reachable && s.reachable.problem) || "");
    const forward = FORWARD_TEXT[s.forwarding] || [s.forwarding, ""];
    const router = s.router || {};
    fact("forward", forward, router.state === "mapped" ? "외부 포트 " + router.external_port : "",
      router.problem || "");
    $("peers").textContent = s.peers + "명";
    $("today").textContent = bytes(s.bytes_today);
    statusAt = Date.now();
    showUptime();
    $("last-error").hidden = !s.last_error;
    $("last-error").textContent = s.last_error || "";
  }

  function renderFolders(list) {
    folders = list;
    const ul = $("folder-list");
    ul.replaceChildren();
    $("folder-count").textContent = list.length + "개";
    if (list.length === 0) ul.appendChild(el("li", { class: "empty", text: "공유 폴더가 없습니다. 아래에서 추가하세요." }));
    for (const f of list) {
      const tags = [el("span", { class: "tag" + (f.in_use ? " on" : ""), text: f.in_use ? "사용" : "일시정지" })];
      if (f.adult) tags.push(el("span", { class: "tag adult", text: "성인" }));
      if (!f.searchable) tags.push(el("span", { class: "tag", text: "검색 안 함" }));
      const pause = el("button", { type: "button", class: "small", text: f.in_use ? "일시정지" : "다시 사용" });
      pause.addEventListener("click", () =>
        change(pause, "PUT", "folders/" + encodeURIComponent(f.name), { in_use: !f.in_use }));
      const remove = el("button", { type: "button", class: "small danger", text: "삭제" });
      remove.addEventListener("click", () => {
        if (confirm("'" + f.name + "' 공유 폴더를 목록에서 뺄까요? 폴더의 파일은 지워지지 않습니다."))
          change(remove, "DELETE", "folders/" + encodeURIComponent(f.name), {}, "공유 폴더를 뺐습니다.");
      });
      ul.appendChild(el("li", { class: f.in_use ? "" : "paused", "data-name": f.name }, [
        el("div", { class: "folder-info" }, [
          el("div", { class: "folder-name" }, [el("span", { text: f.name }), ...tags]),
          el("div", { class: "folder-path", text: f.path + (f.bytes ? " · " + bytes(f.bytes) : ""), title: f.path }),
        ]),
        el("div", { class: "folder-actions" }, [pause, remove]),
      ]));
    }
  }

  // A progress bar; its width is set through the style object (an inline style attribute is
  // refused by the page's policy).
  function bar(percent) {
    const fill = el("i");
    fill.style.width = percent.toFixed(1) + "%";
    return el("div", { class: "bar" }, [fill]);
  }

  function renderTransfers(list) {
    const body = $("transfer-rows");
    body.replaceChildren();
    $("transfer-empty").hidden = list.length > 0;
    $("transfer-count").textContent = list.length + "건";
    for (const t of list) {
      const name = t.file.split(/[\\/]/).pop() || t.file;
      const share = t.size > 0 ? Math.min(100, (100 * t.sent) / t.size) : 0;
      body.appendChild(el("tr", { "data-id": String(t.id) }, [
        el("td", {}, [el("span", { class: "state s" + t.state, text: STATE_TEXT[t.state] || String(t.state) })]),
        el("td", { class: "peer", text: t.peer }),
        el("td", { class: "file", title: t.file }, [el("span", { text: name }), el("small", { text: t.file })]),
        el("td", { class: "num size", text: bytes(t.size) }),
        el("td", { class: "num sent-col" }, [
          el("span", { text: bytes(t.sent) }),
          bar(share),
        ]),
        el("td", { class: "num rate", text: t.state === 3 ? rate(t.rate) : "-" }),
      ]));
    }
  }

  let shownSettings = {};
  function renderSettings(settings) {
    shownSettings = settings;
    const form = $("settings-form");
    for (const input of form.querySelectorAll("input")) {
      const value = settings[input.name];
      if (value === undefined) continue;
      if (input.type === "checkbox") input.checked = value === "1";
      else input.value = value;
    }
  }

  function renderLog(lines) {
    const ol = $("log-lines");
    ol.replaceChildren(...lines.map((line) => el("li", { text: line })));
    ol.scrollTop = ol.scrollHeight;
  }

  async function refreshLog() {
    try { renderLog((await api("GET", "log?lines=40")).lines); } catch (e) { /* shown elsewhere */ }
  }

  function listen() {
    if (events) events.close();
    events = new EventSource("/api/v1/events");
    const live = $("live");
    events.addEventListener("open", () => { live.className = "live on"; $("live-text").textContent = "실시간"; });
    events.addEventListener("error", () => { live.className = "live"; $("live-text").textContent = "다시 연결 중"; });
    events.addEventListener("status", (e) => { renderStatus(JSON.parse(e.data)); refreshLog(); });
    events.addEventListener("folders", (e) => renderFolders(JSON.parse(e.data)));
    events.addEventListener("transfers", (e) => renderTransfers(JSON.parse(e.data)));
  }

  async function showApp() {
    $("signin-view").hidden = true;
    $("app-view").hidden = false;
    $("who").hidden = false;
    const [s, f, t, settings] = await Promise.all([
      api("GET", "status"), api("GET", "folders"), api("GET", "transfers"), api("GET", "settings"),
    ]);
    renderStatus(s);
    renderFolders(f);
    renderTransfers(t);
    renderSettings(settings);
    refreshLog();
    listen();
    clearInterval(logTimer);
    logTimer = setInterval(refreshLog, 10000);
  }

  async function start() {
    const response = await fetch("/api/v1/session", { credentials: "same-origin" });
    const data = await response.json().catch(() => ({}));
    if (response.ok && data.csrf) {
      csrf = data.csrf;
      await showApp();
    } else {
      showSignIn(!!data.password);
    }
  }

  $("signin-form").addEventListener("submit", async (e) => {
    e.preventDefault();
    const button = e.target.querySelector("button");
    button.disabled = true;
    $("signin-error").textContent = "";
    try {
      const data = await api("POST", "signin", { password: $("password").value });
      csrf = data.csrf;
      $("password").value = "";
      await showApp();
    } catch (err) {
      $("signin-error").textContent = err.message;
    } finally {
      button.disabled = false;
    }
  });

  $("signout").addEventListener("click", async () => {
    try { await api("POST", "signout", {}); } catch (e) { /* signed out either way */ }
    csrf = "";
    showSignIn(false);
    start();
  });

  $("share-toggle").addEventListener("click", (e) => {
    const stop = status && status.sharing;
    if (stop && !confirm("공유를 멈출까요? 받고 있는 회원의 전송이 끊깁니다.")) return;
    change(e.target, "POST", stop ? "share/stop" : "share/start", {}, stop ? "공유를 멈췄습니다." : "공유를 시작했습니다.");
  });

  $("add-folder").addEventListener("submit", async (e) => {
    e.preventDefault();
    const button = e.target.querySelector("button");
    const folder = {
      name: $("folder-name").value.trim(),
      path: $("folder-path").value.trim(),
      adult: $("folder-adult").checked,
      searchable: $("folder-search").checked,
      in_use: !$("folder-paused").checked,
    };
    button.disabled = true;
    try {
      await api("POST", "folders", folder);
      toast("공유 폴더를 추가했습니다.");
      e.target.reset();
    } catch (err) {
      toast(err.message, true);
    } finally {
      button.disabled = false;
    }
  });

  $("settings-form").addEventListener("submit", (e) => {
    e.preventDefault();
    // Only what the member changed goes to the agent.
    const values = {};
    for (const input of e.target.querySelectorAll("input")) {
      const value = input.type === "checkbox" ? (input.checked ? "1" : "0") : input.value.trim();
      if (value !== shownSettings[input.name]) values[input.name] = value;
    }
    if (Object.keys(values).length === 0) { toast("바뀐 설정이 없습니다."); return; }
    const button = e.target.querySelector("button");
    change(button, "PUT", "settings", values, "설정을 저장했습니다.").then(async () => {
      try { renderSettings(await api("GET", "settings")); } catch (err) { /* shown already */ }
    });
  });

  start().catch((e) => toast(e.message, true));
})();
