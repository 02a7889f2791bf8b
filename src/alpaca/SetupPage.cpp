// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/SetupPage.h"

#include "core/TextFormat.h"
#include "alpaca/AlpacaSettings.h"

#include <QHash>

namespace kelto::alpaca {

namespace {

// Placeholders are "{{name}}", replaced by escaped text.
const char Template[] = R"html(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{name}}</title>
<style>
body{font-family:sans-serif;margin:2em;max-width:46em}
th{text-align:left;padding-right:2em;font-weight:normal;color:#555}
td{font-weight:bold}
section{margin:1.5em 0}
button{margin:0.2em 0.3em 0.2em 0;padding:0.3em 0.9em}
#halt{font-weight:bold;color:#a00}
#error{color:#a00;min-height:1.2em}
input{width:8em}
</style></head>
<body data-absolute="{{absolute}}" data-manual-step="{{manualStep}}">
<h1 id="deviceName">{{name}}</h1>
<p id="description">{{description}}</p>
<table>
<tr><th>Maker</th><td id="maker">{{manufacturer}}</td></tr>
<tr><th>Driver version</th><td id="driverVersion">{{driverVersion}}</td></tr>
<tr><th>Program version</th><td id="programVersion">{{programVersion}}</td></tr>
</table>

<section>
<h2>Focuser</h2>
<table>
<tr><th>Connected</th><td id="connected">&hellip;</td></tr>
<tr><th>Position</th><td id="position">&hellip;</td></tr>
<tr><th>Moving</th><td id="moving">&hellip;</td></tr>
<tr><th>Temperature</th><td id="temperature">&hellip;</td></tr>
</table>
<p id="error" role="alert"></p>
<p><button id="connect">Connect</button><button id="disconnect">Disconnect</button></p>
<p><label for="target" id="targetLabel">Move to</label> <input id="target" inputmode="numeric">
<button id="move">Move</button></p>
<p><button id="stepIn">In</button><button id="stepOut">Out</button>
by <span id="manualStep">{{manualStep}}</span> steps
<button id="halt">Halt</button></p>
<p>Stored positions (KELTO2):
<button id="goto0" data-slot="0">Go to 0</button><button id="goto1" data-slot="1">Go to 1</button><button
 id="goto2" data-slot="2">Go to 2</button><button id="goto3" data-slot="3">Go to 3</button><button
 id="goto4" data-slot="4">Go to 4</button></p>
</section>

<section>
<h2>Network interface</h2>
<table>
<tr><th>Alpaca address</th><td id="listenUrl">{{listenUrl}}</td></tr>
<tr><th>UniqueID</th><td id="uniqueId">{{uniqueId}}</td></tr>
</table>
<p>The focuser's settings are edited in the driver's setup dialog (the Setup button of the hand box).
{{settingsFile}}The network interface's own settings are under <code>{{platformId}}</code> /
<code>{{subkey}}</code> (BindAddress, Port, DiscoveryPort, AllowedHosts) and take effect at the next start.</p>
</section>

<script>
"use strict";
const api = "/api/v1/focuser/0/";
const absolute = document.body.dataset.absolute === "true";
const manualStep = Number(document.body.dataset.manualStep);
// This page is a client of its own, apart from every other program.  The
// tab keeps its number across reloads: a reloaded page is the same client,
// and its Disconnect lets go of the link the page made before.
const clientId = Number(sessionStorage.getItem("kelto.clientId")) ||
                 1 + Math.floor(Math.random() * 4294967294);
sessionStorage.setItem("kelto.clientId", clientId);
let transaction = 0;
const $ = id => document.getElementById(id);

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

async function show(id, member, format) {
  try {
    $(id).textContent = format(await call("GET", member));
  } catch (e) {
    $(id).textContent = e.message;
  }
}

let refreshing = false;
async function refresh() {
  if (refreshing)
    return;
  refreshing = true;
  try {
    await show("connected", "connected", v => v ? "yes" : "no");
    if (absolute)
      await show("position", "position", v => String(v));
    else
      $("position").textContent = "relative focuser";
    await show("moving", "ismoving", v => v ? "yes" : "no");
    await show("temperature", "temperature", v => v.toFixed(1) + " \u00b0C");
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
$("connect").onclick = () => act(() => call("PUT", "connected", {Connected: "true"}));
$("disconnect").onclick = () => act(() => call("PUT", "connected", {Connected: "false"}));
$("move").onclick = () => act(() => call("PUT", "move", {Position: $("target").value.trim()}));
$("stepIn").onclick = () => act(() => step(-1));
$("stepOut").onclick = () => act(() => step(1));
$("halt").onclick = () => act(() => call("PUT", "halt"));
for (const button of document.querySelectorAll("button[data-slot]"))
  button.onclick = () => act(() => call("PUT", "action",
                                        {Action: "GotoStoredPosition", Parameters: button.dataset.slot}));
refresh();
setInterval(refresh, 500);
</script>
</body></html>
)html";

} // namespace

QByteArray setupPageHtml(const SetupPageState &s)
{
    QString settingsFile;
    if (!s.settingsFile.isEmpty())
        settingsFile = QStringLiteral("All settings live in <code id=\"settingsFile\">%1</code>. ")
                           .arg(s.settingsFile.toHtmlEscaped());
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
    };
    // One pass, so that nothing filled in is taken for a placeholder.
    const QString page = QString::fromUtf8(Template);
    QString html;
    html.reserve(page.size() + 1024);
    qsizetype at = 0;
    for (qsizetype open; (open = page.indexOf(u"{{", at)) >= 0;) {
        const qsizetype close = page.indexOf(u"}}", open);
        html += QStringView(page).sliced(at, open - at);
        html += values.value(page.sliced(open + 2, close - open - 2));
        at = close + 2;
    }
    html += QStringView(page).sliced(at);
    return html.toUtf8();
}

} // namespace kelto::alpaca
