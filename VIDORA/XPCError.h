// The client's own ways a call can end without the service's answer. Errors from the service or the connection
// reach callers unchanged as XPCRemoteError; a cancelled caller gets CancellationError.
#pragma once

#include <exception>

namespace vlm {

class XPCError : public std::exception {
public:
    enum Case { failedToGetProxy, connectionInterrupted, connectionInvalidated, timeout };

    explicit XPCError(Case errorCase) : m_case(errorCase) {}
    Case errorCase() const { return m_case; }
    bool operator==(const XPCError& other) const { return m_case == other.m_case; }
    bool operator==(Case other) const { return m_case == other; }

    const char* what() const noexcept override {
        switch (m_case) {
        case failedToGetProxy:
            return "failedToGetProxy";
        case connectionInterrupted:
            return "connectionInterrupted";
        case connectionInvalidated:
            return "connectionInvalidated";
        case timeout:
            break;
        }
        return "timeout";
    }

private:
    Case m_case;
};

} // namespace vlm
