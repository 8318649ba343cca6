// One handler for one or more notification names on one centre: switched on and off as a whole, and off
// for good when its last reference goes, so an owner ends its observations by dropping the observer. The
// handler does not hold the observer; a block that needs its owner captures it weakly. Fields changed while
// active take effect at the next activation. Use from one thread at a time.
#pragma once

#include "TYObserver/NotificationCenter.h"
#include "TYObserver/TYObserves.h"

#include <optional>
#include <string>
#include <vector>

namespace vlm {

class TYObserver final : public TYObserves {
public:
    using Block = NotificationCenter::Block;

    TYObserver(std::vector<std::string> names, const void* object, NotificationQueue queue,
               NotificationCenter& centre, bool activate, Block block);
    TYObserver(std::string name, const void* object, NotificationQueue queue, NotificationCenter& centre,
               bool activate, Block block);
    // The usual form: main thread, default centre, active at once.
    static std::shared_ptr<TYObserver> make(std::vector<std::string> names, const void* object, Block block);
    static std::shared_ptr<TYObserver> make(std::string name, const void* object, Block block);
    ~TYObserver() override;
    TYObserver(const TYObserver&) = delete;
    TYObserver& operator=(const TYObserver&) = delete;

    // Registers once per name; does nothing when already active (or with no names).
    TYObserver& activate() override;
    void deactivate() override;

    NotificationCenter* centre = nullptr;
    std::vector<std::string> names;
    const void* object = nullptr;
    NotificationQueue queue = NotificationQueue::main;
    Block block;
    const std::vector<NotificationCenter::Token>& notificationObservers() const { return m_tokens; }

    std::optional<std::string> name() const;
    std::string description() const;

private:
    std::vector<NotificationCenter::Token> m_tokens;
    NotificationCenter* m_registeredCentre = nullptr; // where m_tokens were made
};

} // namespace vlm
