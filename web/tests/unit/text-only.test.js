// @vitest-environment node
// Texts from outside (announcements, history, AI results, release notes,
// server strings) reach the pages as data; no page may turn them into markup.
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = fileURLToPath(new URL('../../src/', import.meta.url));

function sources(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(vue|js)$/.test(entry.name) ? [path] : [];
  });
}

describe('pages render outside text as text', () => {
  it.each([
    ['v-html', /\bv-html\b/],
    ['innerHTML', /\binnerHTML\b/],
    ['outerHTML', /\bouterHTML\b/],
    ['insertAdjacentHTML', /\binsertAdjacentHTML\b/],
    ['document.write', /\bdocument\.write(ln)?\b/],
    ['createContextualFragment', /\bcreateContextualFragment\b/],
  ])('no source uses %s', (_, pattern) => {
    const offenders = sources(SRC)
      .filter((file) => pattern.test(readFileSync(file, 'utf8')))
      .map((file) => relative(SRC, file));
    expect(offenders).toEqual([]);
  });

  it('finds the page sources it checks', () => {
    expect(sources(SRC).map((file) => relative(SRC, file))).toContain('runtime/strings.js');
  });
});
