#include "LocalMediaServer/NoInheritSockets.h"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace vlm::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

template <typename Holder>
void openInto(Holder& holder, const tcp& protocol, boost::system::error_code& ec) {
    const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) {
        ec.assign(errno, boost::system::system_category());
        return;
    }
    holder.assign(protocol, fd, ec);
    if (ec)
        ::close(fd);
}

} // namespace

void openNoInherit(tcp::acceptor& acceptor, const tcp& protocol, boost::system::error_code& ec) {
    openInto(acceptor, protocol, ec);
}

void openNoInherit(tcp::socket& socket, const tcp& protocol, boost::system::error_code& ec) {
    openInto(socket, protocol, ec);
}

namespace {

// Hands `done` the connection (or the error) from the acceptor's own executor, never from inside the caller:
// a server that accepts again from its handler must not recurse while connections keep coming.
void deliver(tcp::acceptor& acceptor, asio::any_io_executor executor, AcceptHandler done, int fd, int error) {
    boost::system::error_code ec;
    const auto protocol = acceptor.local_endpoint(ec).protocol();
    if (!error && ec) {
        ::close(fd);
        error = ec.value();
    }
    asio::post(acceptor.get_executor(), [executor, done = std::move(done), fd, error, protocol] {
        tcp::socket socket(executor);
        if (error) {
            done(boost::system::error_code(error, boost::system::system_category()), std::move(socket));
            return;
        }
        boost::system::error_code assigned;
        socket.assign(protocol, fd, assigned);
        if (assigned) {
            ::close(fd);
            done(assigned, tcp::socket(executor));
            return;
        }
        done({}, std::move(socket));
    });
}

} // namespace

void acceptNoInherit(tcp::acceptor& acceptor, asio::any_io_executor executor, AcceptHandler done) {
    // A connection already waiting is taken at once: readiness reported before the wait began is not
    // reported again.
    for (;;) {
        const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            deliver(acceptor, std::move(executor), std::move(done), fd, 0);
            return;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED)
            continue; // the connection went before we took it: the next one
        if (error != EAGAIN && error != EWOULDBLOCK) {
            deliver(acceptor, std::move(executor), std::move(done), -1, error);
            return;
        }
        break;
    }
    acceptor.async_wait(tcp::acceptor::wait_read,
                        [&acceptor, executor, done = std::move(done)](boost::system::error_code ec) mutable {
                            if (ec) {
                                done(ec, tcp::socket(executor));
                                return;
                            }
                            acceptNoInherit(acceptor, std::move(executor), std::move(done));
                        });
}

} // namespace vlm::http
