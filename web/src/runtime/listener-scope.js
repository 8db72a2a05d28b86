import { onBeforeUnmount } from 'vue';

/**
 * Ties event subscriptions to the component being set up: `track(pending)`
 * keeps the subscription's stop function and every kept one is called just
 * before the component is removed. A subscription completing after removal
 * is stopped at once.
 */
export function listenerScope() {
  let open = true;
  let stops = [];
  onBeforeUnmount(() => {
    open = false;
    const kept = stops;
    stops = [];
    for (const stop of kept) stop();
  });
  return async function track(pending) {
    const stop = await pending;
    if (open) stops.push(stop);
    else stop();
  };
}
