"use strict";
// The cloud history: each account's transcription records and the log of
// their changes, the batch upload and the change feed, with faults a test
// can inject once or for every request.

const crypto = require("node:crypto");
const { sendJson, sendError, jsonBody } = require("../lib/reply");
const { authorized } = require("./account");

const MAX_BATCH = 50;
const DEFAULT_LIMIT = 200;

function initialState() {
  return {
    accounts: new Map(), // userId -> { records: Map(id -> transcription), log: [change] }
    cursors: new Map(), // opaque cursor -> { userId, position }
    faults: [], // { area: "batch"|"feed", kind, once, ... }
  };
}

const state = (ctx) => ctx.tenant.area("sync", initialState);

function account(s, userId) {
  if (!s.accounts.has(userId)) s.accounts.set(userId, { records: new Map(), log: [] });
  return s.accounts.get(userId);
}

// Opaque, and holding "+", "/" and "=" so that a client that does not
// encode it loses it.
function issueCursor(s, userId, position) {
  const cursor = `+${crypto.randomBytes(6).toString("base64")}/${position}=`;
  s.cursors.set(cursor, { userId, position });
  return cursor;
}

// The faults of an area that apply to this request; once-faults are used up.
function takeFaults(s, area, applies = () => true) {
  const taken = s.faults.filter((f) => f.area === area && applies(f));
  s.faults = s.faults.filter((f) => !(f.once && taken.includes(f)));
  return taken;
}

// The signed-in account with cloud history on, or undefined (a reply has been sent).
function cloudAccount(req, res, ctx) {
  const user = authorized(req, res, ctx);
  if (!user) return undefined;
  if (!user.settings?.cloudHistory) {
    sendError(res, 403, "CLOUD_HISTORY_OFF");
    return undefined;
  }
  return user;
}

function storeUpsert(store, transcription) {
  const stored = store.records.get(transcription.id);
  if (stored && typeof stored.updatedAt === "string" && stored.updatedAt > transcription.updatedAt) return "stale";
  store.records.set(transcription.id, transcription);
  store.log.push({ op: "upsert", transcription });
  return "ok";
}

function storeDelete(store, id) {
  store.records.delete(id);
  store.log.push({ op: "delete", id });
  return "ok";
}

function applyItem(store, item) {
  const t = item?.transcription;
  if (item?.op === "upsert" && t && typeof t.id === "string" && typeof t.updatedAt === "string") {
    return { id: t.id, status: storeUpsert(store, t) };
  }
  if (item?.op === "delete" && typeof item.id === "string") return { id: item.id, status: storeDelete(store, item.id) };
  const id = typeof item?.id === "string" ? item.id : typeof t?.id === "string" ? t.id : "";
  return { id, status: "invalid" };
}

function itemId(item) {
  return item?.transcription?.id ?? item?.id;
}

function register(app) {
  app.http("POST", "/v1/transcriptions/batch", (req, res, ctx) => {
    const user = cloudAccount(req, res, ctx);
    if (!user) return;
    const s = state(ctx);
    const body = jsonBody(req);
    if (!body || !Array.isArray(body.items)) return sendError(res, 400, "INVALID_REQUEST");
    if (body.items.length > MAX_BATCH) return sendError(res, 400, "TOO_MANY_ITEMS");
    const ids = body.items.map(itemId);
    const [refusal] = takeFaults(s, "batch", (f) => f.kind === "refuse" && ids.includes(f.id));
    if (refusal) return sendError(res, refusal.status ?? 400, refusal.code ?? "INVALID_ITEM");

    const store = account(s, user.id);
    let results = body.items.map((item) => applyItem(store, item));
    for (const fault of takeFaults(s, "batch", (f) => f.kind !== "refuse")) {
      if (fault.kind === "reorder") results = results.reverse();
      if (fault.kind === "short") results = results.slice(0, fault.keep ?? results.length - 1);
      if (fault.kind === "empty") results = [];
      if (fault.kind === "status") results = results.map((r) => (r.id === fault.id ? { ...r, status: fault.status } : r));
    }
    sendJson(res, 200, { results });
  });

  app.http("GET", "/v1/transcriptions/changes", (req, res, ctx) => {
    const user = cloudAccount(req, res, ctx);
    if (!user) return;
    const s = state(ctx);
    const store = account(s, user.id);
    const faults = takeFaults(s, "feed");
    const has = (kind) => faults.some((f) => f.kind === kind);
    let position = 0;
    if (ctx.query.cursor !== undefined) {
      const known = s.cursors.get(ctx.query.cursor);
      if (!known || known.userId !== user.id) {
        return sendJson(res, 200, { changes: [], cursor: null, hasMore: false, resetRequired: true });
      }
      position = known.position;
    }
    if (has("reset")) return sendJson(res, 200, { changes: [], cursor: null, hasMore: false, resetRequired: true });
    const limit = Number.parseInt(ctx.query.limit ?? "", 10) > 0 ? Number.parseInt(ctx.query.limit, 10) : DEFAULT_LIMIT;
    let changes = store.log.slice(position, position + limit);
    let next = position + changes.length;
    let hasMore = next < store.log.length;
    if (has("empty")) {
      changes = [];
      next = position;
      hasMore = false;
    }
    const cut = faults.find((f) => f.kind === "cut");
    if (cut) {
      changes = changes.slice(0, cut.keep ?? 0);
      next = position + changes.length;
      hasMore = false;
    }
    for (const fault of faults.filter((f) => f.kind === "inject")) changes = [...changes, ...fault.changes];
    if (has("noCursor")) return sendJson(res, 200, { changes, hasMore: true, resetRequired: false });
    sendJson(res, 200, { changes, cursor: issueCursor(s, user.id, next), hasMore, resetRequired: false });
  });

  // Test controls.
  // POST {userId?, records: [transcription]}: stored as if uploaded, in order.
  app.control("POST", "/sync/seed", (req, res, ctx) => {
    const body = jsonBody(req);
    if (!body || !Array.isArray(body.records)) return sendError(res, 400, "INVALID_REQUEST");
    const store = account(state(ctx), body.userId ?? "user-1");
    for (const record of body.records) storeUpsert(store, record);
    res.writeHead(204).end();
  });
  // GET ?userId=: {records: [transcription, by id], log: [change]}.
  app.control("GET", "/sync/store", (req, res, ctx) => {
    const store = account(state(ctx), ctx.query.userId ?? "user-1");
    const records = [...store.records.values()].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    sendJson(res, 200, { records, log: store.log });
  });
  // DELETE ?userId=: the account's records, change log and cursors are
  // forgotten, as by a service that lost the account: a request with a
  // cursor issued before gets resetRequired, the full feed then is empty.
  app.control("DELETE", "/sync/store", (req, res, ctx) => {
    const s = state(ctx);
    const userId = ctx.query.userId ?? "user-1";
    s.accounts.delete(userId);
    for (const [cursor, known] of s.cursors) if (known.userId === userId) s.cursors.delete(cursor);
    res.writeHead(204).end();
  });
  // POST a fault (or an array of them), see the README; 204.
  app.control("POST", "/sync/faults", (req, res, ctx) => {
    const body = jsonBody(req);
    const faults = Array.isArray(body) ? body : [body];
    if (faults.some((f) => !f || (f.area !== "batch" && f.area !== "feed") || typeof f.kind !== "string")) {
      return sendError(res, 400, "INVALID_REQUEST");
    }
    state(ctx).faults.push(...faults);
    res.writeHead(204).end();
  });
  app.control("DELETE", "/sync/faults", (req, res, ctx) => {
    state(ctx).faults = [];
    res.writeHead(204).end();
  });
}

module.exports = { register };
