// One session per time-out class while it lives, made on the clock current at the first request: the sharing
// the application's sessions have (three per process), for a test whose clients send many requests. Without
// it every client gets a session of its own, and with it a QNetworkAccessManager and its thread.
#pragma once

#include "TYHelpers/Dependencies.h"
#include "VLMAPI/Session.h"

#include <array>
#include <memory>
#include <mutex>

namespace vlm::test {

class SharedSessions {
public:
    SharedSessions()
        : m_override(SessionProvider{[this](RequestTimeout timeout) {
              std::lock_guard lock(m_mutex);
              auto& session = m_sessions[static_cast<std::size_t>(timeout)];
              if (!session)
                  session = SessionProviderKey::testValue().session(timeout);
              return session;
          }}) {}

private:
    std::mutex m_mutex;
    std::array<std::shared_ptr<Session>, 3> m_sessions;
    Dependencies::Override<SessionProviderKey> m_override;
};

} // namespace vlm::test
