// The documented layers of the libraries (README, "The application layer"),
// as data, and the links that run against them. Bottom to top: the core (one
// library per folder of src/, the framework and config/ among them), then the
// features of src/app and the command areas of src/commands side by side,
// then the composition root that knows them all.

// The features in the order README lists them: a feature links only the ones
// before it.
export const features = ['dictation', 'ai_panel', 'account', 'sync', 'remote', 'tray_menu', 'updates', 'windows'];

const root = 'taviren_voice_lib';

export function layerOf(target) {
  if (target === root) return 'root';
  if (target.startsWith('tv_app_')) return 'features';
  if (target.startsWith('tv_commands_')) return 'commands';
  return 'core';
}

// What each layer may link besides its own layer's libraries, and whether it
// may link its own layer at all.
const rules = {
  core: { below: [], own: true, why: 'the core links only the core' },
  features: {
    below: ['core'],
    own: true,
    why: 'a feature (src/app/<feature>) links only the core and the features listed before it',
  },
  commands: { below: ['core'], own: false, why: 'a command area (src/commands/<area>) links only the core' },
  root: { below: ['core', 'features', 'commands'], own: true, why: '' },
};

const featureOf = (target) => target.slice('tv_app_'.length);

// Every direct link (a library's DEPS) of `modules` ({"<target>": {"links"}})
// that its layer does not allow, as one line each.
export function layerViolations(modules) {
  const found = [];
  for (const [name, m] of Object.entries(modules)) {
    const mine = layerOf(name);
    const rule = rules[mine];
    if (mine === 'features' && !features.includes(featureOf(name))) {
      found.push(`${name}: a feature README does not list; add it to the features there and in tests/structure/layers.mjs`);
      continue;
    }
    for (const link of m.links ?? []) {
      const theirs = layerOf(link);
      let allowed = rule.below.includes(theirs) || (theirs === mine && rule.own);
      if (allowed && mine === 'features' && theirs === 'features') {
        allowed = features.indexOf(featureOf(link)) < features.indexOf(featureOf(name));
      }
      if (!allowed) found.push(`${name} links ${link} (${theirs}): ${rule.why}`);
    }
  }
  return found;
}
