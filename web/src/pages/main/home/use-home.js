// The Home tab's state, held by App so that it outlives tab switches: the
// summary of how the user dictates and the in-window speech test.
import { reactive } from 'vue';
import { invoke, normalizeLevel } from '../../../runtime/index.js';
import { errorAction, errorMessageKey, languageName, shortcutsGet, speechTestStart, speechTestStop } from '../../../voice-mark/index.js';

const ignore = () => {};

export function useHome() {
  const home = reactive({
    shortcutText: '',
    activation: 'hold',
    languageName: '',
    listening: false,
    finishing: false,
    pressed: false,
    level: 0,
    result: '',
    message: '', // a UI-string key
    messageAction: null,
  });

  /** Reads the basic shortcut, the activation and the language; a failure keeps the last summary. */
  async function refreshSummary() {
    try {
      const [shortcuts, settings] = await Promise.all([shortcutsGet(), invoke('settings_get')]);
      if (shortcuts !== null) home.shortcutText = shortcuts.basic?.accelerator ?? '';
      home.activation = settings.activation;
      home.languageName = languageName(settings.language);
    } catch {
      // The previous summary stays.
    }
  }

  function showCode(code) {
    home.message = errorMessageKey(code);
    home.messageAction = errorAction(code) === 'micSettings' ? 'micSettings' : null;
  }

  function release() {
    home.pressed = false;
    if (!home.listening) return;
    home.listening = false;
    home.finishing = true;
    home.level = 0;
    speechTestStop().catch(ignore);
  }

  async function press() {
    if (home.listening || home.finishing) return;
    home.pressed = true;
    home.message = '';
    home.messageAction = null;
    home.result = '';
    try {
      await speechTestStart();
    } catch (code) {
      showCode(code);
      return;
    }
    home.listening = true;
    // Released before the start was confirmed: stop right away.
    if (!home.pressed) release();
  }

  function onSessionEvent(event) {
    switch (event?.type) {
      case 'level':
        home.level = normalizeLevel(event.value);
        break;
      case 'error':
        showCode(event.code);
        break;
      case 'end':
        home.listening = false;
        home.finishing = false;
        home.level = 0;
        break;
      default:
    }
  }

  return {
    home,
    refreshSummary,
    press,
    release,
    onSessionEvent,
    onSessionFinal: (payload) => (home.result = payload?.text ?? ''),
    onAuthError: () => (home.message = 'account.loginFailed'),
    openMicSettings: () => invoke('open_mic_settings').catch(ignore),
  };
}
