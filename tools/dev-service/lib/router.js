"use strict";
// Route tables of the areas: HTTP handlers, WebSocket paths and the areas' own
// control endpoints. Patterns are paths whose ":name" segments match one
// segment and appear in ctx.params.

class RouteTable {
  constructor() {
    this.routes = [];
  }

  add(method, pattern, handler) {
    if (!pattern.startsWith("/")) throw new Error(`route pattern must start with "/": ${pattern}`);
    this.routes.push({ method: method.toUpperCase(), parts: pattern.split("/"), pattern, handler });
  }

  // The handler and params for a request, or undefined.
  match(method, path) {
    const parts = path.split("/");
    for (const route of this.routes) {
      if (route.method !== "*" && route.method !== method) continue;
      const params = matchParts(route.parts, parts);
      if (params) return { handler: route.handler, params };
    }
    return undefined;
  }

  hasPath(path) {
    const parts = path.split("/");
    return this.routes.some((route) => matchParts(route.parts, parts) !== undefined);
  }
}

function matchParts(pattern, parts) {
  if (pattern.length !== parts.length) return undefined;
  const params = {};
  for (let i = 0; i < pattern.length; i++) {
    if (pattern[i].startsWith(":")) {
      if (parts[i] === "") return undefined;
      params[pattern[i].slice(1)] = decodeURIComponent(parts[i]);
    } else if (pattern[i] !== parts[i]) {
      return undefined;
    }
  }
  return params;
}

module.exports = { RouteTable };
