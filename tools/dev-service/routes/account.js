"use strict";
// The account area: desktop sign-in (PKCE), tokens, the account, sign-out,
// the signed web handoff and the service's web pages.

const crypto = require("node:crypto");
const { sendJson, sendError, sendHtml, jsonBody, escapeHtml } = require("../lib/reply");

const DEFAULT_USER = {
  id: "user-1",
  email: "demo@taviren.mn",
  emailVerified: true,
  name: "Demo User",
  settings: { cloudHistory: false },
  cloudStt: { enabled: true, languages: ["mn-MN", "en-US"] },
};

const WEB_PAGES = {
  "/faq": "Frequently asked questions",
  "/download": "Download",
  "/dashboard": "Dashboard",
  "/settings": "Settings",
  "/history": "History",
  "/account": "Account",
};

function initialState() {
  return {
    users: new Map([[DEFAULT_USER.id, structuredClone(DEFAULT_USER)]]),
    current: DEFAULT_USER.id, // the user the sign-in page signs in
    accessTokenExpiresIn: 3600, // seconds, sent as given
    rotateRefreshToken: true,
    refreshDelayMs: 0, // a refresh rotates at once and answers after this long
    codes: new Map(), // code -> { challenge, userId }
    refreshTokens: new Map(), // token -> userId
    accessTokens: new Map(), // token -> { userId, expiresAt }
    handoffs: new Map(), // token -> { userId, next }
  };
}

const state = (ctx) => ctx.tenant.area("account", initialState);
const randomToken = (bytes = 24) => crypto.randomBytes(bytes).toString("base64url");
const challengeOf = (verifier) => crypto.createHash("sha256").update(verifier, "ascii").digest("base64url");

function issueTokens(s, userId) {
  const accessToken = `at_${randomToken()}`;
  const seconds = Number(s.accessTokenExpiresIn);
  const lifetime = Number.isFinite(seconds) && seconds > 0 ? seconds * 1000 : 0;
  s.accessTokens.set(accessToken, { userId, expiresAt: Date.now() + lifetime });
  const refreshToken = `rt_${randomToken()}`;
  s.refreshTokens.set(refreshToken, userId);
  return { accessToken, accessTokenExpiresIn: s.accessTokenExpiresIn, refreshToken };
}

// The user of the request's bearer token, or undefined (a 401 has been sent).
function authorized(req, res, ctx) {
  const s = state(ctx);
  const match = /^Bearer (.+)$/.exec(req.headers.authorization ?? "");
  const entry = match && s.accessTokens.get(match[1]);
  if (!entry || entry.expiresAt <= Date.now() || !s.users.has(entry.userId)) {
    sendError(res, 401, "UNAUTHORIZED");
    return undefined;
  }
  return s.users.get(entry.userId);
}

function page(title, body) {
  return (
    `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head>` +
    `<body><h1>${escapeHtml(title)}</h1>${body}</body></html>`
  );
}

function register(app) {
  // The browser sign-in page: signs in the current user at once and sends
  // the browser back to the program with a one-use code.
  app.http("GET", "/auth/desktop", (req, res, ctx) => {
    const { state: loginState, code_challenge: challenge, code_challenge_method: method } = ctx.query;
    if (!loginState || !challenge || method !== "S256") {
      return sendHtml(res, 400, page("Sign-in failed", "<p>The sign-in link is incomplete.</p>"));
    }
    const s = state(ctx);
    const code = randomToken();
    s.codes.set(code, { challenge, userId: s.current });
    const target = `tavirenvoice://auth/callback?code=${encodeURIComponent(code)}&state=${encodeURIComponent(loginState)}`;
    const href = escapeHtml(target);
    sendHtml(
      res,
      200,
      page(
        "Signed in",
        `<meta http-equiv="refresh" content="0;url=${href}">` +
          `<p>Returning to Taviren Voice… <a id="continue" href="${href}">Continue</a></p>` +
          `<script>window.location.replace(${JSON.stringify(target)});</script>`,
      ),
    );
  });

  app.http("POST", "/v1/auth/desktop/token", (req, res, ctx) => {
    const s = state(ctx);
    const body = jsonBody(req);
    if (!body || typeof body.code !== "string" || typeof body.codeVerifier !== "string") {
      return sendError(res, 400, "INVALID_REQUEST");
    }
    const grant = s.codes.get(body.code);
    s.codes.delete(body.code);
    if (!grant) return sendError(res, 400, "INVALID_CODE");
    if (challengeOf(body.codeVerifier) !== grant.challenge) return sendError(res, 400, "INVALID_VERIFIER");
    sendJson(res, 200, issueTokens(s, grant.userId));
  });

  app.http("POST", "/v1/auth/refresh", (req, res, ctx) => {
    const s = state(ctx);
    const body = jsonBody(req);
    const userId = body && s.refreshTokens.get(body.refreshToken);
    if (!userId) return sendError(res, 401, "INVALID_REFRESH_TOKEN");
    const tokens = issueTokens(s, userId);
    if (s.rotateRefreshToken) {
      s.refreshTokens.delete(body.refreshToken);
    } else {
      s.refreshTokens.delete(tokens.refreshToken);
      delete tokens.refreshToken;
    }
    if (!s.refreshDelayMs) return sendJson(res, 200, tokens);
    // As a slow network shows it: the old token is already dead while the
    // reply is on its way.
    setTimeout(() => res.destroyed || sendJson(res, 200, tokens), s.refreshDelayMs);
  });

  app.http("POST", "/v1/auth/logout", (req, res, ctx) => {
    if (!authorized(req, res, ctx)) return;
    const body = jsonBody(req);
    if (body && typeof body.refreshToken === "string") state(ctx).refreshTokens.delete(body.refreshToken);
    res.writeHead(204).end();
  });

  // The revisions follow the remote area's configuration, strings and preferences.
  const { currentRevs } = require("./remote");
  const withRevs = (user, ctx) => ({ ...user, revs: currentRevs(ctx) });

  app.http("GET", "/v1/users/me", (req, res, ctx) => {
    const user = authorized(req, res, ctx);
    if (user) sendJson(res, 200, withRevs(user, ctx));
  });

  app.http("PATCH", "/v1/users/me", (req, res, ctx) => {
    const user = authorized(req, res, ctx);
    if (!user) return;
    const body = jsonBody(req);
    const cloudHistory = body?.settings?.cloudHistory;
    if (typeof cloudHistory !== "boolean") return sendError(res, 400, "INVALID_REQUEST");
    user.settings = { ...user.settings, cloudHistory };
    sendJson(res, 200, withRevs(user, ctx));
  });

  app.http("POST", "/v1/auth/web-handoff", (req, res, ctx) => {
    const user = authorized(req, res, ctx);
    if (!user) return;
    const body = jsonBody(req);
    if (!body || typeof body.next !== "string" || !body.next.startsWith("/")) {
      return sendError(res, 400, "INVALID_REQUEST");
    }
    const token = randomToken();
    state(ctx).handoffs.set(token, { userId: user.id, next: body.next });
    sendJson(res, 200, { url: `${ctx.base}/auth/handoff?token=${token}&next=${encodeURIComponent(body.next)}` });
  });

  app.http("GET", "/auth/handoff", (req, res, ctx) => {
    const handoff = state(ctx).handoffs.get(ctx.query.token ?? "");
    state(ctx).handoffs.delete(ctx.query.token ?? "");
    if (!handoff) return sendHtml(res, 400, page("Link expired", "<p>Please sign in again.</p>"));
    const next = `${ctx.base}${handoff.next}`;
    sendHtml(res, 200, page("Signed in", `<meta http-equiv="refresh" content="0;url=${escapeHtml(next)}">`));
  });

  for (const [path, title] of Object.entries(WEB_PAGES)) {
    app.http("GET", path, (req, res) => sendHtml(res, 200, page(title, "<p>Taviren Voice</p>")));
  }

  // Test controls.
  // PUT a user (an account object): it becomes the one the sign-in page signs in.
  app.control("PUT", "/account/user", (req, res, ctx) => {
    const user = jsonBody(req);
    if (!user || typeof user.id !== "string") return sendError(res, 400, "INVALID_REQUEST");
    const s = state(ctx);
    s.users.set(user.id, user);
    s.current = user.id;
    res.writeHead(204).end();
  });
  // PUT {accessTokenExpiresIn, rotateRefreshToken, refreshDelayMs}: how later
  // tokens are issued.
  app.control("PUT", "/account/tokens", (req, res, ctx) => {
    const body = jsonBody(req) ?? {};
    const s = state(ctx);
    if ("accessTokenExpiresIn" in body) s.accessTokenExpiresIn = body.accessTokenExpiresIn;
    if ("rotateRefreshToken" in body) s.rotateRefreshToken = Boolean(body.rotateRefreshToken);
    if ("refreshDelayMs" in body) s.refreshDelayMs = Math.max(0, Number(body.refreshDelayMs) || 0);
    res.writeHead(204).end();
  });
  // POST {userId?}: a session made without the browser; replies its tokens.
  app.control("POST", "/account/session", (req, res, ctx) => {
    const s = state(ctx);
    const userId = (jsonBody(req) ?? {}).userId ?? s.current;
    if (!s.users.has(userId)) return sendError(res, 404, "NO_SUCH_USER");
    sendJson(res, 200, issueTokens(s, userId));
  });
  // POST: every access token issued so far expires now.
  app.control("POST", "/account/expire", (req, res, ctx) => {
    for (const entry of state(ctx).accessTokens.values()) entry.expiresAt = 0;
    res.writeHead(204).end();
  });
  // GET: the live refresh tokens and pending sign-in codes.
  app.control("GET", "/account/state", (req, res, ctx) => {
    const s = state(ctx);
    sendJson(res, 200, {
      current: s.current,
      refreshTokens: [...s.refreshTokens.keys()],
      codes: [...s.codes.keys()],
    });
  });
}

module.exports = { register, authorized };
