import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import Panel from '../../src/pages/ai-panel/Panel.vue';
import { createAiApi } from '../../src/pages/ai-panel/ai-api.js';
import { footerHints, keyAction, splitHint } from '../../src/pages/ai-panel/panel-keys.js';
import { createTranslator } from '../../src/runtime/strings.js';
import defaults from '../../src/strings/mn.json';
import { AI_OPERATIONS, aiCommands, aiResult, aiSession } from '../fixtures.js';
import { installBridge, removeBridge, settle } from '../support/mock.js';

const t = createTranslator(defaults).t;
let bridge;
let wrapper;

beforeEach(() => {
  bridge = installBridge(aiCommands());
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  removeBridge();
});

async function mountPanel() {
  // A fresh api per test: the operations are kept for the life of a page.
  const api = createAiApi();
  wrapper = mount(Panel, { props: { api }, global: { plugins: [createTranslator(defaults)] }, attachTo: document.body });
  await settle();
  return wrapper;
}

async function open(session = aiSession()) {
  bridge.emit('ai://open', session);
  await settle();
}

async function press(key, init = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  (document.activeElement ?? window).dispatchEvent(event);
  await settle();
  return event;
}

const calls = (cmd) => bridge.calls.filter((call) => call.invoke === cmd).map((call) => call.args);
const shownText = () => wrapper.find('.result').text();

describe('keys and hints', () => {
  it('operation hotkeys come before Tab, arrows, edit letters and Enter; Escape and 0 keep theirs', () => {
    const ops = [
      { id: 'a', hotkey: 'Enter' },
      { id: 'b', hotkey: 'e' },
      { id: 'c', hotkey: 'Escape' },
      { id: 'd', hotkey: '0' },
      { id: 'e', hotkey: null },
    ];
    expect(keyAction('Enter', ops)).toEqual({ kind: 'generate', operation: 'a' });
    expect(keyAction('e', ops)).toEqual({ kind: 'generate', operation: 'b' });
    expect(keyAction('E', ops)).toEqual({ kind: 'edit' });
    expect(keyAction('Escape', ops)).toEqual({ kind: 'close' });
    expect(keyAction('0', ops)).toEqual({ kind: 'original' });
    expect(keyAction('у', [])).toEqual({ kind: 'edit' });
    expect(keyAction('У', [])).toEqual({ kind: 'edit' });
    expect(keyAction('x', ops)).toBeNull();
  });

  it('hints by state, and split into keys and label', () => {
    expect(footerHints({ editing: true, selected: aiResult() })).toEqual(['aiPanel.keys.saveEdit', 'aiPanel.keys.cancelEdit']);
    expect(footerHints({ editing: false, selected: aiResult({ error: 'NETWORK' }) })).toEqual([
      'aiPanel.keys.retry',
      'aiPanel.keys.original',
      'aiPanel.keys.close',
    ]);
    expect(footerHints({ editing: false, selected: null })).toHaveLength(6);
    expect(splitHint('Ctrl+Enter Хадгалах')).toEqual({ keys: 'Ctrl+Enter', label: 'Хадгалах' });
    expect(splitHint('Esc')).toEqual({ keys: 'Esc', label: '' });
    for (const key of footerHints({ editing: false, selected: null }).concat(
      footerHints({ editing: true }),
      footerHints({ selected: { error: 'x' } }),
    )) {
      expect(splitHint(t(key)).label, key).not.toBe('');
    }
  });
});

describe('operations load', () => {
  it('sorts by order once and keeps them; a failed load keeps nothing', async () => {
    bridge.reply('ai_operations', { sequence: [{ error: 'the API could not be reached' }, { value: AI_OPERATIONS }] });
    const api = createAiApi();
    await expect(api.operations()).rejects.toBe('the API could not be reached');
    expect(api.tones()).toEqual([]);
    expect((await api.operations()).map((op) => op.id)).toEqual(['clean', 'expand', 'summarize', 'email']);
    await api.operations();
    expect(calls('ai_operations')).toHaveLength(2);
  });

  it('shows the failure in place of the buttons, names tones from the defaults and tries again next session', async () => {
    bridge.reply('ai_operations', { sequence: [{ error: 'x' }, { value: AI_OPERATIONS }] });
    bridge.reply('ai_panel_state', { value: { session: null, lastOperation: 'clean', tone: 'formal' } });
    await mountPanel();
    await open();
    expect(wrapper.find('.no-operations').text()).toBe(t('aiPanel.noOperations'));
    expect(wrapper.find('.op').exists()).toBe(false);
    await press('Enter');
    expect(wrapper.find('.meta').text()).toContain(t('aiPanel.tone.formal'));
    expect(wrapper.find('.meta').text()).toContain('clean');
    await open(aiSession({ sessionId: 's-2' }));
    expect(wrapper.findAll('.op').map((b) => b.attributes('data-operation'))).toEqual(['clean', 'expand', 'summarize', 'email']);
    expect(wrapper.findAll('[role="radio"]').map((b) => b.text())).toEqual(['Албан хэв', 'Энгийн хэв']);
  });
});

describe('generating', () => {
  it('the same hotkey twice selects one result; the other tone makes a second and back selects the first', async () => {
    await mountPanel();
    await open();
    await press('1');
    await press('1');
    expect(calls('ai_generate')).toEqual([
      { operation: 'clean', tone: 'formal' },
      { operation: 'clean', tone: 'formal' },
    ]);
    expect(wrapper.findAll('.generating')).toHaveLength(1);
    await press('Tab');
    expect(calls('ai_generate').at(-1)).toEqual({ operation: 'clean', tone: 'casual' });
    expect(wrapper.find('.position').text()).toBe('2 / 2');
    await press('Tab');
    expect(wrapper.find('.position').text()).toBe('1 / 2');
  });

  it('the tone toggle follows the result shown, and Tab, a click or a hotkey go on from it', async () => {
    const marked = () => wrapper.find('[role="radio"][aria-checked="true"]').text();
    await mountPanel();
    await open();
    await press('1');
    await press('Tab');
    expect(marked()).toBe('Энгийн хэв');
    await press('ArrowLeft');
    expect(wrapper.find('.meta').text()).toContain('Албан хэв');
    expect(marked()).toBe('Албан хэв');
    // A click on the other tone shows the casual result again.
    await wrapper.findAll('[role="radio"]')[1].trigger('click');
    expect(calls('ai_generate').at(-1)).toEqual({ operation: 'clean', tone: 'casual' });
    expect(wrapper.find('.position').text()).toBe('2 / 2');
    await press('ArrowLeft');
    await press('Tab');
    expect(calls('ai_generate').at(-1)).toEqual({ operation: 'clean', tone: 'casual' });
    await press('ArrowLeft');
    await press('2');
    expect(calls('ai_generate').at(-1)).toEqual({ operation: 'expand', tone: 'formal' });
    expect(marked()).toBe('Албан хэв');
  });

  it('an id it lacks is read from the native session, with what streamed before', async () => {
    const empty = { session: null, lastOperation: null, tone: 'formal' };
    const streamed = { ...empty, session: aiSession({ results: [aiResult({ text: 'Өмнө ирсэн' })] }) };
    bridge.reply('ai_panel_state', { sequence: [{ value: empty }, { value: empty }, { value: streamed }] });
    await mountPanel();
    await open();
    bridge.emit('ai://delta', { resultId: 'r-clean-formal', text: 'Өмнө' });
    await settle();
    await press('1');
    expect(shownText()).toBe('Өмнө ирсэн');
    expect(wrapper.find('.caret').exists()).toBe(true);
  });

  it('a delta shows the whole text; done ends the caret; a failure shows its code and Enter retries it', async () => {
    await mountPanel();
    await open();
    await press('1');
    bridge.emit('ai://delta', { resultId: 'r-clean-formal', text: 'Сайн' });
    await settle();
    expect(shownText()).toBe('Сайн');
    expect(wrapper.find('.caret').exists()).toBe(true);
    bridge.emit('ai://done', { resultId: 'r-clean-formal', error: 'LIMIT_EXCEEDED' });
    await settle();
    expect(wrapper.find('.error').text()).toBe(t('errors.LIMIT_EXCEEDED'));
    expect(wrapper.findAll('.hint kbd').map((k) => k.text())).toEqual(['Enter', '0', 'Esc']);
    await press('Enter');
    expect(calls('ai_generate')).toHaveLength(2);
    expect(wrapper.find('.generating').exists()).toBe(true);
  });

  it('Enter with nothing selected runs the remembered operation; a "casual" tone reply starts in casual', async () => {
    bridge.reply('ai_panel_state', { value: { session: null, lastOperation: 'summarize', tone: 'casual' } });
    await mountPanel();
    await open();
    expect(wrapper.find('.op.active').attributes('data-operation')).toBe('summarize');
    // The body names the marked operation as what Enter runs.
    const label = AI_OPERATIONS.operations.find((op) => op.id === 'summarize').label;
    expect(wrapper.find('.pick-default').text()).toBe(`Enter${label}`);
    await press('Enter');
    expect(calls('ai_generate')).toEqual([{ operation: 'summarize', tone: 'casual' }]);
  });
});

describe('a new session while a rewrite is asked for', () => {
  const second = aiSession({ sessionId: 's-2', original: 'Шинэ' });
  const stateOf = (session) => ({ value: { session, lastOperation: null, tone: 'formal' } });
  const noEntry = () => !wrapper.find('.result').exists() && !wrapper.find('.generating').exists();

  // The held reply, what it answers, and whether the new session's "ai://open"
  // comes before it (else after: the native side had already switched).
  it.each([
    ['the generate reply', 'ai_generate', { value: 'r-clean-formal' }, true],
    ['the native session', 'ai_panel_state', stateOf(aiSession({ results: [aiResult({ text: 'Өмнө' })] })), true],
    ['the native session, already the new one', 'ai_panel_state', stateOf(second), true],
    ['the native session, already the new one, before its opening', 'ai_panel_state', stateOf(second), false],
  ])('the result of the earlier session is dropped: %s', async (_, held, reply, openedBefore) => {
    await mountPanel();
    await open();
    bridge.reply(held, { held: true });
    await press('1');
    if (openedBefore) await open(second);
    bridge.settle(held, reply);
    await settle();
    expect(noEntry()).toBe(true);
    if (!openedBefore) await open(second);
    expect(wrapper.find('.original').text()).toBe('Шинэ');
    expect(noEntry()).toBe(true);
    // The new session asks for its own rewrite as usual.
    bridge.reply('ai_panel_state', stateOf(second));
    bridge.reply('ai_generate', { template: 'r-{operation}-{tone}' });
    await press('1');
    expect(wrapper.findAll('.generating')).toHaveLength(1);
  });
});

describe('choosing', () => {
  async function withFinished(text = 'Цэвэр текст') {
    await mountPanel();
    await open();
    await press('1');
    bridge.emit('ai://delta', { resultId: 'r-clean-formal', text });
    bridge.emit('ai://done', { resultId: 'r-clean-formal', error: null });
    await settle();
  }

  it('Enter on a streaming result does nothing; on a finished one it inserts it and empties the panel', async () => {
    await mountPanel();
    await open();
    await press('1');
    bridge.emit('ai://delta', { resultId: 'r-clean-formal', text: 'Цэв' });
    await settle();
    await press('Enter');
    expect(calls('ai_finish')).toEqual([]);
    bridge.emit('ai://done', { resultId: 'r-clean-formal', error: null });
    await settle();
    await press('Enter');
    expect(calls('ai_finish')).toEqual([{ choice: { kind: 'result', id: 'r-clean-formal', text: 'Цэв', edited: false } }]);
    expect(wrapper.find('.panel').exists()).toBe(false);
  });

  it('editing: Enter breaks the line, Ctrl+Enter inserts the edit as edited, Escape keeps the result', async () => {
    await withFinished();
    await press('у');
    const box = wrapper.find('textarea');
    expect(document.activeElement).toBe(box.element);
    const enter = await press('Enter');
    expect(enter.defaultPrevented).toBe(false);
    await press('Escape');
    expect(wrapper.find('textarea').exists()).toBe(false);
    expect(shownText()).toBe('Цэвэр текст');
    expect(calls('ai_finish')).toEqual([]);

    await press('E');
    await wrapper.find('textarea').setValue('Засвар');
    await press('Enter', { ctrlKey: true });
    expect(calls('ai_finish')).toEqual([{ choice: { kind: 'result', id: 'r-clean-formal', text: 'Засвар', edited: true } }]);
  });

  it('editing is refused while streaming or in error', async () => {
    await mountPanel();
    await open();
    await press('1');
    await press('e');
    expect(wrapper.find('textarea').exists()).toBe(false);
    bridge.emit('ai://done', { resultId: 'r-clean-formal', error: 'AI_FAILED' });
    await settle();
    await press('e');
    expect(wrapper.find('textarea').exists()).toBe(false);
  });

  it('arrows do nothing without a selection and stop at the ends', async () => {
    await mountPanel();
    await open();
    await press('ArrowLeft');
    expect(wrapper.find('.pick').exists()).toBe(true);
    // Nothing remembered: no button marked, and the body names none.
    expect(wrapper.find('.op.active').exists()).toBe(false);
    expect(wrapper.find('.pick-default').exists()).toBe(false);
    await press('1');
    await press('2');
    expect(wrapper.find('.position').text()).toBe('2 / 2');
    await press('ArrowRight');
    expect(wrapper.find('.position').text()).toBe('2 / 2');
    await press('ArrowLeft');
    await press('ArrowLeft');
    expect(wrapper.find('.position').text()).toBe('1 / 2');
  });

  it('Escape closes with nothing and 0 inserts the original', async () => {
    await mountPanel();
    await open();
    await press('0');
    await open();
    await press('Escape');
    expect(calls('ai_finish')).toEqual([{ choice: { kind: 'original' } }, { choice: { kind: 'nothing' } }]);
  });

  it('a session opened during a finish stays shown when the finish completes', async () => {
    bridge.reply('ai_finish', { held: true });
    await withFinished();
    await press('Enter');
    await open(aiSession({ sessionId: 's-2', original: 'Шинэ' }));
    bridge.settle('ai_finish', { value: null });
    await settle();
    expect(wrapper.find('.original').text()).toBe('Шинэ');
  });

  it('a failed finish leaves the session shown', async () => {
    bridge.reply('ai_finish', { error: 'x' });
    await withFinished();
    await press('Enter');
    expect(wrapper.find('.panel').exists()).toBe(true);
  });
});

describe('labels', () => {
  it('operation and tone labels of the service, edited mark and the service text as text only', async () => {
    await mountPanel();
    await open(aiSession({ original: '<b>тод</b>' }));
    expect(wrapper.find('.original').text()).toBe('<b>тод</b>');
    expect(wrapper.find('.original').attributes('title')).toBe('<b>тод</b>');
    await press('1');
    bridge.emit('ai://delta', { resultId: 'r-clean-formal', text: '<i>x</i>' });
    bridge.emit('ai://done', { resultId: 'r-clean-formal', error: null });
    await settle();
    expect(wrapper.find('.result i').exists()).toBe(false);
    expect(wrapper.find('.meta').text()).toContain('Цэвэрлэх');
    expect(wrapper.find('.meta').text()).toContain('Албан хэв');
    expect(wrapper.find('.op[data-operation="clean"]').attributes('title')).toBe('Алдааг засна');
  });
});
