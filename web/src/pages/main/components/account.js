// What the account components read from an auth status, and the sign-in
// waiting mark they share.
import { inject, onBeforeUnmount, ref, watch } from 'vue';
import { authLogin } from '../../../commands/auth.js';

/** Provided by App: counts the browser sign-in errors ("auth://error", "auth://nobrowser"). */
export const SIGN_IN_ERRORS = Symbol('sign-in errors');
/**
 * Provided by App: the address to open by hand when no browser opened it (the
 * sign-in's or another page of the service's), else ''.
 */
export const SIGN_IN_ADDRESS = Symbol('sign-in address');

/**
 * Signed in, or signed in but not confirmed yet: a sign-in the native side
 * keeps trying while the service refuses its account ("retrying"). The pages
 * show the latter as an account they cannot reach, never as a sign-in to offer.
 */
export function isSignedIn(status) {
  return status?.state === 'signedIn' || (status?.state === 'signedOut' && status.retrying === true);
}

/** Signed in while the service is out of reach, a sign-in being retried included. */
export function isOffline(status) {
  return isSignedIn(status) && (status.offline === true || status.retrying === true);
}

export function accountOf(status) {
  return status?.state === 'signedIn' ? (status.account ?? null) : null;
}

/** The upper-case first letter of the name, else of the e-mail address, else "?". */
export function initialOf(account) {
  const source = account?.name || account?.email || '?';
  return Array.from(source)[0].toUpperCase();
}

/**
 * The waiting mark of a sign-in button. Set by the button; cleared when the
 * browser sign-in reports an error, when a new auth status arrives, or when
 * "auth_login" itself fails, so a failed sign-in never leaves it for good.
 */
export function useSignIn(status) {
  const waiting = ref(false);
  const errors = inject(SIGN_IN_ERRORS, ref(0));
  const address = inject(SIGN_IN_ADDRESS, ref(''));
  watch([status, errors], () => (waiting.value = false));
  let alive = true;
  onBeforeUnmount(() => (alive = false));
  function signIn() {
    // A new sign-in replaces the pending one: the old address is void.
    address.value = '';
    waiting.value = true;
    authLogin().catch(() => alive && (waiting.value = false));
  }
  return { waiting, signIn };
}
