// Serves a page build the way the desktop framework serves the embedded
// pages: the same path fallbacks, content types and security policy, with a
// fresh style nonce per HTML response and the hashes of every script.
import { createHash, randomBytes } from 'node:crypto';
import { readFile, readdir } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

/** The one text of the pages' content-security policy, shared with the program. */
export const POLICY_FILE = fileURLToPath(new URL('../../../config/csp.txt', import.meta.url));
export const STYLE_NONCE_PLACEHOLDER = '__TV_STYLE_NONCE__';

const CONTENT_TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
  '.png': 'image/png',
};

async function listFiles(dir) {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  return entries.filter((e) => e.isFile()).map((e) => join(e.parentPath ?? e.path, e.name));
}

/** Loads every file of `root` keyed by its path with a leading "/". */
export async function loadAssets(root) {
  const assets = new Map();
  for (const file of await listFiles(root)) {
    assets.set(`/${relative(root, file).split(sep).join('/')}`, await readFile(file));
  }
  return assets;
}

export function scriptHashes(assets) {
  return [...assets]
    .filter(([key]) => key.endsWith('.js'))
    .map(([, bytes]) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`);
}

/** The asset a request path names, with the framework's fallbacks. */
export function resolveAsset(assets, requestPath) {
  let path = requestPath.endsWith('/') ? requestPath.slice(0, -1) : requestPath;
  if (path === '') path = '/index.html';
  for (const candidate of [path, `${path}.html`, `${path}/index.html`, '/index.html']) {
    if (assets.has(candidate)) return candidate;
  }
  return null;
}

/** `policy` with `sources` added to `directive`, which is appended when missing. */
export function withSources(policy, directive, sources) {
  const parts = policy.split('; ');
  if (!parts.some((part) => part.split(' ')[0] === directive)) parts.push(directive);
  return parts
    .map((part) => (part.split(' ')[0] === directive ? [part, ...sources].join(' ') : part))
    .join('; ');
}

/** Starts serving `root` on a free loopback port; resolves with { url, close }. */
export async function serve(root) {
  const assets = await loadAssets(root);
  const policy = (await readFile(POLICY_FILE, 'utf8')).trim();
  const hashes = scriptHashes(assets);
  const server = createServer((request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const key = resolveAsset(assets, path);
    if (!key) {
      response.writeHead(404).end();
      return;
    }
    const type = CONTENT_TYPES[extname(key)] ?? 'application/octet-stream';
    let body = assets.get(key);
    const headers = { 'Content-Type': type };
    if (key.endsWith('.html')) {
      const nonce = randomBytes(16).toString('base64');
      const text = body.toString('utf8');
      const styleNonces = text.includes(STYLE_NONCE_PLACEHOLDER) ? [`'nonce-${nonce}'`] : [];
      body = Buffer.from(text.replaceAll(STYLE_NONCE_PLACEHOLDER, nonce));
      // Module scripts are files: script-src names our origin and each script's hash.
      let served = withSources(policy, 'script-src', ["'self'", ...hashes]);
      if (styleNonces.length) served = withSources(served, 'style-src', styleNonces);
      headers['Content-Security-Policy'] = served;
    }
    response.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
