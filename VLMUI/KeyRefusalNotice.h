// Tells the staff, once per key, in the window's alert that the web service refuses the stored login token:
// otherwise every later request fails only in the log while the window looks signed in. Follows
// "AccountApiKeyRefused" and starts again at every key change. Main thread.
#pragma once

#include "VLMUI/AlertMessage.h"

#include <memory>

namespace vlm {

class TYObserver;

class KeyRefusalNotice {
public:
    // The slot outlives the notice.
    explicit KeyRefusalNotice(AlertSlot* alert);
    ~KeyRefusalNotice();

private:
    AlertSlot* m_alert;
    bool m_told = false;
    std::shared_ptr<TYObserver> m_refusals;
    std::shared_ptr<TYObserver> m_keyChanges;
};

} // namespace vlm
