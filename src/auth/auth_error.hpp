/*
 * Names the failures of sign-in and account calls and maps each to a fixed English text.
 */
#pragma once
// The error of sign-in and of the account operations.

#include <string_view>

namespace tv::auth {

enum class AuthError {
  NotCallback,
  NoLogin,
  StateMismatch,
  CodeRejected,
  Unreachable,
  NotSignedIn,
};

constexpr std::string_view error_text(AuthError error) {
  switch (error) {
    case AuthError::NotCallback: return "not a login callback";
    case AuthError::NoLogin: return "no login in progress, or it expired";
    case AuthError::StateMismatch: return "state mismatch";
    case AuthError::CodeRejected: return "the sign-in code was rejected";
    case AuthError::Unreachable: return "the API could not be reached";
    case AuthError::NotSignedIn: return "not signed in";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer; each
  // enumerator returns above.
  return "unknown error";
}

}  // namespace tv::auth
