// Whether text can be inserted into other programs, asked once at creation
// and then every 2000 ms while it cannot, until it can.
import { onBeforeUnmount, ref } from 'vue';
import { accessibilityRequest, accessibilityStatus } from '../../../commands/system.js';

export const ACCESSIBILITY_POLL_MS = 2000;

async function granted() {
  try {
    return (await accessibilityStatus()) === true;
  } catch {
    return true; // a failed question never raises the warning
  }
}

export function useAccessibility() {
  const accessible = ref(true);
  let timer = null;
  let stopped = false;

  function schedule() {
    timer = setTimeout(async () => {
      timer = null;
      const now = await granted();
      if (stopped) return;
      if (now) accessible.value = true;
      else schedule();
    }, ACCESSIBILITY_POLL_MS);
  }

  async function check() {
    const now = await granted();
    if (stopped) return;
    accessible.value = now;
    if (!now && timer === null) schedule();
  }

  onBeforeUnmount(() => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
  });

  return { accessible, check, request: () => accessibilityRequest().catch(() => {}) };
}
