// The AI panel's commands and events (src/commands/ai).
import { aiDelta, aiDone, aiOpen } from '../../../config/events.json';
import { invoke, listen } from '../bridge/index.js';

/** @returns {Promise<{ session: object | null, lastOperation: string | null, tone: string | null }>} */
export const aiPanelState = () => invoke('ai_panel_state');
/** @returns {Promise<{ operations: object[], tones?: string[] }>} the service's reply as it came */
export const aiOperations = () => invoke('ai_operations');
/** @param {string} operation @param {string} tone @returns {Promise<string>} the id of the result */
export const aiGenerate = (operation, tone) => invoke('ai_generate', { operation, tone });
/** @param {{ kind: 'result', id: string, text: string, edited: boolean } | { kind: 'original' } | { kind: 'nothing' }} choice */
export const aiFinish = (choice) => invoke('ai_finish', { choice });

export const onAiOpen = (handler) => listen(aiOpen, handler);
export const onAiDelta = (handler) => listen(aiDelta, handler);
export const onAiDone = (handler) => listen(aiDone, handler);
