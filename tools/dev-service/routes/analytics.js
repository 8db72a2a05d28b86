"use strict";
// The analytics area: the batches of queued events the program sends.

const { sendJson } = require("../lib/reply");
const { authorized } = require("./account");
const { currentRevs } = require("./remote");

const state = (ctx) => ctx.tenant.area("analytics", () => ({ batches: [] }));

function register(app) {
  // Records each batch as received and answers with the account's revisions.
  app.http("POST", "/v1/analytics/events", (req, res, ctx) => {
    const user = authorized(req, res, ctx);
    if (!user) return;
    let body;
    try {
      body = JSON.parse(req.body.toString("utf8"));
    } catch {
      body = null;
    }
    state(ctx).batches.push({ body, headers: req.headers, at: Date.now() });
    sendJson(res, 200, { revs: currentRevs(ctx) });
  });
  // GET: the batches received, oldest first.
  app.control("GET", "/analytics/batches", (req, res, ctx) => {
    sendJson(res, 200, state(ctx).batches);
  });
}

module.exports = { register };
