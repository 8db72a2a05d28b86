"use strict";
// Plays a scripted reply: status, headers, a body (JSON, text or base64), an
// optional delay before the headers, an optional stream of chunks each after
// its own delay, and how the reply ends ("end", "abort" = the connection is
// dropped, "hang" = left open until the client leaves or the tenant is reset).
// `bodySize` asks for a large JSON body of exactly that many bytes, made and
// sent piece by piece as the client reads it.

const { once } = require("node:events");
const { setTimeout: sleep } = require("node:timers/promises");

const PIECE = 64 * 1024;

// {"pad":"xxx…"} of `size` bytes (at least the 10 bytes of {"pad":""}),
// written with back-pressure; stops when the client leaves.
async function writePadded(res, size, isClosed) {
  const head = '{"pad":"';
  const tail = '"}';
  let left = Math.max(size, head.length + tail.length) - head.length - tail.length;
  if (!res.write(head)) await once(res, "drain");
  const piece = Buffer.alloc(PIECE, "x");
  while (left > 0 && !isClosed()) {
    const n = Math.min(left, PIECE);
    left -= n;
    if (!res.write(n === PIECE ? piece : piece.subarray(0, n))) {
      await Promise.race([once(res, "drain"), once(res, "close")]);
    }
  }
  if (!isClosed()) res.write(tail);
}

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
  if (reply.bodySize !== undefined) {
    if (!lower.includes("content-type")) headers["content-type"] = "application/json";
    res.writeHead(reply.status ?? 200, headers);
    await writePadded(res, reply.bodySize, () => closed);
    if (!closed) res.end();
    return;
  }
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
