"use strict";
// The local development service: every endpoint the program calls, on one
// loopback port, scriptable for tests. See README.md.
//
//   node server.js [--port 8787] [--url-file PATH]
//
// "--port 0" picks a free port; the base URL is printed and, with --url-file,
// written to that file once the service accepts connections.

const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { WebSocketServer } = require("ws");

const { Tenants } = require("./lib/tenant");
const { RouteTable } = require("./lib/router");
const { playScript } = require("./lib/script");
const { sendJson, sendError } = require("./lib/reply");

function parseArgs(argv) {
  const options = { port: 8787, host: "127.0.0.1", urlFile: undefined };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case "--port":
        options.port = Number(value);
        i++;
        break;
      case "--url-file":
        options.urlFile = value;
        i++;
        break;
      default:
        throw new Error(`unknown argument: ${argv[i]}`);
    }
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) {
    throw new Error("--port needs a number from 0 to 65535");
  }
  return options;
}

// What the route areas register with. Each routes/*.js exports
// register(app) and calls these.
function makeApp() {
  const http = new RouteTable();
  const ws = new RouteTable();
  const control = new RouteTable();
  return {
    tables: { http, ws, control },
    // handler(req, res, ctx): req.body is the whole body (Buffer);
    // ctx = { tenant, params, query, base }.
    http: (method, pattern, handler) => http.add(method, pattern, handler),
    // handler(socket, req, ctx) for a WebSocket opened on this path.
    ws: (pattern, handler) => ws.add("GET", pattern, handler),
    // An area's own test controls, under "<tenant>/__control<pattern>".
    control: (method, pattern, handler) => control.add(method, pattern, handler),
  };
}

function loadRoutes(app) {
  const dir = path.join(__dirname, "routes");
  const files = fs.existsSync(dir)
    ? fs
        .readdirSync(dir)
        .filter((f) => f.endsWith(".js"))
        .sort()
    : [];
  for (const file of files) require(path.join(dir, file)).register(app);
  return files;
}

function queryObject(searchParams) {
  const query = {};
  for (const [name, value] of searchParams) if (!(name in query)) query[name] = value;
  return query;
}

function recordRequest(tenant, req, path, url, body, ws = false) {
  const text = body.toString("utf8");
  const entry = {
    method: req.method,
    path,
    query: queryObject(url.searchParams),
    rawQuery: url.search.replace(/^\?/, ""),
    headers: req.headers,
    body: text,
    remotePort: req.socket.remotePort,
    at: Date.now(),
  };
  if (!Buffer.from(text, "utf8").equals(body)) entry.bodyBase64 = body.toString("base64");
  if (ws) entry.ws = true;
  tenant.record(entry);
}

function handleControl(app, tenants, tenant, req, res, path, url) {
  const sub = path.slice("/__control".length) || "/";
  const filter = (r) =>
    (!url.searchParams.get("method") || r.method === url.searchParams.get("method").toUpperCase()) &&
    (!url.searchParams.get("path") || r.path === url.searchParams.get("path"));

  if (req.method === "POST" && sub === "/script") {
    let replies;
    try {
      replies = JSON.parse(req.body.toString("utf8"));
    } catch {
      return sendError(res, 400, "BAD_SCRIPT");
    }
    replies = Array.isArray(replies) ? replies : [replies];
    if (replies.some((r) => typeof r !== "object" || r === null || typeof r.path !== "string")) {
      return sendError(res, 400, "BAD_SCRIPT");
    }
    for (const reply of replies) tenant.script(reply);
    res.writeHead(204).end();
  } else if (req.method === "DELETE" && sub === "/script") {
    tenant.unscript(url.searchParams.get("method") ?? "*", url.searchParams.get("path") ?? "");
    res.writeHead(204).end();
  } else if (req.method === "GET" && sub === "/requests") {
    sendJson(res, 200, tenant.requests.filter(filter));
  } else if (req.method === "DELETE" && sub === "/requests") {
    tenant.requests = [];
    res.writeHead(204).end();
  } else if (req.method === "POST" && sub === "/reset") {
    tenant.reset();
    res.writeHead(204).end();
  } else if (req.method === "POST" && sub === "/reset-all" && tenant.id === "") {
    tenants.resetAll();
    res.writeHead(204).end();
  } else {
    const found = app.tables.control.match(req.method, sub);
    if (!found) return sendError(res, 404, "NOT_FOUND");
    found.handler(req, res, { tenant, params: found.params, query: queryObject(url.searchParams), base: tenant.baseUrl(req) });
  }
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on("data", (part) => parts.push(part));
    req.on("end", () => resolve(Buffer.concat(parts)));
    req.on("error", reject);
  });
}

function makeServer(app, tenants) {
  const server = http.createServer(async (req, res) => {
    try {
      const url = new URL(req.url, "http://localhost");
      req.body = await readBody(req);
      if (url.pathname === "/healthz") return sendJson(res, 200, { ok: true });

      const { tenant, path } = tenants.resolve(url.pathname);
      if (path === "/__control" || path.startsWith("/__control/")) {
        return handleControl(app, tenants, tenant, req, res, path, url);
      }
      recordRequest(tenant, req, path, url, req.body);

      const scripted = tenant.take(req.method, path);
      if (scripted) return await playScript(scripted, req, res, tenant);

      const found = app.tables.http.match(req.method, path);
      if (!found) {
        const known = app.tables.http.hasPath(path);
        return sendError(res, known ? 405 : 404, known ? "METHOD_NOT_ALLOWED" : "NOT_FOUND");
      }
      await found.handler(req, res, { tenant, params: found.params, query: queryObject(url.searchParams), base: tenant.baseUrl(req) });
    } catch (error) {
      console.error("dev-service: request failed:", error);
      if (!res.headersSent) sendError(res, 500, "INTERNAL_ERROR");
      else res.destroy();
    }
  });

  const wss = new WebSocketServer({ noServer: true });
  server.on("upgrade", async (req, socket, head) => {
    const url = new URL(req.url, "http://localhost");
    const { tenant, path } = tenants.resolve(url.pathname);
    recordRequest(tenant, req, path, url, Buffer.alloc(0), true);
    const scripted = tenant.take("GET", path);
    const found = app.tables.ws.match("GET", path);
    if (scripted || !found) {
      // A scripted reply (a refusal such as 401) or an unknown path answers
      // the upgrade with a plain HTTP reply.
      const reply = scripted ?? { status: 404, json: { error: { code: "NOT_FOUND" } } };
      const body = reply.json !== undefined ? JSON.stringify(reply.json) : String(reply.body ?? "");
      const headers = { "content-type": "application/json", ...(reply.headers ?? {}) };
      const lines = [`HTTP/1.1 ${reply.status ?? 400} ${http.STATUS_CODES[reply.status ?? 400] ?? ""}`];
      for (const [name, value] of Object.entries(headers)) lines.push(`${name}: ${value}`);
      lines.push(`content-length: ${Buffer.byteLength(body)}`, "connection: close", "", body);
      socket.end(lines.join("\r\n"));
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      tenant.onReset(() => ws.terminate());
      found.handler(ws, req, { tenant, params: found.params, query: queryObject(url.searchParams), base: tenant.baseUrl(req) });
    });
  });
  return server;
}

function writeFileAtomic(file, text) {
  const tmp = `${file}.tmp`;
  fs.writeFileSync(tmp, text);
  fs.renameSync(tmp, file);
}

function main() {
  const options = parseArgs(process.argv.slice(2));
  const app = makeApp();
  const areas = loadRoutes(app);
  const tenants = new Tenants();
  const server = makeServer(app, tenants);
  const sockets = new Set();
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  server.listen(options.port, options.host, () => {
    const base = `http://${options.host}:${server.address().port}`;
    if (options.urlFile) writeFileAtomic(options.urlFile, `${base}\n`);
    console.log(`dev-service listening on ${base} (areas: ${areas.join(", ") || "none"})`);
  });
  const stop = () => {
    server.close(() => process.exit(0));
    for (const socket of sockets) socket.destroy();
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

if (require.main === module) main();

module.exports = { makeApp, makeServer, loadRoutes, Tenants };
