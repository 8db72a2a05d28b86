// The History tab's list: pages of dictations, the delayed search, and the
// per-item actions copy, edit and delete.
import { markRaw, onBeforeUnmount, reactive } from 'vue';
import { historyDelete, historyList, historyUpdate } from '../../../commands/history.js';
import { copyToClipboard } from '../../../commands/system.js';
import { itemMark } from './item-mark.js';

export const PAGE_SIZE = 50;
export const SEARCH_PAUSE_MS = 200;
export const COPIED_MS = 1500;

/** Provided by the tab to its cards: the state and the actions on an item. */
export const HISTORY = Symbol('history');

// The list is kept as the pages it was loaded in, each shown by its own
// group of rows: a deletion replaces one page and "more" adds one, so the
// rows of the other pages are not even looked at. Pages and items never
// change in place: kept raw, a thousand rows cost no proxies.
const raw = (array) => markRaw(array);

/** `pages` without the item `id`; only a page that held it is a new array. */
function withoutItem(pages, id) {
  return raw(pages.map((page) => (page.some((item) => item.id === id) ? raw(page.filter((item) => item.id !== id)) : page)));
}

/** True when no page holds an item. */
export const noItems = (pages) => pages.every((page) => page.length === 0);

/** The text an item shows: the processed text when there is one. */
export const itemText = (item) => item.processedText ?? item.originalText;

/** Whether the dictated text differs from what the item shows, and is worth a line of its own. */
export const showsOriginal = (item) => item.processedText !== null && item.processedText !== item.originalText;

export function useHistory() {
  const state = reactive({
    pages: [],
    nextCursor: null,
    search: '',
    loading: false,
    editText: '',
    sync: null,
  });
  const editing = itemMark();
  const confirming = itemMark();
  const copied = itemMark();

  // Replies can come back in any order; only the latest load may change the
  // list. `list` moves on with every first-page load (started or applied),
  // so a "more" reply belongs to the list its cursor came from or is dropped.
  let started = 0;
  let latestFirst = 0;
  let latestMore = 0;
  let list = 0;
  let firstOnTheirWay = 0;
  let searchTimer = null;
  const timers = new Set();
  let alive = true;

  function query(more) {
    const q = {};
    const search = state.search.trim();
    if (search) q.search = search;
    if (more && state.nextCursor) q.cursor = state.nextCursor;
    q.limit = PAGE_SIZE;
    return q;
  }

  /** Loads the first page, or the next one with `more`; false when the call failed. */
  async function load(more = false) {
    const id = ++started;
    const ofList = more ? list : ++list;
    if (more) latestMore = id;
    else latestFirst = id;
    if (!more) firstOnTheirWay += 1;
    state.loading = true;
    try {
      const page = await historyList(query(more));
      if (!alive) return true;
      if (more ? ofList === list && id === latestMore : id === latestFirst) {
        const items = raw(page.items);
        state.pages = raw(more ? [...state.pages, items] : [items]);
        state.nextCursor = page.nextCursor ?? null;
        if (!more) list += 1;
      }
      return true;
    } catch {
      return false;
    } finally {
      if (!more) firstOnTheirWay -= 1;
      if (id === started) state.loading = false;
    }
  }

  function setSearch(text) {
    state.search = text;
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => {
      searchTimer = null;
      load();
    }, SEARCH_PAUSE_MS);
  }

  function later(ms, run) {
    const timer = setTimeout(() => {
      timers.delete(timer);
      run();
    }, ms);
    timers.add(timer);
  }

  async function copy(item) {
    try {
      await copyToClipboard(itemText(item));
    } catch {
      return;
    }
    copied.set(item.id);
    later(COPIED_MS, () => copied.set(null));
  }

  function edit(item) {
    editing.set(item.id);
    state.editText = itemText(item);
  }

  async function save() {
    const id = editing.id;
    try {
      await historyUpdate(id, state.editText);
    } catch {
      return;
    }
    if (editing.id === id) editing.set(null);
    load();
  }

  async function remove(id) {
    try {
      await historyDelete(id);
    } catch {
      return;
    }
    if (confirming.id === id) confirming.set(null);
    state.pages = withoutItem(state.pages, id);
    // A first page on its way may have been read before the deletion and
    // would bring the row back: a new load makes it stale. ("More" reads only
    // rows after those shown, so it cannot hold the deleted one; an edit
    // reloads the first page itself.)
    if (firstOnTheirWay > 0) load();
  }

  onBeforeUnmount(() => {
    alive = false;
    clearTimeout(searchTimer);
    for (const timer of timers) clearTimeout(timer);
    timers.clear();
  });

  const cancelEdit = () => editing.set(null);
  const askDelete = (item) => confirming.set(item.id);
  const cancelDelete = () => confirming.set(null);

  return { state, editing, confirming, copied, load, setSearch, copy, edit, save, cancelEdit, remove, askDelete, cancelDelete };
}
