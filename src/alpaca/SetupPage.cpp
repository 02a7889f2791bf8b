// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/SetupPage.h"

#include "alpaca/AlpacaSettings.h"
#include "core/TextFormat.h"

#include <QHash>

namespace kelto::alpaca {

namespace {

// Placeholders are "{{name}}", replaced by escaped text.
const char Template[] = R"html(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{name}}</title>
<link rel="icon" href="data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'%3E%3Ccircle cx='8' cy='8' r='7' fill='%23b00000'/%3E%3Crect x='7' y='2' width='2' height='9' fill='%23fff'/%3E%3Ccircle cx='8' cy='12.5' r='1.3' fill='%23fff'/%3E%3C/svg%3E">
<script>
// Before the page is drawn, so that a night theme never flashes white.
document.documentElement.dataset.theme = localStorage.getItem("kelto.theme") ||
  (matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light");
</script>
<style>
:root{color-scheme:light;--bg:#fff;--fg:#111;--muted:#555;--accent:#a00;--line:#ccc;--field:#fff;--position:#0050b0;--temperature:#c05000;--move:#777;--comp:#2a8a2a}
:root[data-theme="dark"]{color-scheme:dark;--bg:#121212;--fg:#e4e4e4;--muted:#a8a8a8;--accent:#ff7070;--line:#444;--field:#1e1e1e;--position:#6ab0ff;--temperature:#ffb060;--move:#999;--comp:#7fd07f}
:root[data-theme="night"]{color-scheme:dark;--bg:#000;--fg:#e00000;--muted:#a00000;--accent:#ff2a2a;--line:#4a0000;--field:#120000;--position:#ff2a2a;--temperature:#a00000;--move:#800000;--comp:#c00000}
html,body{background:var(--bg);color:var(--fg);accent-color:var(--accent)}
body{font-family:sans-serif;margin:1.5em 2em;max-width:56em}
header{display:flex;flex-wrap:wrap;align-items:baseline;justify-content:space-between;gap:1em}
h1{margin:0.2em 0}
a{color:var(--accent)}
th{text-align:left;padding-right:2em;font-weight:normal;color:var(--muted)}
td{font-weight:bold}
section,details{margin:1.5em 0}
summary{cursor:pointer;font-size:1.5em;font-weight:bold}
button,input,select{background:var(--field);color:var(--fg);border:1px solid var(--line);border-radius:3px;font:inherit}
button{margin:0.2em 0.3em 0.2em 0;padding:0.3em 0.9em}
button:disabled,input:disabled,select:disabled{opacity:0.45}
#halt{font-weight:bold;color:var(--accent)}
.problem,#error{color:var(--accent);min-height:1.2em}
input{width:8em}
#PortPath{width:24em}
fieldset{border:1px solid var(--line);margin:0.8em 0}
fieldset label.row{display:inline-block;min-width:14em}
.field{margin:0.3em 0}
.field .problem{margin-left:0.6em}
#chart{width:100%;height:auto;border:1px solid var(--line)}
#chart .grid{stroke:var(--line);stroke-width:1}
#chart text{fill:var(--muted);font-size:11px}
#chart .position{fill:none;stroke:var(--position);stroke-width:1.5}
#chart .temperature{fill:none;stroke:var(--temperature);stroke-width:1.5;stroke-dasharray:5 3}
#chart .mark.move{stroke:var(--move);stroke-width:1}
#chart .mark.compensation{stroke:var(--comp);stroke-width:1;stroke-dasharray:2 2}
.legend span{margin-right:1.5em}
#messages{padding-left:1.2em}
#messages time{color:var(--muted);margin-right:0.8em;font-variant-numeric:tabular-nums}
</style></head>
<body data-absolute="{{absolute}}" data-manual-step="{{manualStep}}">
<header>
<h1 id="deviceName">{{name}}</h1>
<label>Theme <select id="theme"><option value="light">light</option><option value="dark">dark</option>
<option value="night">night (red)</option></select></label>
</header>
<p id="description">{{description}}</p>

<section>
<h2>Focuser</h2>
<table>
<tr><th>Connected</th><td id="connected">&mdash;</td></tr>
<tr><th>Position</th><td id="position">&mdash;</td></tr>
<tr><th>Moving</th><td id="moving">&mdash;</td></tr>
<tr><th>Temperature</th><td id="temperature">&mdash;</td></tr>
</table>
<p id="error" role="alert"></p>
<p><button id="connect">Connect</button><button id="disconnect" disabled>Disconnect</button></p>
<p><label for="target" id="targetLabel">Move to</label> <input id="target" inputmode="numeric" disabled>
<button id="move" disabled>Move</button></p>
<p><button id="stepIn" disabled>In</button><button id="stepOut" disabled>Out</button>
by <span id="manualStep">{{manualStep}}</span> steps
<button id="halt" disabled>Halt</button></p>
<div id="storedPositions" hidden>
<h3>Stored positions</h3>
<table id="storedTable"></table>
</div>
</section>

<section>
<h2>The night</h2>
<p><label>Show the last <select id="span"><option value="10">10 minutes</option><option value="60">hour</option>
<option value="180">3 hours</option><option value="720" selected>12 hours</option></select></label>
<a id="csv" href="/setup/v1/focuser/0/history.csv" download>Download as CSV</a></p>
<svg id="chart" viewBox="0 0 800 260" role="img" aria-label="Position and temperature over the night"></svg>
<p class="legend"><span style="color:var(--position)">&#9472; position</span>
<span style="color:var(--temperature)">- - temperature (&deg;C)</span>
<span style="color:var(--move)">| move</span><span style="color:var(--comp)">: compensation step</span></p>
</section>

<section>
<h2>Messages</h2>
<p id="noMessages">No message since the driver started.</p>
<ol id="messages" reversed></ol>
</section>

<details id="setupSection" {{open}}>
<summary>Setup</summary>
<p id="setupReadOnly" hidden>Shown only: the setup is changed from the driver's own computer, unless the driver
was started with <code>--allow-remote-setup</code> (or <code>AllowRemoteSetup</code> is set in its settings).</p>
<form id="setupForm">
<fieldset><legend>KELTO Serial Port</legend>
<div class="field"><select id="ComPort" aria-label="COM port"></select>
<input id="PortPath" list="devices" title="Device of this COM port" aria-label="Device of this COM port">
<datalist id="devices"></datalist><span class="problem" id="ComPort-problem"></span>
<span class="problem" id="PortPath-problem"></span></div>
</fieldset>
<fieldset><legend>Focuser Settings</legend>
<div class="field"><label class="row" for="MaxStep">Maximum Position:</label><input id="MaxStep"
 title="Focuser can't go beyond this"><span class="problem" id="MaxStep-problem"></span></div>
<div class="field"><label class="row" for="MaxInc">Maximum increment:</label><input id="MaxInc"
 title="Programatic limit for the  move method"><span class="problem" id="MaxInc-problem"></span></div>
<div class="field"><label class="row" for="FastModeDelay">MaxStepRate (ms)</label><input id="FastModeDelay"
 title="Do not drive unit faster than this"><span class="problem" id="FastModeDelay-problem"></span></div>
</fieldset>
<fieldset><legend>Focuser Type</legend>
<div class="field"><label title="Simulate on absolute focuser"><input type="radio" name="type" id="Absolute"
 style="width:auto"> Absolute</label>
<label title="Simulate a relative focuser"><input type="radio" name="type" id="Relative" style="width:auto">
 Relative</label><span class="problem" id="Absolute-problem"></span></div>
<div class="field"><label title="Half step motor"><input type="checkbox" id="HalfStep" style="width:auto">
 Half Step</label><span class="problem" id="HalfStep-problem"></span></div>
<div class="field"><label title="Full torque stepping to motor"><input type="checkbox" id="FullTorque"
 style="width:auto"> Full Torque</label><span class="problem" id="FullTorque-problem"></span></div>
<div class="field"><label title="Turn coils off after stepping"><input type="checkbox" id="CoilsOff"
 style="width:auto"> Coils Off</label></div>
<div class="field"><label class="row" for="phaseSelect">Phase  Select</label><input id="phaseSelect"
 title="Select phase order for motor driving, 0-1-2fwd,3-4-5rev"><span class="problem"
 id="phaseSelect-problem"></span></div>
<div class="field"><label title="0 in relative mode, half the maximum position in absolute mode; sent with the setup">
<input type="checkbox" id="ResetPosition" style="width:auto"> Reset Position</label></div>
</fieldset>
<fieldset id="temperatureFields"><legend>Temperature </legend>
<p id="noSensor">No temperature sensor detected: these take effect with one.</p>
<div class="field"><label title="Report temps in Centigrade"><input type="checkbox" id="Centigrade"
 style="width:auto"> Centigrade</label></div>
<div class="field"><label class="row" for="TempMax">Delta T</label><input id="TempMax"
 title="Do temp comp if temp changes by this amount"><span class="problem" id="TempMax-problem"></span></div>
<div class="field"><label class="row" for="TempSteps">Steps / DeltaT:</label><input id="TempSteps"
 title="Focuser position change perDelta T change"><span class="problem" id="TempSteps-problem"></span></div>
<div class="field"><label class="row" for="TempAvgCnt"># reading to average</label><input id="TempAvgCnt"
 title="Take this # of readings then average, max = 300"><span class="problem" id="TempAvgCnt-problem"></span></div>
<div class="field"><label title="If temp comp then also apply backlash"><input type="checkbox" id="Synchronous"
 style="width:auto"> Appy Backlash on Temp comp</label></div>
<div class="field"><label class="row" for="BacklashComp">Comp backlash:</label><input id="BacklashComp"
 title="Steps for backlash when temp comp"><span class="problem" id="BacklashComp-problem"></span></div>
<div class="field"><label title="If checked w/Backlash enabled then backilash on IN direction, else OUT direction">
<input type="checkbox" id="BacklashDir" style="width:auto"> Backlash Dir = IN</label></div>
</fieldset>
<p class="problem" id="setupProblems"></p>
<p class="problem" id="setupRefusal" role="alert"></p>
<p><button id="saveSetup" type="submit">Save</button> <span id="setupSaved"></span></p>
</form>
<fieldset id="traceFields"><legend>Trace for a bug report</legend>
<label><input type="checkbox" id="traceDevice" style="width:auto"> Device traffic (every command and reply)</label><br>
<label><input type="checkbox" id="traceClients" style="width:auto"> Client calls (Alpaca and INDI)</label>
<p>The lines go to the driver's log (<code>journalctl --user -u kelto-focuser</code> for the user service).</p>
</fieldset>
</details>

<section>
<h2>About</h2>
<table>
<tr><th>Maker</th><td id="maker">{{manufacturer}}</td></tr>
<tr><th>Driver version</th><td id="driverVersion">{{driverVersion}}</td></tr>
<tr><th>Program version</th><td id="programVersion">{{programVersion}}</td></tr>
<tr><th>Alpaca address</th><td id="listenUrl">{{listenUrl}}</td></tr>
<tr><th>UniqueID</th><td id="uniqueId">{{uniqueId}}</td></tr>
</table>
<p>{{settingsFile}}The network interface's own settings are under <code>{{platformId}}</code> /
<code>{{subkey}}</code> (BindAddress, Port, DiscoveryPort, AllowedHosts, AllowRemoteSetup) and take effect at the
next start.</p>
</section>

<script>
"use strict";
const api = "/api/v1/focuser/0/";
const page = "/setup/v1/focuser/0/";
// Both follow the setup, as the status tells them.
let absolute = document.body.dataset.absolute === "true";
let manualStep = Number(document.body.dataset.manualStep);
// This page is a client of its own, apart from every other program.  The
// tab keeps its number across reloads: a reloaded page is the same client,
// and its Disconnect lets go of the link the page made before.
const clientId = Number(sessionStorage.getItem("kelto.clientId")) ||
                 1 + Math.floor(Math.random() * 4294967294);
sessionStorage.setItem("kelto.clientId", clientId);
let transaction = 0;
const $ = id => document.getElementById(id);
const dash = "\u2014";

// ---- theme -------------------------------------------------------------
$("theme").value = document.documentElement.dataset.theme;
$("theme").onchange = () => {
  document.documentElement.dataset.theme = $("theme").value;
  localStorage.setItem("kelto.theme", $("theme").value);
};

// ---- the focuser, through the Alpaca API -------------------------------
async function call(verb, member, params = {}) {
  const form = new URLSearchParams(params);
  form.set("ClientID", clientId);
  form.set("ClientTransactionID", ++transaction);
  const reply = verb === "GET"
    ? await fetch(api + member + "?" + form, {cache: "no-store"})
    : await fetch(api + member, {method: "PUT", body: form});
  if (!reply.ok)
    throw new Error(await reply.text());
  const answer = await reply.json();
  if (answer.ErrorNumber !== 0)
    throw new Error(answer.ErrorMessage);
  return answer.Value;
}

async function pageGet(resource) {
  const reply = await fetch(page + resource, {cache: "no-store"});
  if (!reply.ok)
    throw new Error(await reply.text());
  return reply.json();
}

// A value cell: the reading, or a dash with the reason as its tooltip.
async function show(id, member, format) {
  try {
    $(id).textContent = format(await call("GET", member));
    $(id).title = "";
  } catch (e) {
    $(id).textContent = dash;
    $(id).title = e.message;
  }
}

const state = {connected: false, connectAsked: false, connecting: false, moving: false, secondModel: false};

function showButtons() {
  const s = state;
  const busy = s.connecting || s.connectAsked;
  $("connect").disabled = s.connected || busy;
  $("disconnect").disabled = !s.connected;
  for (const id of ["target", "move", "stepIn", "stepOut"])
    $(id).disabled = !s.connected || s.moving;
  $("halt").disabled = !s.connected;
  $("storedPositions").hidden = !s.secondModel;
  for (const button of document.querySelectorAll("button[data-slot]"))
    button.disabled = !s.connected || s.moving || !s.secondModel;
}

function showStoredPositions(stored) {
  const table = $("storedTable");
  if (table.rows.length !== stored.length) {
    table.replaceChildren();
    for (const p of stored) {
      const row = table.insertRow();
      row.insertCell().textContent = String(p.slot);
      row.insertCell().id = "storedDescription" + p.slot;
      row.insertCell().id = "storedPosition" + p.slot;
      const button = document.createElement("button");
      button.id = "goto" + p.slot;
      button.dataset.slot = p.slot;
      button.textContent = "Go to";
      button.onclick = () => act(() => call("PUT", "action",
                                            {Action: "GotoStoredPosition", Parameters: button.dataset.slot}));
      row.insertCell().append(button);
    }
  }
  for (const p of stored) {
    $("storedDescription" + p.slot).textContent = p.description;
    $("storedPosition" + p.slot).textContent = p.position;
  }
}

let refreshing = false;
async function refresh() {
  if (refreshing)
    return;
  refreshing = true;
  try {
    let status = null;
    try {
      status = await pageGet("status");
    } catch (e) {
    }
    if (status) {
      absolute = status.absolute;
      manualStep = status.manualStep;
      $("manualStep").textContent = String(manualStep);
      $("targetLabel").textContent = absolute ? "Move to" : "Move by (steps)";
      state.connecting = status.connecting;
      state.secondModel = status.secondModel && status.storedPositions.length > 0;
      showStoredPositions(status.storedPositions);
      if ($("setupRefusal").dataset.live !== "no")
        $("setupRefusal").textContent = status.setupRefusal;
    }
    try {
      state.connected = await call("GET", "connected");
    } catch (e) {
      state.connected = false;
    }
    $("connected").textContent = state.connecting || state.connectAsked ? "Connecting\u2026"
                                 : state.connected ? "yes" : "no";
    if (state.connected) {
      if (absolute)
        await show("position", "position", v => String(v));
      else
        $("position").textContent = "relative focuser";
      try {
        state.moving = await call("GET", "ismoving");
        $("moving").textContent = state.moving ? "yes" : "no";
      } catch (e) {
        $("moving").textContent = dash;
      }
      await show("temperature", "temperature", v => v.toFixed(1) + " \u00b0C");
    } else {
      state.moving = false;
      for (const id of ["position", "moving", "temperature"]) {
        $(id).textContent = dash;
        $(id).title = "";
      }
    }
    showButtons();
  } finally {
    refreshing = false;
  }
}

// An operator action: the driver's own text when it is refused.
async function act(action) {
  $("error").textContent = "";
  try {
    await action();
  } catch (e) {
    $("error").textContent = e.message;
  }
  refresh();
}

async function step(direction) {
  if (!absolute)
    return call("PUT", "move", {Position: direction * manualStep});
  const position = await call("GET", "position");
  return call("PUT", "move", {Position: position + direction * manualStep});
}

if (!absolute)
  $("targetLabel").textContent = "Move by (steps)";
$("connect").onclick = () => act(async () => {
  state.connectAsked = true;
  showButtons();
  $("connected").textContent = "Connecting\u2026";
  try {
    await call("PUT", "connected", {Connected: "true"});
  } finally {
    state.connectAsked = false;
  }
});
$("disconnect").onclick = () => act(() => call("PUT", "connected", {Connected: "false"}));
$("move").onclick = () => act(() => call("PUT", "move", {Position: $("target").value.trim()}));
$("stepIn").onclick = () => act(() => step(-1));
$("stepOut").onclick = () => act(() => step(1));
$("halt").onclick = () => act(() => call("PUT", "halt"));

// ---- the night: a chart of what the driver keeps -------------------------
const night = {samples: [], marks: [], serverOffset: 0, lastSample: 0, lastMark: 0};

async function loadHistory() {
  const after = Math.max(0, Math.min(night.lastSample, night.lastMark || night.lastSample) - 5000);
  let h;
  try {
    h = await pageGet("history?after=" + (night.samples.length ? after : 0));
  } catch (e) {
    return;
  }
  night.serverOffset = h.now - Date.now();
  for (const x of h.samples)
    if (x[0] > night.lastSample) {
      night.samples.push(x);
      night.lastSample = x[0];
    }
  for (const m of h.marks)
    if (m[0] > night.lastMark) {
      night.marks.push(m);
      night.lastMark = m[0];
    }
  const oldest = h.now - 12 * 3600 * 1000;
  while (night.samples.length && night.samples[0][0] < oldest)
    night.samples.shift();
  while (night.marks.length && night.marks[0][0] < oldest)
    night.marks.shift();
  drawChart();
}

const svgNs = "http://www.w3.org/2000/svg";
function svg(name, attributes, text) {
  const e = document.createElementNS(svgNs, name);
  for (const [k, v] of Object.entries(attributes))
    e.setAttribute(k, v);
  if (text !== undefined)
    e.textContent = text;
  return e;
}

// The values' span with a margin, at least `least` wide, so that a focuser
// at rest is a line in the middle rather than noise.
function range(values, least) {
  let lo = Infinity, hi = -Infinity;
  for (const v of values) {
    lo = Math.min(lo, v);
    hi = Math.max(hi, v);
  }
  if (!isFinite(lo))
    return [0, least];
  if (hi - lo < least) {
    const middle = (hi + lo) / 2;
    lo = middle - least / 2;
    hi = middle + least / 2;
  }
  const pad = (hi - lo) * 0.05;
  return [lo - pad, hi + pad];
}

const clock = ms => new Date(ms).toLocaleTimeString([], {hour: "2-digit", minute: "2-digit"});

function drawChart() {
  const chart = $("chart");
  const W = 800, H = 260, left = 62, right = 52, top = 10, bottom = 28;
  const now = Date.now() + night.serverOffset;
  const span = Number($("span").value) * 60 * 1000;
  const from = now - span;
  const shown = night.samples.filter(x => x[0] >= from);
  const linked = shown.filter(s => s[3]);
  const x = t => left + (t - from) / span * (W - left - right);
  const [pLo, pHi] = range(linked.map(s => s[1]), 40);
  const temps = linked.map(s => s[2]).filter(t => t !== null);
  const [tLo, tHi] = range(temps, 2);
  const yP = p => top + (pHi - p) / (pHi - pLo) * (H - top - bottom);
  const yT = t => top + (tHi - t) / (tHi - tLo) * (H - top - bottom);
  chart.replaceChildren();
  for (let i = 0; i <= 4; ++i) {
    const y = top + i * (H - top - bottom) / 4;
    chart.append(svg("line", {class: "grid", x1: left, x2: W - right, y1: y, y2: y}));
    chart.append(svg("text", {x: left - 4, y: y + 4, "text-anchor": "end"},
                     String(Math.round(pHi - i * (pHi - pLo) / 4))));
    if (temps.length)
      chart.append(svg("text", {x: W - right + 4, y: y + 4}, (tHi - i * (tHi - tLo) / 4).toFixed(1)));
  }
  for (let i = 0; i <= 6; ++i) {
    const t = from + i * span / 6;
    chart.append(svg("text", {x: x(t), y: H - 8, "text-anchor": "middle"}, clock(t)));
  }
  // A line for each stretch the driver was linked, broken where it was not.
  let dP = "", dT = "", lastT = null, lastTemp = false;
  for (const s of shown) {
    const gap = lastT === null || s[0] - lastT > 5000 || !s[3];
    if (s[3]) {
      dP += (gap ? "M" : "L") + x(s[0]).toFixed(1) + " " + yP(s[1]).toFixed(1);
      if (s[2] !== null) {
        dT += (gap || !lastTemp ? "M" : "L") + x(s[0]).toFixed(1) + " " + yT(s[2]).toFixed(1);
        lastTemp = true;
      } else {
        lastTemp = false;
      }
    }
    lastT = s[3] ? s[0] : null;
  }
  const position = svg("path", {class: "position", d: dP || "M0 0"});
  if (shown.length)
    position.dataset.last = String(shown[shown.length - 1][1]);
  chart.append(position);
  chart.append(svg("path", {class: "temperature", d: dT || "M0 0"}));
  for (const m of night.marks.filter(m => m[0] >= from)) {
    const line = svg("line", {class: "mark " + m[1], x1: x(m[0]), x2: x(m[0]), y1: top, y2: H - bottom});
    line.append(svg("title", {}, (m[1] === "move" ? "Move" : "Compensation step") + " from " + m[2] + " to " +
                                 m[3] + " at " + new Date(m[0]).toLocaleTimeString()));
    chart.append(line);
  }
}
$("span").onchange = drawChart;

// ---- the operator's messages ---------------------------------------------
let lastMessage = 0;
async function loadMessages() {
  let answer;
  try {
    answer = await pageGet("messages?after=" + lastMessage);
  } catch (e) {
    return;
  }
  for (const m of answer.messages) {
    const item = document.createElement("li");
    const when = document.createElement("time");
    when.dateTime = new Date(m.time).toISOString();
    when.textContent = new Date(m.time).toLocaleString();
    item.append(when, document.createTextNode(m.text));
    $("messages").prepend(item);
    lastMessage = m.number;
  }
  $("noMessages").hidden = $("messages").children.length > 0;
}

// ---- the setup -----------------------------------------------------------
const numbers = ["MaxStep", "MaxInc", "FastModeDelay", "phaseSelect", "TempMax", "TempSteps", "TempAvgCnt",
                 "BacklashComp"];
const flags = ["HalfStep", "FullTorque", "CoilsOff", "Centigrade", "Synchronous", "BacklashDir"];
let setup = null;
// The dialog's corrective values for members it keeps in hidden fields,
// sent with the next save as the dialog's next OK would take them.
let carried = {};

for (let n = 1; n <= 36; ++n)
  $("ComPort").add(new Option("COM " + n, String(n)));

// The dialog's own interplay: the maximum only in absolute mode, the
// temperature fields only with a sensor, the backlash ones only when it is
// applied, Half Step and Full Torque one at a time.
function showEnabled() {
  const editable = setup && setup.mayChange;
  for (const e of $("setupForm").elements)
    if (e.id !== "saveSetup")
      e.disabled = !editable;
  $("saveSetup").hidden = !editable;
  if (!editable)
    return;
  $("MaxStep").disabled = $("Relative").checked;
  for (const id of ["Centigrade", "TempMax", "TempSteps", "TempAvgCnt", "Synchronous", "BacklashComp", "BacklashDir"])
    $(id).disabled = !setup.sensor;
  if (!$("Synchronous").checked)
    $("BacklashComp").disabled = $("BacklashDir").disabled = true;
}

function showPortPath() {
  $("PortPath").value = setup && setup.portPaths ? setup.portPaths[$("ComPort").value] || "" : "";
}

function showSetup(view) {
  setup = view;
  const m = view.members;
  for (const id of numbers)
    $(id).value = m[id];
  for (const id of flags)
    $(id).checked = m[id];
  $("Absolute").checked = m.Absolute;
  $("Relative").checked = !m.Absolute;
  $("ResetPosition").checked = false;
  $("ComPort").value = String(m.ComPort);
  showPortPath();
  $("PortPath").placeholder = view.mayChange ? "" : "shown on the driver's computer only";
  $("devices").replaceChildren(...(view.devices || []).map(d => new Option(d)));
  $("noSensor").hidden = view.sensor;
  $("setupReadOnly").hidden = view.mayChange;
  $("traceDevice").checked = view.trace.Device;
  $("traceClients").checked = view.trace.Clients;
  $("traceDevice").disabled = $("traceClients").disabled = !view.mayChange;
  showEnabled();
}

async function loadSetup() {
  try {
    showSetup(await pageGet("settings?ClientID=" + clientId));
  } catch (e) {
    $("setupRefusal").textContent = e.message;
  }
}

$("HalfStep").onchange = () => { if ($("HalfStep").checked) $("FullTorque").checked = false; };
$("FullTorque").onchange = () => { if ($("FullTorque").checked) $("HalfStep").checked = false; };
for (const id of ["Absolute", "Relative", "Synchronous"])
  $(id).onchange = showEnabled;
$("ComPort").onchange = showPortPath;

function clearProblems() {
  for (const e of document.querySelectorAll("#setupForm .problem"))
    e.textContent = "";
  $("setupSaved").textContent = "";
}

async function send(resource, body) {
  return fetch(page + resource, {method: "PUT", headers: {"Content-Type": "application/json"},
                                 body: JSON.stringify(body)});
}

$("setupForm").onsubmit = async event => {
  event.preventDefault();
  clearProblems();
  $("setupRefusal").dataset.live = "no";
  const body = {Absolute: $("Absolute").checked, ResetPosition: $("ResetPosition").checked,
                ComPort: Number($("ComPort").value)};
  if (setup && setup.portPaths)
    body.PortPath = $("PortPath").value;
  for (const id of numbers)
    body[id] = $(id).value;
  for (const id of flags)
    body[id] = $(id).checked;
  Object.assign(body, carried);
  try {
    const reply = await send("settings?ClientID=" + clientId, body);
    const type = reply.headers.get("Content-Type") || "";
    const answer = type.startsWith("application/json") ? await reply.json() : {refusal: await reply.text()};
    if (answer.saved) {
      carried = {};
      showSetup(answer);
      $("setupSaved").textContent = "Saved.";
      for (const [name, note] of Object.entries(answer.notes || {}))
        ($(name + "-problem") || $("setupProblems")).textContent = note.messages.join(" ");
    } else if (answer.problems) {
      const others = [];
      for (const [name, p] of Object.entries(answer.problems)) {
        const beside = $(name + "-problem");
        if (beside)
          beside.textContent = p.messages.join(" ");
        else
          others.push(name + ": " + p.messages.join(" "));
        if (!$(name) && p.text !== undefined)
          carried[name] = p.text;
        if (p.text !== undefined && $(name))
          $(name).value = p.text;
      }
      $("setupProblems").textContent = others.join(" ");
    } else {
      $("setupRefusal").textContent = answer.refusal || answer.error || "The setup was not saved";
    }
  } catch (e) {
    $("setupRefusal").textContent = e.message;
  }
};
for (const e of $("setupForm").elements)
  e.addEventListener("input", () => { delete $("setupRefusal").dataset.live; });

async function switchTrace() {
  const reply = await send("trace", {Device: $("traceDevice").checked, Clients: $("traceClients").checked});
  if (!reply.ok)
    $("setupRefusal").textContent = await reply.text();
}
$("traceDevice").onchange = $("traceClients").onchange = switchTrace;
$("setupSection").ontoggle = () => { if ($("setupSection").open) loadSetup(); };

refresh();
setInterval(refresh, 500);
loadHistory();
setInterval(loadHistory, 5000);
loadMessages();
setInterval(loadMessages, 2000);
loadSetup();
</script>
</body></html>
)html";

} // namespace

// Joins the three version numbers with dots and no padding, so 1, 10 and 0 give "1.10.0". Compared
// as plain text that sorts before "1.9.0", so the result is for showing, not for ordering.
// setupPageHtml does not call this function: it prints whatever text its caller has put into the
// state's programVersion.
QString programVersion()
{
    // Each arg() call fills the lowest-numbered marker still left in the text, so the order of the
    // calls decides which number goes where. The three macros must be defined when this file is
    // compiled.
    return QStringLiteral("%1.%2.%3").arg(KELTO_VERSION_MAJOR).arg(KELTO_VERSION_MINOR).arg(KELTO_VERSION_PATCH);
}

// Builds the page in two steps: each value is first turned into text fit for HTML, then one walk
// over the template copies it and puts the values in. The result is a snapshot of the state passed
// in. Once loaded, the page's script fetches the status every 500 ms and replaces the manual step
// and the absolute or relative mode, while the name, description, versions and address stay as
// filled in here until the page is loaded again. The setup form's values are not filled in here at
// all: the script fetches them from the "settings" resource.
QByteArray setupPageHtml(const SetupPageState &s)
{
    // Unlike the other values this one is a whole sentence with its own markup, so it goes into
    // the table below as it is; escaping it there would show its tags as text. It stays null when
    // the state names no settings file. The paragraph in the template then begins with "The
    // network interface's own settings", which reads as complete without it.
    QString settingsFile;
    // Only the path is escaped, and before it is put between the code tags, so that a "&" or "<"
    // in a directory name shows as typed while the tags still work. A path that itself contains
    // "%1" is kept as it is, because no second arg() call runs over the result. The blank after
    // the full stop separates this sentence from the next one, as the template has none between
    // the placeholder and the text that follows it.
    if (!s.settingsFile.isEmpty())
        settingsFile = QStringLiteral("All settings live in <code id=\"settingsFile\">%1</code>. ")
                           .arg(s.settingsFile.toHtmlEscaped());
    // The keys must be spelled exactly as the placeholders are; one entry serves a name used
    // twice, as "name" is in the title and the heading. toHtmlEscaped() covers <, >, & and the
    // double quote, which suits element text and attributes in double quotes. It does not suit
    // script code, where entities are not decoded, so the absolute flag and the manual step reach
    // the script through data attributes of the body. The script compares the flag with the exact
    // word "true" and reads the step with Number(), so their form matters. "open" becomes a bare
    // attribute that unfolds the setup section.
    const QHash<QString, QString> values{
        {QStringLiteral("name"), s.deviceName.toHtmlEscaped()},
        {QStringLiteral("description"), s.description.toHtmlEscaped()},
        {QStringLiteral("manufacturer"), s.manufacturer.toHtmlEscaped()},
        {QStringLiteral("driverVersion"), s.driverVersion.toHtmlEscaped()},
        {QStringLiteral("programVersion"), s.programVersion.toHtmlEscaped()},
        {QStringLiteral("absolute"), s.absolute ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("manualStep"), text::fromInt(s.manualStep)},
        {QStringLiteral("listenUrl"), s.listenUrl.toHtmlEscaped()},
        {QStringLiteral("uniqueId"), s.uniqueId.toHtmlEscaped()},
        {QStringLiteral("settingsFile"), settingsFile},
        {QStringLiteral("platformId"), PlatformDriverId.toHtmlEscaped()},
        {QStringLiteral("subkey"), AlpacaSubkey.toHtmlEscaped()},
        {QStringLiteral("open"), s.openSetup ? QStringLiteral("open") : QString()},
    };
    // One pass, so that nothing filled in is taken for a placeholder.
    const QString page = QString::fromUtf8(Template);
    // The output is a separate string, and the search below runs over the template alone, which is
    // what keeps inserted text from being searched. The walk knows nothing of HTML, CSS or
    // JavaScript: two opening braces side by side anywhere in the template start a placeholder.
    // Styles and script code added there must therefore keep such braces apart, for instance with
    // a blank between them, or a piece of the code is cut out of the page.
    QString html;
    // The extra 1024 characters are room for values longer than their placeholders. This is only a
    // hint to avoid repeated growth while appending: longer values make the string grow as usual,
    // so a long description is not cut off.
    html.reserve(page.size() + 1024);
    // Index of the first template character not yet dealt with. Before each round, everything in
    // front of it has been copied or replaced, and it only moves forward, so the loop must end.
    // The comments below follow one small text, "by {{manualStep}} steps", with a manual step of
    // 25; there the walk starts at 0.
    qsizetype at = 0;
    // The search starts at the end of the previous placeholder, and indexOf() gives -1 when none
    // is left, which ends the loop. The test is ">= 0" because 0 is a valid hit: a text may begin
    // with a placeholder. In the example the braces are found at 3. A template with no placeholder
    // would skip the loop and be copied whole by the line after it.
    for (qsizetype open; (open = page.indexOf(u"{{", at)) >= 0;) {
        // Takes the first pair of closing braces after the opening ones, 15 in the example.
        // Placeholders therefore cannot be nested, and each one in the template must be closed:
        // the lengths below are computed from this index without a test for -1. Since the template
        // is a constant in this file, that is a rule for whoever edits it and does not depend on
        // the state passed in.
        const qsizetype close = page.indexOf(u"}}", open);
        // Copies the plain text in front of the placeholder, here 3 characters, "by ". The view
        // lets the piece be appended without building a temporary string for it. The length cannot
        // be negative, as the search began at the current position, and it is 0 when two
        // placeholders stand directly side by side, which appends nothing.
        html += QStringView(page).sliced(at, open - at);
        // The name lies between the braces: it starts at 3 + 2 = 5 and is 15 - 3 - 2 = 10
        // characters long, "manualStep", for which "25" is appended. It is looked up as it stands,
        // with case and blanks counting, so "{{ manualStep }}" would not match. For a name that is
        // not in the table value() returns an empty string, so a misspelt placeholder vanishes
        // from the page without any error. When adding one, check the finished page for its text.
        html += values.value(page.sliced(open + 2, close - open - 2));
        // Steps over the two closing braces, to 17 in the example. Without the 2 they would be
        // copied into the page as text in front of whatever follows.
        at = close + 2;
    }
    html += QStringView(page).sliced(at);
    // The bytes must be UTF-8, because the template's head declares that charset and the state's
    // texts may hold characters outside ASCII. Such characters take more than one byte, so the
    // length of the returned array, not the number of characters in the string, is the size of the
    // page to be sent.
    return html.toUtf8();
}

} // namespace kelto::alpaca
