#pragma once
// A command in one registration line: the binder reads what the handler's
// parameters ask for, runs it now or as a task, and makes its result the
// reply.
//
// Parameters, by type, read in their order:
//   App&                       the calling application (no name);
//   any other type, by value   the payload argument under its key, read by
//                              ArgReader.
// What else a handler needs (the area's parts) it captures when its area
// registers it, so its signature is those parts and the payload.
//
// Results (each as awaitable<…> for a task): a JSON value or what makes one,
// std::expected<T, E> (expected<void, E> answers null) with E a text or a
// layer's error type, whose `error_text` is the refusal, or void (null).
#include "desktop/args.hpp"
#include "desktop/command_router.hpp"
#include "desktop/refusal.hpp"

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tv::desktop {

namespace binder {

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using Params = std::tuple<P...>;
};
template <class C, class R, class... P>
struct Signature<R (C::*)(P...) const> {
  using Params = std::tuple<P...>;
};

// A payload argument.
template <class P>
struct Param {
  static_assert(!std::is_reference_v<P> && !std::is_pointer_v<P>, "arguments are taken by value");
  using Held = P;
  static constexpr bool named = true;
  static std::expected<Held, std::string> read(App&, const Invocation& inv, std::string_view key) {
    return read_arg<P>(inv, key);
  }
  static P pass(Held& held) { return std::move(held); }
};

template <>
struct Param<App&> {
  using Held = App*;
  static constexpr bool named = false;
  static std::expected<Held, std::string> read(App& app, const Invocation&, std::string_view) { return &app; }
  static App& pass(Held held) { return *held; }
};

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

template <class T>
struct IsAwaitable : std::false_type {};
template <class T>
struct IsAwaitable<boost::asio::awaitable<T>> : std::true_type {
  using Result = T;
};

template <class R>
Reply reply_of(R result) {
  if constexpr (IsExpected<R>::value) {
    if (!result) return std::unexpected(refusal_text(std::move(result.error())));
    if constexpr (std::is_void_v<typename R::value_type>) {
      return nullptr;
    } else {
      // GCC 12 at -O2 takes the json moved out of a checked std::expected
      // for possibly uninitialised (GCC bug 80635, the same false positive
      // as with std::optional).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
      return Reply(std::move(*result));
#pragma GCC diagnostic pop
    }
  } else {
    return Reply(std::move(result));
  }
}

template <class Handler, class Params = typename Signature<Handler>::Params>
struct Binding;

template <class Handler, class... P>
struct Binding<Handler, std::tuple<P...>> {
  using Held = std::tuple<typename Param<P>::Held...>;
  using Result = std::invoke_result_t<const Handler&, P...>;
  static constexpr std::size_t names = (std::size_t{0} + ... + std::size_t{Param<P>::named});

  struct Bound {
    Handler handler;
    std::array<std::string_view, names> keys;
  };

  // Every parameter in order; the first that cannot be read is the rejection.
  static std::expected<Held, std::string> read(const Bound& bound, App& app, const Invocation& inv) {
    Held held;
    std::string rejection;
    std::size_t next = 0;
    auto read_one = [&]<class Q>(typename Param<Q>::Held& slot) {
      std::string_view name;
      if constexpr (Param<Q>::named) name = bound.keys[next++];
      auto value = Param<Q>::read(app, inv, name);
      if (!value) {
        rejection = std::move(value.error());
        return false;
      }
      slot = std::move(*value);
      return true;
    };
    bool read_all = std::apply([&](auto&... slot) { return (read_one.template operator()<P>(slot) && ...); }, held);
    if (!read_all) return std::unexpected(std::move(rejection));
    return held;
  }

  static Result call(const Bound& bound, Held& held) {
    return std::apply([&](auto&... slot) -> Result { return bound.handler(Param<P>::pass(slot)...); }, held);
  }

  static Reply now(const Bound& bound, App& app, const Invocation& inv) {
    static_assert(!IsAwaitable<Result>::value, "an awaiting handler runs as a task");
    auto held = read(bound, app, inv);
    if (!held) return std::unexpected(std::move(held.error()));
    if constexpr (std::is_void_v<Result>) {
      call(bound, *held);
      return nullptr;
    } else {
      return reply_of(call(bound, *held));
    }
  }

  static boost::asio::awaitable<Reply> task(std::shared_ptr<const Bound> bound, std::shared_ptr<App> app,
                                            Invocation inv) {
    if constexpr (!IsAwaitable<Result>::value) {
      co_return now(*bound, *app, inv);
    } else {
      using Value = typename IsAwaitable<Result>::Result;
      auto read_held = read(*bound, *app, inv);
      if (!read_held) co_return std::unexpected(std::move(read_held.error()));
      Held held = std::move(*read_held);
      Result running = call(*bound, held);
      if constexpr (std::is_void_v<Value>) {
        co_await std::move(running);
        co_return nullptr;
      } else {
        Value result = co_await std::move(running);
        co_return reply_of(std::move(result));
      }
    }
  }
};

template <class Handler>
std::shared_ptr<const typename Binding<Handler>::Bound> bound(Handler handler,
                                                              std::span<const std::string_view> keys) {
  typename Binding<Handler>::Bound made{.handler = std::move(handler), .keys = {}};
  std::copy(keys.begin(), keys.end(), made.keys.begin());
  return std::make_shared<const typename Binding<Handler>::Bound>(std::move(made));
}

template <class Handler>
void add_now(CommandRouter& router, std::string name,
             std::shared_ptr<const typename Binding<Handler>::Bound> bound) {
  router.now(std::move(name),
             [bound](App& app, const Invocation& inv) { return Binding<Handler>::now(*bound, app, inv); });
}

template <class Handler>
void add_task(CommandRouter& router, std::string name,
              std::shared_ptr<const typename Binding<Handler>::Bound> bound) {
  router.task(std::move(name), [bound](std::shared_ptr<App> app, Invocation inv) {
    return Binding<Handler>::task(bound, std::move(app), std::move(inv));
  });
}

}  // namespace binder

// Runs on the thread that delivered the call and answers before dispatch
// returns. `names`: one for each argument, in order.
template <class Handler, std::size_t N>
void bind_now(CommandRouter& router, std::string name, const std::string_view (&names)[N], Handler handler) {
  static_assert(N == binder::Binding<Handler>::names, "one name for each argument");
  binder::add_now<Handler>(router, std::move(name), binder::bound(std::move(handler), names));
}
template <class Handler>
void bind_now(CommandRouter& router, std::string name, Handler handler) {
  static_assert(binder::Binding<Handler>::names == 0, "name the arguments");
  binder::add_now<Handler>(router, std::move(name), binder::bound(std::move(handler), {}));
}

// Runs as a task on the application's executor, which also reads the
// parameters; dispatch returns at once.
template <class Handler, std::size_t N>
void bind_task(CommandRouter& router, std::string name, const std::string_view (&names)[N], Handler handler) {
  static_assert(N == binder::Binding<Handler>::names, "one name for each argument");
  binder::add_task<Handler>(router, std::move(name), binder::bound(std::move(handler), names));
}
template <class Handler>
void bind_task(CommandRouter& router, std::string name, Handler handler) {
  static_assert(binder::Binding<Handler>::names == 0, "name the arguments");
  binder::add_task<Handler>(router, std::move(name), binder::bound(std::move(handler), {}));
}

}  // namespace tv::desktop
