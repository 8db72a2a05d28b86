// Mounts the main page's App over the mock bridge.
import { mount } from '@vue/test-utils';
import App from '../../src/pages/main/App.vue';
import { createTranslator } from '../../src/runtime/strings.js';
import defaults from '../../src/strings/mn.json';
import { mainCommands } from '../fixtures.js';
import { afterEach, beforeEach, vi } from 'vitest';
import { installBridge, removeBridge, settle } from './mock.js';

export const t = createTranslator(defaults).t;

export async function mountApp(overrides = {}) {
  const bridge = installBridge(mainCommands(overrides));
  const wrapper = mount(App, { global: { plugins: [createTranslator(defaults)] }, attachTo: document.body });
  await settle();
  return { wrapper, bridge };
}

/** Mounts one component of the main page over the mock bridge answering `commands`. */
export async function mountView(component, commands, props = {}) {
  const bridge = installBridge(commands);
  const wrapper = mount(component, { props, global: { plugins: [createTranslator(defaults)] }, attachTo: document.body });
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

// One main window per test, with fake timers: `page.start(overrides)` mounts
// it and answers its bridge; it is unmounted and the bridge removed after
// each test. `prepare` runs before each test, after the timers are faked.
export function useMainPage(prepare = () => {}) {
  const page = {
    wrapper: null,
    async start(overrides) {
      const mounted = await mountApp(overrides);
      page.wrapper = mounted.wrapper;
      return mounted.bridge;
    },
  };
  beforeEach(() => {
    vi.useFakeTimers();
    prepare();
  });
  afterEach(async () => {
    page.wrapper?.unmount();
    page.wrapper = null;
    await settle();
    vi.useRealTimers();
    vi.restoreAllMocks();
    removeBridge();
  });
  return page;
}

// One component per test, with fake timers: `view.start(commands, props)`
// mounts it; it is unmounted and the bridge removed after each test.
export function useView(component) {
  const view = {
    wrapper: null,
    bridge: null,
    async start(commands, props) {
      const mounted = await mountView(component, commands, props);
      view.wrapper = mounted.wrapper;
      view.bridge = mounted.bridge;
      return mounted.bridge;
    },
  };
  beforeEach(() => vi.useFakeTimers());
  afterEach(async () => {
    view.wrapper?.unmount();
    view.wrapper = null;
    await settle();
    vi.useRealTimers();
    vi.restoreAllMocks();
    removeBridge();
  });
  return view;
}
