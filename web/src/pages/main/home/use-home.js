// The Home tab's state, held by App so that it outlives tab switches: the
// summary of how the user dictates and the in-window speech test.
import { reactive } from 'vue';
import { settingsGet } from '../../../commands/settings.js';
import { shortcutsGet } from '../../../commands/shortcuts.js';
import { speechTestStart, speechTestStop } from '../../../commands/speech.js';
import { openMicSettings } from '../../../commands/system.js';
import { normalizeLevel } from '../../../runtime/index.js';
import { errorAction, errorMessageKey, languageName } from '../../../voice-mark/index.js';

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
      const [shortcuts, settings] = await Promise.all([shortcutsGet(), settingsGet()]);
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

  // Which test the events belong to: the start's reply names the test, and
  // every event names its own. Events can come before that reply (a
  // microphone that fails at once sends "error" and "end" straight away), so
  // while a start is on its way they wait and are then taken as if they had
  // come after it; those of any other test are ignored.
  let test = null;
  let starting = false;
  let early = [];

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
    // Held again while the start is on its way: that start is the test.
    if (starting) return;
    home.message = '';
    home.messageAction = null;
    home.result = '';
    starting = true;
    let reply;
    try {
      reply = await speechTestStart();
    } catch (code) {
      early = [];
      showCode(code);
      return;
    } finally {
      starting = false;
    }
    test = reply?.test ?? null;
    home.listening = true;
    const waiting = early;
    early = [];
    for (const take of waiting) take();
    // Released before the start was confirmed: stop right away.
    if (!home.pressed) release();
  }

  /** Runs `apply` for an event of the running test, or keeps it until the start answers. */
  function ofTest(payload, apply) {
    if (starting) early.push(() => ofTest(payload, apply));
    else if (test !== null && payload?.test === test) apply(payload);
  }

  function applyEvent(event) {
    switch (event.type) {
      case 'level':
        home.level = normalizeLevel(event.value);
        break;
      case 'error':
        showCode(event.code);
        break;
      case 'end':
        test = null;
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
    onSessionEvent: (event) => ofTest(event, applyEvent),
    onSessionFinal: (payload) => ofTest(payload, (final) => (home.result = final.text ?? '')),
    onAuthError: () => (home.message = 'account.loginFailed'),
    onSignedIn: () => home.message === 'account.loginFailed' && (home.message = ''),
    openMicSettings: () => openMicSettings().catch(ignore),
  };
}
