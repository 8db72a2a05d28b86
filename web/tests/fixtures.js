// The JSON the native side sends the pages, as the commands and events give
// it, shared by the unit tests and the browser checks.
import { DEFAULT_SETTINGS } from '../src/pages/main/settings/schema.js';

/** The settings of an onboarded user who changed nothing else. */
export const SETTINGS = Object.freeze({ ...DEFAULT_SETTINGS, onboarded: true });

export const SHORTCUTS = Object.freeze({
  basic: { accelerator: 'Ctrl+Alt', registered: true },
  ai: { accelerator: 'Ctrl+Alt+KeyA', registered: true },
  source: 'x11',
  escapeCancels: true,
});

export const SIGNED_OUT = Object.freeze({ state: 'signedOut' });
/** A sign-in the native side keeps trying: the keychain holds it, the service refused its account. */
export const RETRYING = Object.freeze({ state: 'signedOut', retrying: true });

export const ACCOUNT = Object.freeze({
  id: 'u-1',
  email: 'bold@example.mn',
  emailVerified: true,
  name: 'Болд',
  settings: { cloudHistory: true },
  revs: { config: 'c1', strings: 's1', preferences: 'p1' },
  cloudStt: { enabled: true, languages: ['mn-MN'] },
});

export function signedIn({ offline = false, ...account } = {}) {
  return { state: 'signedIn', account: { ...ACCOUNT, ...account }, offline };
}

export const UPDATE = Object.freeze({
  idle: { state: 'idle' },
  checking: { state: 'checking' },
  upToDate: { state: 'upToDate', checkedAt: 1765900000000 },
  available: { state: 'available', version: '0.3.2', notes: 'Шинэ зүйлс\nАлдаа засав', required: false },
  required: { state: 'available', version: '0.4.0', notes: '', required: true },
  downloading: { state: 'downloading', version: '0.3.2', downloaded: 512, total: 2048 },
  downloadingUnknown: { state: 'downloading', version: '0.3.2', downloaded: 512, total: null },
  downloadingZero: { state: 'downloading', version: '0.3.2', downloaded: 512, total: 0 },
  waiting: { state: 'waiting', version: '0.3.2' },
  installing: { state: 'installing', version: '0.3.2' },
  checkFailed: { state: 'failed', code: 'check-failed', version: null },
  installFailed: { state: 'failed', code: 'install-failed', version: '0.3.2' },
});

export function announcement(fields) {
  return { id: 'a1', level: 'info', message: 'Мэдэгдэл', link: null, linkLabel: null, startsAt: null, endsAt: null, ...fields };
}

/** The remote configuration as the pages receive it (the recogniser's part stays native). */
export function remoteConfig({ announcements = [], minApiVersion = null, speechLanguages = [] } = {}) {
  return { rev: 'r1', speechLanguages, links: {}, announcements, minApiVersion };
}

export function usage(todayWords, recentWords, cloudStt = null) {
  return {
    today: { dictations: todayWords ? 1 : 0, words: todayWords, speechSeconds: Math.round(todayWords / 2) },
    recent: { dictations: recentWords ? 3 : 0, words: recentWords, speechSeconds: Math.round(recentWords / 2) },
    cloudStt,
  };
}

export const VIEWS = Object.freeze({
  starting: { view: 'starting' },
  listening: (text) => ({ view: 'listening', text }),
  finalizing: { view: 'finalizing' },
  done: { view: 'done' },
  error: (code) => ({ view: 'error', code }),
});

/**
 * The speech test as the native side reports it: the start's reply names the
 * test, and each "session://event" and "session://final" names its own.
 */
export const SESSION = Object.freeze({
  started: (test = 1) => ({ test }),
  audioStart: (test = 1) => ({ type: 'audioStart', test }),
  level: (value, test = 1) => ({ type: 'level', value, test }),
  error: (code, test = 1) => ({ type: 'error', code, test }),
  final: (text, test = 1) => ({ type: 'final', text, confidence: null, test }),
  end: (test = 1) => ({ type: 'end', test }),
  result: (text, test = 1) => ({ text, test }),
});

/** A saved dictation as "history_list" gives it; `n` makes the id and the times distinct. */
export function historyItem(n, fields = {}) {
  const createdAt = new Date(Date.UTC(2025, 2, 1, 12, 0) - n * 60_000).toISOString();
  return {
    id: `h-${n}`,
    createdAt,
    updatedAt: createdAt,
    mode: 'FREE',
    originalText: `Сайн байна уу ${n}`,
    processedText: null,
    operation: null,
    sttEngine: 'cloud',
    language: 'mn-MN',
    wordCount: 4,
    audioDurationMs: 2100,
    syncStatus: 'synced',
    ...fields,
  };
}

/** A page of `count` items from `first` on, with the cursor of the page after it or null. */
export function historyPage(first, count, more = true) {
  const items = Array.from({ length: count }, (_, i) => historyItem(first + i));
  return { items, nextCursor: more ? `${items.at(-1)?.createdAt}|${items.at(-1)?.id}` : null };
}

export const SYNC = Object.freeze({
  idle: { pending: 0, lastSyncedAt: null, offline: false },
  pending: (pending, offline = false) => ({ pending, lastSyncedAt: null, offline }),
});

const ok = (value) => ({ value });

/** Every command the main page calls at creation, answered as a signed-in, onboarded user. */
export function mainCommands(overrides = {}) {
  return {
    remote_strings: ok(null),
    settings_get: ok(SETTINGS),
    shortcuts_get: ok(SHORTCUTS),
    accessibility_status: ok(true),
    auth_status: ok(signedIn()),
    update_status: ok(UPDATE.idle),
    remote_config: ok(remoteConfig()),
    usage_state: ok(usage(41, 120)),
    shortcuts_page_key: ok(null),
    shortcuts_page_focus: ok(null),
    ...overrides,
  };
}

// The AI panel: the service's operations (in an order unlike their `order`)
// and a session as "ai://open" and "ai_panel_state" carry it.
export const AI_OPERATIONS = Object.freeze({
  operations: [
    { id: 'summarize', label: 'Хураангуйлах', description: 'Товчилно', hotkey: '3', order: 30 },
    { id: 'clean', label: 'Цэвэрлэх', description: 'Алдааг засна', hotkey: '1', order: 10 },
    { id: 'email', label: 'Имэйл', description: 'Имэйл болгоно', hotkey: '4', order: 40 },
    { id: 'expand', label: 'Дэлгэрүүлэх', description: 'Дэлгэрүүлнэ', hotkey: '2', order: 20 },
  ],
  tones: [
    { id: 'formal', label: 'Албан хэв' },
    { id: 'casual', label: 'Энгийн хэв' },
  ],
});

export function aiResult(fields = {}) {
  return { id: 'r-clean-formal', operation: 'clean', tone: 'formal', text: '', done: false, error: null, ...fields };
}

export function aiSession(fields = {}) {
  return {
    sessionId: 's-1',
    original: 'сайн байна уу энэ бол туршилт',
    words: 5,
    durationMs: 2100,
    language: 'mn-MN',
    results: [],
    ...fields,
  };
}

/** The panel's commands: generate answers "r-<operation>-<tone>". */
export function aiCommands(overrides = {}) {
  return {
    remote_strings: { value: null },
    ai_panel_state: { value: { session: null, lastOperation: null, tone: 'formal' } },
    ai_operations: { value: AI_OPERATIONS },
    ai_generate: { template: 'r-{operation}-{tone}' },
    ai_finish: { value: null },
    ...overrides,
  };
}
