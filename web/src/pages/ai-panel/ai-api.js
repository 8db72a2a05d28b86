// The AI panel's calls, with the operations loaded once and kept. Thin: every
// failure reaches the caller.
import { aiFinish, aiGenerate, aiOperations, aiPanelState, onAiDelta, onAiDone, onAiOpen } from '../../commands/ai.js';

/** The panel's calls with a cache of their own. */
export function createAiApi() {
  let kept = null; // { operations, tones } of the last load that worked
  return {
    state: aiPanelState,
    async operations() {
      if (kept) return kept.operations;
      const reply = await aiOperations();
      // Array sort is stable: equal orders keep the service's order.
      const operations = [...reply.operations].sort((a, b) => a.order - b.order);
      kept = { operations, tones: reply.tones ?? [] };
      return operations;
    },
    tones: () => kept?.tones ?? [],
    generate: aiGenerate,
    finish: aiFinish,
    onOpen: onAiOpen,
    onDelta: onAiDelta,
    onDone: onAiDone,
  };
}

export const aiApi = createAiApi();
