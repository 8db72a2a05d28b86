// Mounts the main page's App over the mock bridge.
import { mount } from '@vue/test-utils';
import App from '../../src/pages/main/App.vue';
import { createTranslator } from '../../src/runtime/strings.js';
import defaults from '../../src/strings/mn.json';
import { mainCommands } from '../fixtures.js';
import { installBridge, settle } from './mock.js';

export const t = createTranslator(defaults).t;

export async function mountApp(overrides = {}) {
  const bridge = installBridge(mainCommands(overrides));
  const wrapper = mount(App, { global: { plugins: [createTranslator(defaults)] }, attachTo: document.body });
  await settle();
  return { wrapper, bridge };
}

export async function emit(bridge, event, payload) {
  bridge.emit(event, payload);
  await settle();
}

export async function openTab(wrapper, id) {
  await wrapper.find(`[data-tab="${id}"]`).trigger('click');
  await settle();
}
