"use strict";
// Small helpers for writing replies, shared by the server and the route areas.

function sendJson(res, status, value, headers = {}) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { "content-type": "application/json", "content-length": body.length, ...headers });
  res.end(body);
}

// The service's error body: {"error":{"code":...}}.
function sendError(res, status, code) {
  sendJson(res, status, { error: { code } });
}

function sendText(res, status, text, contentType = "text/plain; charset=utf-8", headers = {}) {
  const body = Buffer.from(text);
  res.writeHead(status, { "content-type": contentType, "content-length": body.length, ...headers });
  res.end(body);
}

function sendHtml(res, status, html) {
  sendText(res, status, html, "text/html; charset=utf-8");
}

// Parses the request body as JSON; undefined when it is not JSON.
function jsonBody(req) {
  try {
    return JSON.parse(req.body.toString("utf8"));
  } catch {
    return undefined;
  }
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

module.exports = { sendJson, sendError, sendText, sendHtml, jsonBody, escapeHtml };
