import { reactive } from 'vue';

/**
 * A mark that one item at a time carries (being edited, copied, awaiting
 * deletion). It is read per id, so moving it re-renders the item that
 * loses it and the one that gets it, and no other.
 */
export function itemMark() {
  const holders = reactive({});
  let current = null;
  return {
    get id() {
      return current;
    },
    on: (id) => holders[id] === true,
    set(id) {
      if (current !== null) delete holders[current];
      current = id;
      if (id !== null) holders[id] = true;
    },
  };
}
