// The AI panel's wrappers over the native commands and events. Thin: every
// failure reaches the caller.
import { invoke, listen } from '../../runtime/index.js';

/** The wrappers over `bridge` ({ invoke, listen }); the operations are loaded once and kept. */
export function createAiApi(bridge) {
  let kept = null; // { operations, tones } of the last load that worked
  return {
    state: () => bridge.invoke('ai_panel_state'),
    async operations() {
      if (kept) return kept.operations;
      const reply = await bridge.invoke('ai_operations');
      // Array sort is stable: equal orders keep the service's order.
      const operations = [...reply.operations].sort((a, b) => a.order - b.order);
      kept = { operations, tones: reply.tones ?? [] };
      return operations;
    },
    tones: () => kept?.tones ?? [],
    generate: (operation, tone) => bridge.invoke('ai_generate', { operation, tone }),
    finish: (choice) => bridge.invoke('ai_finish', { choice }),
    onOpen: (handler) => bridge.listen('ai://open', handler),
    onDelta: (handler) => bridge.listen('ai://delta', handler),
    onDone: (handler) => bridge.listen('ai://done', handler),
  };
}

export const aiApi = createAiApi({ invoke, listen });
