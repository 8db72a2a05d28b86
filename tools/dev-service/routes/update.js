"use strict";
// Updates: the update endpoint, the packages, and controls that build and
// sign releases per tenant.
//
// GET /v1/app/update/:target/:arch/:version answers 204, or 200 with the
// manifest {version, notes, pub_date, url, signature, required} of the
// release set for that target and arch when it is newer than :version.
// GET /updates/:file serves a package, as its release asked: `noLength` (no
// content-length), `rate` (bytes a second), `stallAfter` (bytes, then the
// reply hangs), `dropAfter` (bytes, then the connection is dropped).
//
// Controls:
//   POST /__control/update/release {version, notes, required, pub_date,
//     target ("linux"), arch ("x86_64"), entries [tar entries, see
//     lib/ustar.js] or file (a path on this machine, packed as
//     bin/taviren-voice), tamper (flip a package byte after signing), signer
//     ("other": a key the program does not know), noLength, rate,
//     stallAfter, dropAfter} -> {version, url, signature, size}
//   GET /__control/update/key -> {pubkey}: the tenant's key as the program's
//     TV_UPDATER_PUBKEY
// Each tenant makes its key pair on first use. The default tenant signs with
// the pair in TV_UPDATE_KEY_DIR when that holds one (update-key.js).

const crypto = require("node:crypto");
const fs = require("node:fs");
const { sendJson, sendError, jsonBody } = require("../lib/reply");
const { generateKeyPair, loadKeyPair, pubkeySetting, sign } = require("../lib/minisign");
const { tarGz } = require("../lib/ustar");

function initialState(tenant) {
  const saved = tenant.id === "" && process.env.TV_UPDATE_KEY_DIR ? loadKeyPair(process.env.TV_UPDATE_KEY_DIR) : undefined;
  return { key: saved ?? generateKeyPair(), releases: new Map(), packages: new Map() };
}

const state = (ctx) => ctx.tenant.area("update", () => initialState(ctx.tenant));

function newer(a, b) {
  const pa = String(a).split(".").map(Number);
  const pb = String(b).split(".").map(Number);
  for (let i = 0; i < 3; i++) {
    if (!Number.isFinite(pb[i])) return true;
    if (pa[i] !== pb[i]) return pa[i] > pb[i];
  }
  return false;
}

function packageEntries(body) {
  if (body.file) {
    return [
      { path: "bin/", type: "dir" },
      { path: "bin/taviren-voice", mode: 0o755, data: fs.readFileSync(body.file) },
    ];
  }
  return (body.entries ?? []).map((e) => ({
    ...e,
    data: e.base64 !== undefined ? Buffer.from(e.base64, "base64") : e.data,
  }));
}

function makeRelease(ctx, body) {
  const s = state(ctx);
  const bytes = tarGz(packageEntries(body));
  const file = `taviren-voice-${body.version}-${crypto.randomBytes(4).toString("hex")}.tar.gz`;
  const signer = body.signer === "other" ? generateKeyPair() : s.key;
  const signature = Buffer.from(sign(signer, bytes, file, body.signedVersion ?? body.version)).toString("base64");
  if (body.tamper) bytes[Math.floor(bytes.length / 2)] ^= 0x01;
  s.packages.set(file, {
    bytes,
    noLength: Boolean(body.noLength),
    rate: body.rate,
    stallAfter: body.stallAfter,
    dropAfter: body.dropAfter,
  });
  const release = {
    version: body.version,
    notes: body.notes,
    pub_date: body.pub_date,
    file,
    signature,
    required: body.required,
  };
  s.releases.set(`${body.target ?? "linux"}/${body.arch ?? "x86_64"}`, release);
  return { version: body.version, url: `${ctx.base}/updates/${file}`, signature, size: bytes.length };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function servePackage(req, res, pkg) {
  const headers = { "content-type": "application/gzip" };
  if (!pkg.noLength) headers["content-length"] = pkg.bytes.length;
  res.writeHead(200, headers);
  const limit = pkg.stallAfter ?? pkg.dropAfter ?? pkg.bytes.length;
  const piece = pkg.rate ? Math.max(1, Math.floor(pkg.rate / 10)) : 64 * 1024;
  let sent = 0;
  while (sent < Math.min(limit, pkg.bytes.length) && !res.destroyed) {
    const end = Math.min(sent + piece, limit, pkg.bytes.length);
    res.write(pkg.bytes.subarray(sent, end));
    sent = end;
    if (pkg.rate) await sleep(100);
  }
  if (pkg.dropAfter !== undefined) {
    req.socket.destroy();
  } else if (pkg.stallAfter === undefined) {
    res.end();
  }
  // A stall leaves the reply open until the client leaves or the tenant is reset.
}

module.exports.register = (app) => {
  app.http("GET", "/v1/app/update/:target/:arch/:version", (req, res, ctx) => {
    const { target, arch, version } = ctx.params;
    const release = state(ctx).releases.get(`${target}/${arch}`);
    if (!release || !newer(release.version, version)) {
      res.writeHead(204);
      res.end();
      return;
    }
    const manifest = { version: release.version, url: `${ctx.base}/updates/${release.file}`, signature: release.signature };
    if (release.notes !== undefined) manifest.notes = release.notes;
    if (release.pub_date !== undefined) manifest.pub_date = release.pub_date;
    if (release.required !== undefined) manifest.required = release.required;
    sendJson(res, 200, manifest);
  });

  app.http("GET", "/updates/:file", (req, res, ctx) => {
    const pkg = state(ctx).packages.get(ctx.params.file);
    if (!pkg) return sendError(res, 404, "NOT_FOUND");
    ctx.tenant.onReset(() => req.socket.destroy());
    return servePackage(req, res, pkg);
  });

  app.control("POST", "/update/release", (req, res, ctx) => {
    const body = jsonBody(req);
    if (!body || typeof body.version !== "string") return sendError(res, 400, "BAD_REQUEST");
    try {
      return sendJson(res, 200, makeRelease(ctx, body));
    } catch (error) {
      return sendJson(res, 400, { error: { code: "BAD_REQUEST", message: String(error.message) } });
    }
  });

  app.control("GET", "/update/key", (req, res, ctx) => sendJson(res, 200, { pubkey: pubkeySetting(state(ctx).key) }));
};
