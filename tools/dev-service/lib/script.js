"use strict";
// Plays a scripted reply: status, headers, a body (JSON, text or base64), an
// optional delay before the headers, an optional stream of chunks each after
// its own delay, and how the reply ends ("end", "abort" = the connection is
// dropped, "hang" = left open until the client leaves or the tenant is reset).

const { setTimeout: sleep } = require("node:timers/promises");

function bodyOf(part) {
  if (part.json !== undefined) return Buffer.from(JSON.stringify(part.json));
  if (part.base64 !== undefined) return Buffer.from(part.base64, "base64");
  if (part.bodyBase64 !== undefined) return Buffer.from(part.bodyBase64, "base64");
  if (part.data !== undefined) return Buffer.from(String(part.data));
  if (part.body !== undefined) {
    return Buffer.from(typeof part.body === "string" ? part.body : JSON.stringify(part.body));
  }
  return undefined;
}

async function playScript(reply, req, res, tenant) {
  const socket = res.socket;
  let closed = false;
  res.on("close", () => (closed = true));
  const endOnReset = () => {
    if (!closed) socket?.destroy();
  };
  tenant.onReset(endOnReset);

  if (reply.delayMs) await sleep(reply.delayMs);
  if (closed) return;

  const close = reply.close ?? "end";
  const chunks = reply.chunks ?? [];
  if (close === "abort" && chunks.length === 0) {
    socket?.destroy();
    return;
  }

  const headers = { ...(reply.headers ?? {}) };
  const lower = Object.keys(headers).map((h) => h.toLowerCase());
  const body = bodyOf(reply);
  if (reply.json !== undefined && !lower.includes("content-type")) headers["content-type"] = "application/json";
  if (chunks.length === 0 && close === "end") {
    if (!lower.includes("content-length")) headers["content-length"] = body ? body.length : 0;
    res.writeHead(reply.status ?? 200, headers);
    res.end(body);
    return;
  }

  res.writeHead(reply.status ?? 200, headers);
  res.flushHeaders();
  if (body) res.write(body);
  for (const chunk of chunks) {
    if (chunk.delayMs) await sleep(chunk.delayMs);
    if (closed) return;
    const data = bodyOf(chunk);
    if (data) res.write(data);
  }
  if (close === "abort") socket?.destroy();
  else if (close === "end") res.end();
  // "hang": left open.
}

module.exports = { playScript };
