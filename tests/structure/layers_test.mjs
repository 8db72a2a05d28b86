// The layer check on small module maps: each wrong link is refused, the
// documented ones pass.
//   node --test layers_test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { layerViolations } from './layers.mjs';

const map = (links) => Object.fromEntries(Object.entries(links).map(([name, l]) => [name, { links: l }]));

test('the documented links pass', () => {
  const modules = map({
    tv_runtime: [],
    tv_keyboard: ['tv_runtime'],
    tv_app_dictation: ['tv_keyboard'],
    tv_app_ai_panel: ['tv_app_dictation', 'tv_runtime'],
    tv_app_updates: ['tv_app_tray_menu'],
    tv_app_tray_menu: [],
    tv_commands_settings: ['tv_keyboard'],
    taviren_voice_lib: ['tv_app_ai_panel', 'tv_commands_settings', 'tv_runtime'],
  });
  assert.deepEqual(layerViolations(modules), []);
});

test('each link against the layers is refused, with its reason', () => {
  const cases = [
    [
      'a feature links a command area',
      { tv_app_dictation: ['tv_commands_shortcuts'] },
      /links only the core and the features listed before it/,
    ],
    ['a feature links a later feature', { tv_app_dictation: ['tv_app_ai_panel'] }, /listed before it/],
    ['a command area links a feature', { tv_commands_ai: ['tv_app_ai_panel'] }, /command area .* links only the core/],
    ['a command area links another', { tv_commands_ai: ['tv_commands_settings'] }, /links only the core/],
    ['the core links a feature', { tv_session: ['tv_app_dictation'] }, /the core links only the core/],
    ['the core links the root', { tv_desktop: ['taviren_voice_lib'] }, /the core links only the core/],
    ['a feature README does not list', { tv_app_unlisted: [] }, /a feature README does not list/],
  ];
  for (const [name, links, reason] of cases) {
    const found = layerViolations(map(links));
    assert.equal(found.length, 1, name);
    assert.match(found[0], reason, name);
  }
});
