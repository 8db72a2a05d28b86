"use strict";
// One isolated copy of the service. Tests run in parallel against one process,
// so each test opens its own tenant under "/__t/<id>": its scripted replies,
// its recorded requests and every area's state belong to it alone. The root
// (no prefix) is the default tenant that `make run` uses.

const MAX_RECORDED = 2000;

class Tenant {
  constructor(id) {
    this.id = id;
    this.prefix = id === "" ? "" : `/__t/${id}`;
    this.reset();
  }

  reset() {
    for (const hook of this.resetHooks ?? []) hook();
    this.standing = new Map(); // route key -> reply used for every request
    this.queued = new Map(); // route key -> one-shot replies, used first, in order
    this.requests = [];
    this.areas = new Map();
    this.resetHooks = [];
  }

  // State of a route area (e.g. "account"), made on first use.
  area(name, init) {
    if (!this.areas.has(name)) this.areas.set(name, init());
    return this.areas.get(name);
  }

  // Runs when the tenant is reset (closing open sockets, timers).
  onReset(hook) {
    this.resetHooks.push(hook);
  }

  // The base URL of this tenant as the client reached it.
  baseUrl(req) {
    return `http://${req.headers.host}${this.prefix}`;
  }

  record(entry) {
    if (this.requests.length >= MAX_RECORDED) this.requests.shift();
    this.requests.push(entry);
  }

  script(reply) {
    const key = routeKey(reply.method ?? "*", reply.path);
    if (reply.once) {
      if (!this.queued.has(key)) this.queued.set(key, []);
      this.queued.get(key).push(reply);
    } else {
      this.standing.set(key, reply);
    }
  }

  unscript(method, path) {
    const key = routeKey(method ?? "*", path);
    this.standing.delete(key);
    this.queued.delete(key);
  }

  // The scripted reply for a request, taking a one-shot reply when one is queued.
  take(method, path) {
    for (const key of [routeKey(method, path), routeKey("*", path)]) {
      const queue = this.queued.get(key);
      if (queue && queue.length > 0) return queue.shift();
    }
    return this.standing.get(routeKey(method, path)) ?? this.standing.get(routeKey("*", path));
  }
}

function routeKey(method, path) {
  return `${String(method).toUpperCase()} ${path}`;
}

class Tenants {
  constructor() {
    this.byId = new Map([["", new Tenant("")]]);
  }

  get(id) {
    if (!this.byId.has(id)) this.byId.set(id, new Tenant(id));
    return this.byId.get(id);
  }

  // Splits "/__t/<id>/rest" into the tenant and "/rest".
  resolve(pathname) {
    const match = /^\/__t\/([A-Za-z0-9_-]{1,64})(\/.*)?$/.exec(pathname);
    if (!match) return { tenant: this.byId.get(""), path: pathname };
    return { tenant: this.get(match[1]), path: match[2] ?? "/" };
  }

  resetAll() {
    for (const tenant of this.byId.values()) tenant.reset();
    this.byId = new Map([["", this.byId.get("")]]);
  }
}

module.exports = { Tenants };
