// Errors that cross the service boundary as (domain, code, description), and the codes the connection itself
// reports for a message it could not deliver or answer.
#pragma once

#include <stdexcept>
#include <string>

namespace vlm {

class XPCRemoteError : public std::runtime_error {
public:
    XPCRemoteError(std::string domain, long long code, std::string description)
        : std::runtime_error(description), m_domain(std::move(domain)), m_code(code), m_description(std::move(description)) {}

    const std::string& domain() const { return m_domain; }
    long long code() const { return m_code; }
    const std::string& description() const { return m_description; }

    bool operator==(const XPCRemoteError& other) const {
        return m_domain == other.m_domain && m_code == other.m_code && m_description == other.m_description;
    }

    // The connection's own errors for one message.
    static constexpr const char* connectionDomain = "XPCConnection";
    enum ConnectionCode : long long { interrupted = 4097, invalidated = 4099, replyInvalid = 4101, tooLarge = 4102 };
    static XPCRemoteError connectionInterrupted(const std::string& serviceName);
    static XPCRemoteError connectionInvalidated(const std::string& serviceName);
    static XPCRemoteError messageRejected(const std::string& serviceName, const std::string& op);
    // A call or reply over the frame limit: not sent, and only that call fails.
    static XPCRemoteError messageTooLarge(const std::string& serviceName, const std::string& op);

private:
    std::string m_domain;
    long long m_code;
    std::string m_description;
};

} // namespace vlm
