// Listening and accepted sockets of the media server and the TLS relay are close-on-exec from the moment they
// exist: a program the application starts on another thread meanwhile never inherits one (fcntl after the fact
// leaves that window open).
#pragma once

#include <functional>
#include <utility> // before asio: its awaitable.hpp uses std::exchange

#include <boost/asio.hpp>

namespace vlm::http {

// Opens `acceptor` for `protocol` with a socket made close-on-exec and non-blocking.
void openNoInherit(boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::ip::tcp& protocol,
                   boost::system::error_code& ec);

// Opens `socket` (an outgoing connection's) for `protocol`, close-on-exec and non-blocking.
void openNoInherit(boost::asio::ip::tcp::socket& socket, const boost::asio::ip::tcp& protocol,
                   boost::system::error_code& ec);

// Waits for the next connection on `acceptor` (opened with openNoInherit) and takes it with
// accept4(SOCK_CLOEXEC); `done` gets the connection as a socket on `executor`, or the error.
using AcceptHandler = std::function<void(boost::system::error_code, boost::asio::ip::tcp::socket)>;
void acceptNoInherit(boost::asio::ip::tcp::acceptor& acceptor, boost::asio::any_io_executor executor,
                     AcceptHandler done);

} // namespace vlm::http
