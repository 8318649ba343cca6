// Keeps the sessions that clients get while it lives (the test value of each class), so a test can read what
// they received and held.
#pragma once

#include "TYHelpers/Dependencies.h"
#include "VLMAPI/Session.h"

#include <memory>
#include <mutex>
#include <vector>

namespace vlm::test {

class CapturedSessions {
public:
    CapturedSessions()
        : m_override(SessionProvider{[this](RequestTimeout timeout) {
              auto session = SessionProviderKey::testValue().session(timeout);
              std::lock_guard lock(m_mutex);
              m_made.push_back(session);
              return session;
          }}) {}
    std::shared_ptr<Session> last() const {
        std::lock_guard lock(m_mutex);
        return m_made.empty() ? nullptr : m_made.back();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Session>> m_made;
    Dependencies::Override<SessionProviderKey> m_override;
};

} // namespace vlm::test
