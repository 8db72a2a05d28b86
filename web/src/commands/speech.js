// The microphone check and the in-app speech test (src/commands/speech).
import { sessionEvent, sessionFinal } from '../../../config/events.json';
import { invoke, listen } from '../bridge/index.js';

/** Rejects with a speech error code when the microphone cannot be used. */
export const micCheck = () => invoke('mic_check');
export const speechTestStart = () => invoke('speech_test_start');
export const speechTestStop = () => invoke('speech_test_stop');

/** The handler gets each engine event of a speech test. */
export const onSessionEvent = (handler) => listen(sessionEvent, handler);
/** The handler gets a speech test's assembled text. */
export const onSessionFinal = (handler) => listen(sessionFinal, handler);
