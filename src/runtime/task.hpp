#pragma once
// The coroutine type every asynchronous function of the program returns.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace tv::runtime {

namespace asio = boost::asio;

template <class T>
using Task = asio::awaitable<T>;

using Executor = asio::any_io_executor;

}  // namespace tv::runtime
