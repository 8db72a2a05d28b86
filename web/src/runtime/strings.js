// The UI-string translator: the built-in Mongolian table with the service's
// strings merged over it, read by dotted keys with {name} placeholders.
import { inject, shallowRef } from 'vue';

export const LOCALE = 'mn';

// Server JSON may carry these as own keys; copying them onto a plain object
// would reach the prototype instead of making a member.
const FORBIDDEN_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

function isTree(value) {
  return value !== null && typeof value === 'object';
}

/**
 * A new tree: `base` with `overriding` merged over it. Where both sides hold a
 * tree the two merge; otherwise the overriding value replaces the entry (a
 * text may replace a group and a group a text). Neither input changes.
 */
export function deepMerge(base, overriding) {
  const result = Array.isArray(base) ? [...base] : { ...base };
  if (!isTree(overriding)) return result;
  for (const key of Object.keys(overriding)) {
    if (FORBIDDEN_KEYS.has(key)) continue;
    const value = overriding[key];
    const current = Object.hasOwn(result, key) ? result[key] : undefined;
    result[key] = isTree(value) && isTree(current) ? deepMerge(current, value) : value;
  }
  return result;
}

/** The text at a dotted path of `tree`, or undefined when the path ends elsewhere. */
export function textAt(tree, key) {
  let node = tree;
  for (const segment of key.split('.')) {
    if (!isTree(node) || !Object.hasOwn(node, segment)) return undefined;
    node = node[segment];
  }
  return typeof node === 'string' ? node : undefined;
}

function fill(text, params) {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name) => (Object.hasOwn(params, name) ? String(params[name]) : whole));
}

const TRANSLATOR = Symbol('translator');

/**
 * A translator over `defaults`. `t` reads the effective strings reactively,
 * so every text it produced renders again when server strings are applied.
 */
export function createTranslator(defaults) {
  const effective = shallowRef(defaults);
  const translator = {
    locale: LOCALE,
    t(key, params) {
      const text = textAt(effective.value, key);
      return text === undefined ? key : fill(text, params);
    },
    /** Makes `server` merged over the defaults the effective strings. */
    applyServerStrings(server) {
      effective.value = deepMerge(defaults, server);
    },
    install(app) {
      app.provide(TRANSLATOR, translator);
      app.config.globalProperties.$t = translator.t;
    },
  };
  return translator;
}

/** The translator a component's page installed. */
export function useTranslator() {
  return inject(TRANSLATOR);
}

/**
 * Fetches the server strings once and follows their updates. When the first
 * fetch fails the page keeps the defaults and subscribes to nothing.
 */
export async function loadServerStrings(translator, api) {
  try {
    const reply = await api.strings();
    if (reply !== null) translator.applyServerStrings(reply);
    return await api.onStrings((payload) => translator.applyServerStrings(payload));
  } catch {
    return null;
  }
}
