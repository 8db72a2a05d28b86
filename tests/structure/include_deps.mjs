// Every quoted #include in a library of src/ or config/ names a header of a
// library it links, itself or through the libraries it links. The program
// links them all, so a missing one shows only in a test or a tool that links
// the library alone, or never. And no library links one that its layer may
// not (layers.mjs).
//   node include_deps.mjs <modules.json> <source root>
// Prints each undeclared include and each link against the layers and exits
// 1; exits 0 when there is none.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, extname, join, relative, resolve } from 'node:path';
import { layerViolations } from './layers.mjs';

const [mapFile, root] = process.argv.slice(2);
const modules = JSON.parse(readFileSync(mapFile, 'utf8'));

// What each library reaches through what it links.
const reach = new Map();
function reached(name) {
  if (reach.has(name)) return reach.get(name);
  const seen = new Set([name]);
  reach.set(name, seen);
  for (const link of modules[name]?.links ?? []) for (const r of reached(link)) seen.add(r);
  return seen;
}

// A file's owners: the library that lists it or the source beside it, else
// every library of its folder.
const listed = new Map();
const inFolder = new Map();
for (const [name, m] of Object.entries(modules)) {
  for (const source of m.sources) listed.set(resolve(m.dir, source), name);
  if (!inFolder.has(m.dir)) inFolder.set(m.dir, []);
  inFolder.get(m.dir).push(name);
}
function owners(file) {
  for (const twin of [file, file.replace(/\.(hpp|h)$/, '.cpp')]) {
    if (listed.has(twin)) return [listed.get(twin)];
  }
  return inFolder.get(dirname(file)) ?? [];
}

// Where an include resolves: beside the file, under src/, under the root.
function located(include, from) {
  for (const base of [dirname(from), join(root, 'src'), root]) {
    const path = resolve(base, include);
    if (existsSync(path)) return path;
  }
  return null;
}
// Generated headers belong to the library that generates them.
const generated = [
  [/^config\//, 'tv_config'],
  [/^settings\//, 'tv_settings'],
];

function filesOf(dir) {
  return readdirSync(dir, { withFileTypes: true })
    .filter((e) => e.isFile() && ['.cpp', '.hpp', '.h'].includes(extname(e.name)))
    .map((e) => join(dir, e.name));
}

const missing = [];
for (const dir of inFolder.keys()) {
  for (const file of filesOf(dir)) {
    const mine = owners(file);
    const reachable = new Set(mine.flatMap((name) => [...reached(name)]));
    const lines = readFileSync(file, 'utf8').split('\n');
    lines.forEach((line, i) => {
      const include = line.match(/^\s*#\s*include\s+"([^"]+)"/)?.[1];
      if (!include) return;
      const path = located(include, file);
      const theirs = path ? owners(path) : generated.filter(([re]) => re.test(include)).map(([, name]) => name);
      if (theirs.length === 0 || theirs.some((name) => reachable.has(name))) return;
      missing.push(
        `${relative(root, file)}:${i + 1}: "${include}" is in ${theirs.join(' or ')}, ` + `which ${mine.join(' or ')} does not link`,
      );
    });
  }
}
if (missing.length) {
  console.error(missing.join('\n'));
  console.error(`${missing.length} include(s) of a library not linked: add it to the DEPS of the includer`);
}
const against = layerViolations(modules);
if (against.length) {
  console.error(against.join('\n'));
  console.error(
    `${against.length} link(s) against the layers (README, "The application layer"): ` +
      'move what the library uses into the core library it belongs to',
  );
}
if (missing.length || against.length) process.exit(1);
