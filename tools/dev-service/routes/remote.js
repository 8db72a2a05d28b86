"use strict";
// The remote configuration area: the configuration and UI strings the
// program fetches without a token, and the account's synchronised
// preferences. The revisions of "/v1/users/me" follow this area's values.

const fs = require("node:fs");
const path = require("node:path");
const { sendJson, sendError, jsonBody } = require("../lib/reply");

const DEFAULT_CONFIG = {
  rev: "1",
  speech: {},
  speechLanguages: [
    { code: "mn-MN", name: "Монгол" },
    { code: "en-US", name: "English" },
  ],
  links: { help: "/faq", download: "/download", dashboard: "/dashboard" },
  announcements: [],
  minApiVersion: null,
};

// The program's own default table: the realistic strings a release serves.
function defaultMessages() {
  try {
    return JSON.parse(fs.readFileSync(path.join(__dirname, "../../../web/src/strings/mn.json"), "utf8"));
  } catch {
    return {};
  }
}

// The settings' schema, which the program is built from: the preferences'
// members, their order, defaults and types.
const SETTINGS_SCHEMA = JSON.parse(fs.readFileSync(path.join(__dirname, "../../../config/settings.json"), "utf8"));
const SYNCED_SETTINGS = SETTINGS_SCHEMA.preferences.map((key) => SETTINGS_SCHEMA.settings.find((s) => s.key === key));

// A new account's preferences: each synced setting that has a default.
const DEFAULT_PREFERENCES = Object.fromEntries(SYNCED_SETTINGS.filter((s) => s.default !== null).map((s) => [s.key, s.default]));

function initialState() {
  return {
    config: structuredClone(DEFAULT_CONFIG),
    strings: { rev: "1", messages: defaultMessages() },
    preferences: structuredClone(DEFAULT_PREFERENCES),
    preferencesRev: "1",
  };
}

const state = (ctx) => ctx.tenant.area("remote", initialState);

const revText = (value) => (typeof value === "string" ? value : "");

// The revisions that "/v1/users/me" reports.
function currentRevs(ctx) {
  const s = state(ctx);
  return {
    config: revText(s.config?.rev),
    strings: revText(s.strings?.rev),
    preferences: s.preferencesRev,
  };
}

// The members of a PATCH body as the service takes them: null or missing is
// absent, unknown members are skipped, a wrong type refuses the whole body
// (undefined, answered 400). The limits of values are the program's to apply
// when it reads a reply, not the service's.
const TYPE_CHECKS = {
  bool: () => (v) => typeof v === "boolean",
  unsigned: () => (v) => Number.isSafeInteger(v) && v >= 0,
  text: () => (v) => typeof v === "string",
  "optional text": () => (v) => typeof v === "string",
  enumeration: (setting) => (v) => setting.values.includes(v),
};
const PREFERENCE_CHECKS = Object.fromEntries(SYNCED_SETTINGS.map((s) => [s.key, TYPE_CHECKS[s.type](s)]));

function readPreferences(body) {
  if (!body || typeof body !== "object" || Array.isArray(body)) return undefined;
  const present = {};
  for (const [name, check] of Object.entries(PREFERENCE_CHECKS)) {
    const value = body[name];
    if (value === undefined || value === null) continue;
    if (!check(value)) return undefined;
    present[name] = value;
  }
  return present;
}

function bump(rev) {
  const n = Number.parseInt(rev, 10);
  return String(Number.isFinite(n) ? n + 1 : 1);
}

function register(app) {
  // Required lazily: the account area reads this one's revisions too.
  const { authorized } = require("./account");

  app.http("GET", "/v1/app/config", (req, res, ctx) => sendJson(res, 200, state(ctx).config));
  app.http("GET", "/v1/app/strings", (req, res, ctx) => sendJson(res, 200, state(ctx).strings));

  app.http("GET", "/v1/users/me/preferences", (req, res, ctx) => {
    if (!authorized(req, res, ctx)) return;
    const s = state(ctx);
    sendJson(res, 200, { preferences: s.preferences, rev: s.preferencesRev });
  });

  app.http("PATCH", "/v1/users/me/preferences", (req, res, ctx) => {
    if (!authorized(req, res, ctx)) return;
    const changes = readPreferences(jsonBody(req));
    if (!changes) return sendError(res, 400, "INVALID_PREFERENCES");
    const s = state(ctx);
    s.preferences = { ...s.preferences, ...changes };
    s.preferencesRev = bump(s.preferencesRev);
    sendJson(res, 200, { preferences: s.preferences, rev: s.preferencesRev });
  });

  // Test controls.
  // PUT any JSON: the reply of "/v1/app/config".
  app.control("PUT", "/remote/config", (req, res, ctx) => {
    state(ctx).config = jsonBody(req) ?? null;
    res.writeHead(204).end();
  });
  // PUT any JSON: the reply of "/v1/app/strings".
  app.control("PUT", "/remote/strings", (req, res, ctx) => {
    state(ctx).strings = jsonBody(req) ?? null;
    res.writeHead(204).end();
  });
  // PUT {preferences, rev}: the account's preferences and their revision.
  app.control("PUT", "/remote/preferences", (req, res, ctx) => {
    const body = jsonBody(req) ?? {};
    const s = state(ctx);
    if (body.preferences && typeof body.preferences === "object") s.preferences = body.preferences;
    s.preferencesRev = typeof body.rev === "string" ? body.rev : bump(s.preferencesRev);
    res.writeHead(204).end();
  });
  // GET: {preferences, rev} as the service holds them.
  app.control("GET", "/remote/preferences", (req, res, ctx) => {
    const s = state(ctx);
    sendJson(res, 200, { preferences: s.preferences, rev: s.preferencesRev });
  });
}

module.exports = { register, currentRevs };
