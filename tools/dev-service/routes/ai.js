"use strict";
// The AI writing panel's service: the rewrite operations and the streamed
// rewrite.
//
// GET /v1/ai/operations answers without a token: four operations (hotkeys
// "1"-"4", Mongolian labels, `order` unlike their list order) and two tones.
//
// POST /v1/ai/process needs a valid bearer token (else 401) and the five
// strings operation, tone, text, sessionId and language (else 400
// "INVALID_REQUEST"); a text longer than `maxLength` characters gets 400
// "TEXT_TOO_LONG". Otherwise it streams server-sent events: the rewrite
// "[operation/tone] text" cut at its spaces into "delta" events, one write
// each after `pauseMs`, then "done" with processingId, operation,
// promptVersion and `model`. POST /__control/ai/process sets, all optional:
//   maxLength   characters of text allowed (default 2000)
//   model       the model named in "done"; null sends "model": null
//   lineEnding  "lf" (default) or "crlf"
//   pauseMs     wait before each write (default 10)
// A scripted reply for the route takes precedence: `chunks` and `close` make
// the streams a test needs (split CR LF or characters, a cut, a hang, error
// statuses, events after "done"). Requests are recorded as every request is.

const { setTimeout: sleep } = require("node:timers/promises");
const { sendJson, sendError, jsonBody } = require("../lib/reply");
const { authorized } = require("./account");

const OPERATIONS = [
  { id: "summarize", label: "Хураангуйлах", description: "Гол санааг товч бичнэ", hotkey: "3", order: 30 },
  { id: "clean", label: "Цэвэрлэх", description: "Үг үсгийн алдааг засна", hotkey: "1", order: 10 },
  { id: "email", label: "Имэйл", description: "Имэйл хэлбэрт оруулна", hotkey: "4", order: 40 },
  { id: "expand", label: "Дэлгэрүүлэх", description: "Санааг дэлгэрүүлж бичнэ", hotkey: "2", order: 20 },
];

const TONES = [
  { id: "formal", label: "Албан" },
  { id: "casual", label: "Энгийн" },
];

const FIELDS = ["operation", "tone", "text", "sessionId", "language"];

function initialState() {
  return { maxLength: 2000, model: "dev-model-1", lineEnding: "lf", pauseMs: 10 };
}

const state = (ctx) => ctx.tenant.area("ai", initialState);

// The deterministic rewrite, in the pieces its deltas carry.
function rewritePieces(body) {
  const words = `[${body.operation}/${body.tone}] ${body.text}`.split(" ");
  return words.map((word, i) => (i < words.length - 1 ? `${word} ` : word));
}

function register(app) {
  app.http("GET", "/v1/ai/operations", (req, res) => {
    sendJson(res, 200, { operations: OPERATIONS, tones: TONES });
  });

  app.http("POST", "/v1/ai/process", async (req, res, ctx) => {
    if (!authorized(req, res, ctx)) return;
    const body = jsonBody(req);
    if (!body || FIELDS.some((field) => typeof body[field] !== "string")) return sendError(res, 400, "INVALID_REQUEST");
    const s = state(ctx);
    if ([...body.text].length > s.maxLength) return sendError(res, 400, "TEXT_TOO_LONG");

    const eol = s.lineEnding === "crlf" ? "\r\n" : "\n";
    const event = (name, data) => `event: ${name}${eol}data: ${JSON.stringify(data)}${eol}${eol}`;
    let closed = false;
    res.on("close", () => (closed = true));
    ctx.tenant.onReset(() => res.destroy());
    res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
    res.flushHeaders();
    for (const text of rewritePieces(body)) {
      await sleep(s.pauseMs);
      if (closed) return;
      res.write(event("delta", { text }));
    }
    await sleep(s.pauseMs);
    if (closed) return;
    res.end(event("done", { processingId: `proc-${Date.now()}`, operation: body.operation, promptVersion: "v1", model: s.model }));
  });

  app.control("POST", "/ai/process", (req, res, ctx) => {
    const body = jsonBody(req) ?? {};
    Object.assign(state(ctx), body);
    sendJson(res, 200, state(ctx));
  });
}

module.exports = { register };
