// The first-run steps and the microphone check's outcomes.

const ALL_STEPS = Object.freeze(['welcome', 'signIn', 'permissions', 'microphone', 'shortcut', 'try', 'startup']);

/** The steps, with "permissions" only when the permission was missing at the start. */
export function stepList(withPermissions) {
  return ALL_STEPS.filter((step) => withPermissions || step !== 'permissions');
}

/** The microphone state a failed check leaves, by its dictation error code. */
export function micStateOf(code) {
  if (code === 'mic-permission-missing') return 'denied';
  if (code === 'audio-capture') return 'noDevice';
  return 'failed';
}

const PROBLEMS = Object.freeze({ denied: 'micDenied', noDevice: 'micNoDevice', failed: 'micFailed' });

/** "micDenied", "micNoDevice", "micFailed", or null while there is no problem. */
export function micProblem(state) {
  return Object.hasOwn(PROBLEMS, state) ? PROBLEMS[state] : null;
}
