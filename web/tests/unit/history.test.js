import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { config } from '@vue/test-utils';
import HistoryView from '../../src/pages/main/history/HistoryView.vue';
import { formatItemTime } from '../../src/pages/main/history/format-time.js';
import { historyItem, historyPage, SYNC } from '../fixtures.js';
import { emit, t, useView } from '../support/main-page.js';
import { advance, settle } from '../support/mock.js';

// Every card formats its time when it renders: the calls tell which cards did.
vi.mock('../../src/pages/main/history/format-time.js', async (actual) => {
  const module = await actual();
  return { ...module, formatItemTime: vi.fn(module.formatItemTime) };
});

const view = useView(HistoryView);

function commands(overrides = {}) {
  return {
    history_list: { value: historyPage(0, 3, false) },
    sync_status: { value: SYNC.idle },
    history_update: { value: null },
    history_delete: { value: null },
    copy_to_clipboard: { value: null },
    ...overrides,
  };
}

const queries = (bridge) => bridge.calls.filter((c) => c.invoke === 'history_list').map((c) => c.args.query);
const ids = () => view.wrapper.findAll('.history-item').map((el) => el.attributes('data-id'));
const item = (id) => view.wrapper.find(`.history-item[data-id="${id}"]`);

async function type(text) {
  await view.wrapper.find('input.search').setValue(text);
}

describe('loading', () => {
  it('creates in order: first page, its subscription, the sync status, its subscription', async () => {
    const bridge = await view.start(commands());
    expect(bridge.calls).toEqual([
      { invoke: 'history_list', args: { query: { limit: 50 } } },
      { listen: 'history://changed' },
      { invoke: 'sync_status', args: {} },
      { listen: 'sync://status' },
    ]);
    expect(ids()).toEqual(['h-0', 'h-1', 'h-2']);
  });

  it('a failing first load subscribes nothing and leaves the sync line hidden', async () => {
    const bridge = await view.start(commands({ history_list: { error: 'database task failed' } }));
    expect(bridge.invoked()).toEqual(['history_list']);
    expect(bridge.subscribed()).toEqual([]);
  });

  it('a failing sync status still follows the history', async () => {
    const bridge = await view.start(commands({ sync_status: { error: 'not available' } }));
    expect(bridge.subscribed()).toEqual(['history://changed']);
    expect(view.wrapper.find('.sync-line').exists()).toBe(false);
  });

  it.each([
    ['  сай  ', { search: 'сай', limit: 50 }],
    ['   ', { limit: 50 }],
  ])('the search %j sends %j, once, 200 ms after the last key', async (text, query) => {
    const bridge = await view.start(
      commands({ history_list: { sequence: [{ value: historyPage(0, 3, false) }, { value: historyPage(0, 0, false) }] } }),
    );
    for (let i = 1; i <= text.length; i++) {
      await type(text.slice(0, i));
      await advance(150);
    }
    await advance(49);
    expect(queries(bridge)).toHaveLength(1);
    await advance(1);
    expect(queries(bridge)).toEqual([{ limit: 50 }, query]);
    // Text in the field, even blanks, means nothing matched.
    expect(view.wrapper.find('.empty').text()).toBe(t('history.noMatch'));
  });

  it('shows "history.empty" for an empty history and nothing while loading', async () => {
    const bridge = await view.start(commands({ history_list: { held: true } }));
    expect(view.wrapper.find('.empty').exists()).toBe(false);
    bridge.settle('history_list', { value: historyPage(0, 0, false) });
    await settle();
    expect(view.wrapper.find('.empty').text()).toBe(t('history.empty'));
  });

  it('a search pending when the tab is left is never sent', async () => {
    const bridge = await view.start(commands());
    await type('сай');
    view.wrapper.unmount();
    view.wrapper = null;
    await advance(1000);
    expect(queries(bridge)).toHaveLength(1);
  });

  it('"more" appends the next page with its cursor; a last page hides the button', async () => {
    const first = historyPage(0, 3);
    const bridge = await view.start(
      commands({ history_list: { sequence: [{ value: first }, { value: first }, { value: historyPage(3, 2, false) }] } }),
    );
    await type(' сай');
    await advance(200);
    await view.wrapper.find('.more').trigger('click');
    await settle();
    expect(queries(bridge)[2]).toEqual({ search: 'сай', cursor: first.nextCursor, limit: 50 });
    expect(ids()).toEqual(['h-0', 'h-1', 'h-2', 'h-3', 'h-4']);
    expect(view.wrapper.find('.more').exists()).toBe(false);
  });

  it('"history://changed" reloads the first page and drops the extra pages', async () => {
    const bridge = await view.start(
      commands({ history_list: { sequence: [{ value: historyPage(0, 3) }, { value: historyPage(3, 3) }, { value: historyPage(-1, 3) }] } }),
    );
    await view.wrapper.find('.more').trigger('click');
    await settle();
    expect(ids()).toHaveLength(6);
    await emit(bridge, 'history://changed', null);
    expect(ids()).toEqual(['h--1', 'h-0', 'h-1']);
    expect(queries(bridge).at(-1)).toEqual({ limit: 50 });
  });
});

describe('replies that come late', () => {
  it('a slow search reply never replaces the newer one, and the loading mark follows the latest', async () => {
    const bridge = await view.start(commands());
    bridge.reply('history_list', { held: true });
    await type('сай');
    await advance(200);
    await type('сайн');
    await advance(200);
    // The newer search answers first, with nothing found.
    bridge.settle('history_list', { value: historyPage(0, 0, false) }, { newest: true });
    await settle();
    expect(view.wrapper.find('.empty').text()).toBe(t('history.noMatch'));
    bridge.settle('history_list', { value: historyPage(7, 2, false) });
    await settle();
    expect(ids()).toEqual([]);
  });

  it('the older load ending leaves the loading mark while the newer runs', async () => {
    const bridge = await view.start(commands({ history_list: { value: historyPage(0, 0, false) } }));
    bridge.reply('history_list', { held: true });
    await emit(bridge, 'history://changed', null);
    await emit(bridge, 'history://changed', null);
    bridge.settle('history_list', { error: 'database task failed' });
    await settle();
    // Still loading: the empty card waits for the newer reply.
    expect(view.wrapper.find('.empty').exists()).toBe(false);
    bridge.settle('history_list', { value: historyPage(0, 0, false) });
    await settle();
    expect(view.wrapper.find('.empty').exists()).toBe(true);
  });

  it.each([
    ['started before the reload', false],
    ['started while the reload ran', true],
  ])('a "more" reply %s is dropped', async (_, afterReload) => {
    const bridge = await view.start(commands({ history_list: { value: historyPage(0, 3) } }));
    bridge.reply('history_list', { held: true });
    if (!afterReload) await view.wrapper.find('.more').trigger('click');
    await emit(bridge, 'history://changed', null);
    if (afterReload) await view.wrapper.find('.more').trigger('click');
    const [reload, more] = afterReload ? [{}, { newest: true }] : [{ newest: true }, {}];
    bridge.settle('history_list', { value: historyPage(-2, 3) }, reload);
    await settle();
    bridge.settle('history_list', { value: historyPage(3, 3) }, more);
    await settle();
    expect(ids()).toEqual(['h--2', 'h--1', 'h-0']);
  });
});

describe('changes while a reload is on its way', () => {
  // A sync cycle or a dictation reloads the first page while the user
  // deletes a row: that reload may have read the row before the deletion.
  const stale = { value: historyPage(-1, 4, false) };
  const fresh = { value: { items: [historyItem(-1), historyItem(0), historyItem(2)], nextCursor: null } };

  async function deleteDuringReload() {
    const bridge = await view.start(commands({ history_list: { value: historyPage(0, 3, false) } }));
    bridge.reply('history_list', { held: true });
    bridge.reply('history_delete', { held: true });
    await emit(bridge, 'history://changed', null);
    await item('h-1').find('.delete').trigger('click');
    await item('h-1').find('.confirm-delete').trigger('click');
    await settle();
    return bridge;
  }

  it('a reload answering after the deletion is dropped and made again', async () => {
    const bridge = await deleteDuringReload();
    bridge.settle('history_delete', { value: null });
    await settle();
    expect(ids()).toEqual(['h-0', 'h-2']);
    bridge.settle('history_list', stale);
    await settle();
    expect(ids()).toEqual(['h-0', 'h-2']);
    expect(queries(bridge)).toHaveLength(3);
    bridge.settle('history_list', fresh);
    await settle();
    expect(ids()).toEqual(['h--1', 'h-0', 'h-2']);
  });

  it('a reload answering before the deletion shows the list, then the row goes', async () => {
    const bridge = await deleteDuringReload();
    bridge.settle('history_list', stale);
    await settle();
    expect(ids()).toEqual(['h--1', 'h-0', 'h-1', 'h-2']);
    bridge.settle('history_delete', { value: null });
    await settle();
    expect(ids()).toEqual(['h--1', 'h-0', 'h-2']);
    expect(queries(bridge)).toHaveLength(2);
  });

  it('an edit is not undone by a reload that read the old text', async () => {
    const bridge = await view.start(commands({ history_list: { value: historyPage(0, 3, false) } }));
    bridge.reply('history_list', { held: true });
    await emit(bridge, 'history://changed', null);
    await item('h-1').find('.edit').trigger('click');
    await item('h-1').find('textarea').setValue('Шинэ');
    await item('h-1').find('.save').trigger('click');
    await settle();
    const edited = historyPage(0, 3, false);
    edited.items[1] = historyItem(1, { processedText: 'Шинэ' });
    bridge.settle('history_list', { value: edited }, { newest: true });
    await settle();
    bridge.settle('history_list', { value: historyPage(0, 3, false) });
    await settle();
    expect(item('h-1').find('.item-text').text()).toBe('Шинэ');
  });
});

describe('items', () => {
  it('show their time, words, mode and sync state, and texts only as text', async () => {
    const markup = '<img src=x onerror=alert(1)>';
    await view.start(
      commands({
        history_list: {
          value: {
            items: [
              historyItem(0, { mode: 'AI', syncStatus: 'local_only', processedText: `Засвар ${markup}` }),
              historyItem(1, { originalText: `Эх ${markup}\nхоёр` }),
            ],
            nextCursor: null,
          },
        },
      }),
    );
    const [ai, free] = view.wrapper.findAll('.history-item');
    expect(ai.find('.item-meta').text()).toBe(`${formatItemTime(historyItem(0).createdAt)} · ${t('history.words', { n: 4 })}`);
    expect(ai.find('.ai-pill').text()).toBe('AI');
    expect(ai.find('.sync-label').text()).toBe(t('history.sync.local_only'));
    expect(ai.find('.item-text').text()).toBe(`Засвар ${markup}`);
    expect(ai.find('.original').text()).toBe(`${t('history.original')}: Сайн байна уу 0`);
    expect(free.find('.ai-pill').exists()).toBe(false);
    expect(free.find('.sync-label').exists()).toBe(false);
    expect(free.find('.original').exists()).toBe(false);
    expect(free.find('.item-text').element.textContent).toBe(`Эх ${markup}\nхоёр`);
    expect(view.wrapper.find('img').exists()).toBe(false);
  });

  describe("formatItemTime in the computer's zone", () => {
    const zone = process.env.TZ;
    afterEach(() => {
      process.env.TZ = zone;
    });
    it.each([
      ['Asia/Shanghai', '2025-03-01T23:30:00.000Z', '2025-03-02 07:30'],
      ['UTC', '2025-03-01T23:30:00.000Z', '2025-03-01 23:30'],
      ['America/New_York', '2025-01-05T04:05:00.000Z', '2025-01-04 23:05'],
    ])('at %s %s shows %s', (tz, iso, shown) => {
      process.env.TZ = tz;
      expect(formatItemTime(iso)).toBe(shown);
    });
  });

  it('the copied mark of two quick copies clears 1.5 s after the first', async () => {
    const bridge = await view.start(
      commands({ history_list: { value: { items: [historyItem(0), historyItem(1, { processedText: 'Засвар' })], nextCursor: null } } }),
    );
    await item('h-0').find('.copy').trigger('click');
    await advance(1000);
    await item('h-1').find('.copy').trigger('click');
    await settle();
    expect(item('h-1').find('.copy').text()).toBe(t('history.copied'));
    expect(item('h-0').find('.copy').text()).toBe(t('history.copy'));
    await advance(500);
    expect(item('h-1').find('.copy').text()).toBe(t('history.copy'));
    expect(bridge.calls.filter((c) => c.invoke === 'copy_to_clipboard').map((c) => c.args)).toEqual([
      { text: 'Сайн байна уу 0' },
      { text: 'Засвар' },
    ]);
  });

  it('a failed copy shows no mark', async () => {
    await view.start(commands({ copy_to_clipboard: { error: 'clipboard' } }));
    await item('h-0').find('.copy').trigger('click');
    await settle();
    expect(item('h-0').find('.copy').text()).toBe(t('history.copy'));
  });

  it('editing an item without processed text starts from the original and reloads after saving', async () => {
    const edited = historyItem(0, { processedText: 'Шинэ текст' });
    const bridge = await view.start(
      commands({ history_list: { sequence: [{ value: historyPage(0, 1, false) }, { value: { items: [edited], nextCursor: null } }] } }),
    );
    await item('h-0').find('.edit').trigger('click');
    const box = item('h-0').find('textarea');
    expect(box.element.value).toBe('Сайн байна уу 0');
    expect(document.activeElement).toBe(box.element);
    await box.setValue('Шинэ текст');
    await item('h-0').find('.save').trigger('click');
    await settle();
    expect(bridge.calls).toContainEqual({ invoke: 'history_update', args: { id: 'h-0', processedText: 'Шинэ текст' } });
    expect(queries(bridge)).toHaveLength(2);
    expect(item('h-0').find('textarea').exists()).toBe(false);
    expect(item('h-0').find('.item-text').text()).toBe('Шинэ текст');
    expect(item('h-0').find('.original').text()).toBe(`${t('history.original')}: Сайн байна уу 0`);
  });

  it('an item whose processed text is its dictated text shows no original line', async () => {
    const unchanged = historyItem(0, { processedText: 'Сайн байна уу 0' });
    await view.start(commands({ history_list: { value: { items: [unchanged], nextCursor: null } } }));
    expect(item('h-0').find('.item-text').text()).toBe('Сайн байна уу 0');
    expect(item('h-0').find('.original').exists()).toBe(false);
  });

  it('a failed save keeps the box and its text; cancel changes nothing', async () => {
    const bridge = await view.start(commands({ history_update: { error: 'not found' } }));
    await item('h-1').find('.edit').trigger('click');
    await item('h-1').find('textarea').setValue('засаж байна');
    await item('h-1').find('.save').trigger('click');
    await settle();
    expect(item('h-1').find('textarea').element.value).toBe('засаж байна');
    await item('h-1').find('.btn-secondary').trigger('click');
    expect(item('h-1').find('.item-text').text()).toBe('Сайн байна уу 1');
    expect(queries(bridge)).toHaveLength(1);
  });

  it('a confirmed deletion removes the item in place and keeps the loaded pages', async () => {
    const bridge = await view.start(
      commands({ history_list: { sequence: [{ value: historyPage(0, 3) }, { value: historyPage(3, 3, false) }] } }),
    );
    await view.wrapper.find('.more').trigger('click');
    await settle();
    await item('h-4').find('.delete').trigger('click');
    expect(item('h-4').text()).toContain(t('history.deleteConfirm'));
    await item('h-4').find('.confirm-delete').trigger('click');
    await settle();
    expect(bridge.calls).toContainEqual({ invoke: 'history_delete', args: { id: 'h-4' } });
    expect(ids()).toEqual(['h-0', 'h-1', 'h-2', 'h-3', 'h-5']);
    expect(queries(bridge)).toHaveLength(2);
  });

  it('a deletion renders only the cards of its page, and "more" only the new cards', async () => {
    const first = historyPage(0, 3);
    const second = historyPage(3, 3, false);
    const idOf = new Map([...first.items, ...second.items].map((i) => [i.createdAt, i.id]));
    const rendered = () => formatItemTime.mock.calls.map(([createdAt]) => idOf.get(createdAt)).sort();
    // The real group: it is what made every card of the list render again.
    config.global.stubs['transition-group'] = false;
    onTestFinished(() => delete config.global.stubs['transition-group']);
    await view.start(commands({ history_list: { sequence: [{ value: first }, { value: second }] } }));
    formatItemTime.mockClear();
    await view.wrapper.find('.more').trigger('click');
    await settle();
    expect(rendered()).toEqual(['h-3', 'h-4', 'h-5']);
    await item('h-4').find('.delete').trigger('click');
    formatItemTime.mockClear();
    await item('h-4').find('.confirm-delete').trigger('click');
    await settle();
    await advance(500); // the card's fade out
    expect(ids()).toEqual(['h-0', 'h-1', 'h-2', 'h-3', 'h-5']);
    expect(rendered().filter((id) => ['h-0', 'h-1', 'h-2'].includes(id))).toEqual([]);
  });

  it('a failed deletion keeps the confirmation; cancel closes it', async () => {
    await view.start(commands({ history_delete: { error: 'database task failed' } }));
    await item('h-2').find('.delete').trigger('click');
    await item('h-2').find('.confirm-delete').trigger('click');
    await settle();
    expect(ids()).toContain('h-2');
    expect(item('h-2').find('.confirm-delete').exists()).toBe(true);
    await item('h-2').find('.btn-secondary').trigger('click');
    expect(item('h-2').find('.confirm-delete').exists()).toBe(false);
  });
});

describe('sync line', () => {
  it.each([
    [SYNC.idle, null],
    [SYNC.pending(3), t('history.syncPending', { n: 3 })],
    [SYNC.pending(3, true), t('history.syncOffline')],
  ])('%j shows %j and follows "sync://status"', async (status, text) => {
    const bridge = await view.start(commands({ sync_status: { value: status } }));
    const line = () => view.wrapper.find('.sync-line');
    expect(line().exists() ? line().text() : null).toBe(text);
    await emit(bridge, 'sync://status', SYNC.pending(5));
    expect(line().text()).toBe(t('history.syncPending', { n: 5 }));
  });

  it("the header link opens the service's history page", async () => {
    const bridge = await view.start(commands({ open_page: { value: null } }));
    await view.wrapper.find('.on-web').trigger('click');
    expect(bridge.calls).toContainEqual({ invoke: 'open_page', args: { key: 'history' } });
  });
});
