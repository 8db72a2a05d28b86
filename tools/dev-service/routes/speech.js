"use strict";
// Speech: the one-shot recogniser endpoint and the streaming recogniser's
// WebSocket, both scriptable per tenant.
//
// One-shot: POST /speech-api/v2/recognize records its query, content type,
// body length, and the audio's length and RMS energy (the body read as 16-bit
// little-endian samples at 16 kHz), so a test can tell speech from silence
// (GET /__control/speech/recognize). It answers with the tenant's transcript
// (default "сайн байна уу"; set with POST /__control/speech/recognize
// {"transcript": text}). A reply scripted for the route takes precedence,
// and such a request is not in this record (only in the tenant's requests).
// Each record has `at` (the request's arrival) and `repliedAt` (when the
// reply was handed to the socket), both epoch ms.
//
// Stream: GET /v1/speech/stream. The upgrade itself can be refused with a
// scripted reply (e.g. 401). Otherwise the socket follows the tenant's plan,
// set with POST /__control/speech/stream (members, all optional):
//   ready        true: send "ready" after "start" (default); false: never
//   readyDelayMs wait before "ready"
//   onStart      actions once "start" has arrived (after "ready")
//   onAudio      actions once the first audio frame has arrived
//   onStop       actions once "stop" has arrived (default: a final and "end")
//   stopReading  stop reading the socket after "ready" (a peer that stops
//                reading); the service then probes the peer every 50 ms
// An action: {"delayMs": n} and one of {"send": object or text},
// {"close": true} (a Close frame without "end"), {"terminate": true} (drop the
// connection), {"ping": text}.
// Every connection is recorded (GET /__control/speech/streams): its headers,
// the start message, the binary frame sizes, the texts after start ("stop",
// "cancel"), the messages sent with when they were sent ({text, at}, epoch
// ms), the Pong payloads, whether a Close frame arrived, and when the peer
// went away.

const { setTimeout: sleep } = require("node:timers/promises");
const { sendJson, sendText, jsonBody } = require("../lib/reply");

const DEFAULT_TRANSCRIPT = "сайн байна уу";

function defaultPlan() {
  return {
    ready: true,
    readyDelayMs: 0,
    onStart: [],
    onAudio: [{ send: { type: "partial", text: "сайн" } }],
    onStop: [{ send: { type: "final", text: DEFAULT_TRANSCRIPT } }, { send: { type: "end" } }],
    stopReading: false,
  };
}

function state(tenant) {
  return tenant.area("speech", () => ({ plan: defaultPlan(), transcript: DEFAULT_TRANSCRIPT, recognize: [], streams: [] }));
}

const SAMPLE_RATE = 16000;

// Length in milliseconds and root-mean-square amplitude (in sample units,
// 0 to 32768) of 16-bit little-endian mono samples; an odd last byte is left out.
function audioMeasures(body) {
  const samples = Math.floor(body.length / 2);
  let sum = 0;
  for (let i = 0; i < samples; i++) {
    const value = body.readInt16LE(i * 2);
    sum += value * value;
  }
  return { audioMs: (samples * 1000) / SAMPLE_RATE, rms: samples === 0 ? 0 : Math.sqrt(sum / samples) };
}

function recognize(req, res, ctx) {
  const url = new URL(req.url, "http://localhost");
  const record = {
    query: ctx.query,
    rawQuery: url.search.replace(/^\?/, ""),
    contentType: req.headers["content-type"] ?? null,
    bodyLength: req.body.length,
    ...audioMeasures(req.body),
    at: Date.now(),
    repliedAt: null,
  };
  state(ctx.tenant).recognize.push(record);
  const transcript = state(ctx.tenant).transcript;
  const lines = [
    JSON.stringify({ result: [] }),
    JSON.stringify({
      result: [{ alternative: [{ transcript, confidence: 0.9 }], final: true }],
      result_index: 0,
    }),
  ];
  record.repliedAt = Date.now();
  sendText(res, 200, `${lines.join("\n")}\n`, "application/json; charset=utf-8");
}

function stream(ws, req, ctx) {
  const plan = { ...defaultPlan(), ...state(ctx.tenant).plan };
  const record = {
    headers: req.headers,
    rawHeaders: req.rawHeaders,
    start: null,
    frames: [],
    texts: [],
    sent: [],
    pongs: [],
    closeReceived: false,
    closedAt: null,
    openedAt: Date.now(),
  };
  state(ctx.tenant).streams.push(record);
  let gone = false;
  let sawAudio = false;
  let stopped = false;

  const run = async (actions) => {
    for (const action of actions ?? []) {
      if (action.delayMs) await sleep(action.delayMs);
      if (gone) return;
      if (action.send !== undefined) {
        const text = typeof action.send === "string" ? action.send : JSON.stringify(action.send);
        record.sent.push({ text, at: Date.now() });
        ws.send(text);
      } else if (action.close) {
        ws.close();
      } else if (action.terminate) {
        ws.terminate();
      } else if (action.ping !== undefined) {
        ws.ping(String(action.ping));
      }
    }
  };

  // A peer that stops reading: the socket is paused, so the client's writes
  // pile up and its Close frame is never answered. Probing with raw bytes
  // tells when the client has really let go of the connection.
  const stopReading = () => {
    const socket = ws._socket;
    socket.pause();
    const probe = setInterval(() => {
      if (gone) return clearInterval(probe);
      socket.write(Buffer.from([0x89, 0x00]), (error) => {
        if (error && !gone) markGone();
      });
    }, 50);
    socket.on("error", () => markGone());
    socket.on("close", () => markGone());
  };

  const markGone = () => {
    if (gone) return;
    gone = true;
    record.closedAt = Date.now();
  };

  ws.on("message", (data, isBinary) => {
    if (isBinary) {
      record.frames.push(data.length);
      if (!sawAudio) {
        sawAudio = true;
        run(plan.onAudio);
      }
      return;
    }
    const text = data.toString("utf8");
    if (record.start === null) {
      record.start = text;
      (async () => {
        if (plan.ready) {
          if (plan.readyDelayMs) await sleep(plan.readyDelayMs);
          if (gone) return;
          ws.send(JSON.stringify({ type: "ready" }));
          if (plan.stopReading) return stopReading();
        }
        await run(plan.onStart);
      })();
      return;
    }
    record.texts.push(text);
    let type;
    try {
      type = JSON.parse(text).type;
    } catch {
      type = undefined;
    }
    if (type === "stop" && !stopped) {
      stopped = true;
      run(plan.onStop);
    }
  });
  ws.on("pong", (data) => record.pongs.push(data.toString("utf8")));
  ws.on("close", (code) => {
    record.closeReceived = record.closeReceived || code !== 1006;
    markGone();
  });
  ws.on("error", () => markGone());
}

module.exports.register = (app) => {
  app.http("POST", "/speech-api/v2/recognize", recognize);
  app.ws("/v1/speech/stream", stream);
  app.control("GET", "/speech/recognize", (req, res, ctx) => sendJson(res, 200, state(ctx.tenant).recognize));
  app.control("POST", "/speech/recognize", (req, res, ctx) => {
    const body = jsonBody(req);
    if (typeof body?.transcript !== "string") return sendJson(res, 400, { error: { code: "BAD_TRANSCRIPT" } });
    state(ctx.tenant).transcript = body.transcript;
    res.writeHead(204).end();
  });
  app.control("GET", "/speech/streams", (req, res, ctx) => sendJson(res, 200, state(ctx.tenant).streams));
  app.control("POST", "/speech/stream", (req, res, ctx) => {
    const plan = jsonBody(req);
    if (typeof plan !== "object" || plan === null) return sendJson(res, 400, { error: { code: "BAD_PLAN" } });
    state(ctx.tenant).plan = { ...defaultPlan(), ...plan };
    res.writeHead(204).end();
  });
};
