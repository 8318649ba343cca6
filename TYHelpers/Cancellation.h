// Cancellation passed down through async work: a source owned by whoever may cancel, tokens handed to the
// work. Cancelled work throws CancellationError.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>

namespace vlm {

class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

class CancellationToken {
public:
    CancellationToken() = default; // never cancelled
    explicit CancellationToken(std::stop_token token) : m_token(std::move(token)) {}

    bool isCancelled() const { return m_token.stop_requested(); }
    bool canBeCancelled() const { return m_token.stop_possible(); }
    void throwIfCancelled() const {
        if (isCancelled())
            throw CancellationError();
    }
    const std::stop_token& stopToken() const { return m_token; }

    // Runs fn (on the cancelling thread, or at once if already cancelled) until the returned handle goes.
    using Registration = std::unique_ptr<std::stop_callback<std::function<void()>>>;
    [[nodiscard]] Registration onCancel(std::function<void()> fn) const {
        return std::make_unique<std::stop_callback<std::function<void()>>>(m_token, std::move(fn));
    }

private:
    std::stop_token m_token;
};

class CancellationSource {
public:
    CancellationToken token() const { return CancellationToken(m_source.get_token()); }
    void cancel() { m_source.request_stop(); }
    bool isCancelled() const { return m_source.stop_requested(); }

private:
    std::stop_source m_source;
};

} // namespace vlm
