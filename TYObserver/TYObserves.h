// Things that can be switched on and off (notification and key-path observers), and owners that keep a
// list of them and switch them as a group. Not safe for concurrent use of one owner.
#pragma once

#include <memory>
#include <vector>

namespace vlm {

class TYObserves {
public:
    virtual ~TYObserves() = default;
    virtual TYObserves& activate() = 0;
    virtual void deactivate() = 0;
};

// An owner's observers live exactly as long as the owner (it holds them). Replacing or clearing the list
// does not deactivate the observers taken out: each deactivates itself when its last reference goes.
class TYHasObservers {
public:
    virtual ~TYHasObservers() = default;

    std::vector<std::shared_ptr<TYObserves>>& observers() { return m_observers; }
    void setObservers(std::vector<std::shared_ptr<TYObserves>> observers) { m_observers = std::move(observers); }
    void activateObservers() {
        for (auto& o : m_observers)
            o->activate();
    }
    void deactivateObservers() {
        for (auto& o : m_observers)
            o->deactivate();
    }
    // Appends without activating.
    void addObservers(const std::vector<std::shared_ptr<TYObserves>>& observers) {
        m_observers.insert(m_observers.end(), observers.begin(), observers.end());
    }
    void addObserver(std::shared_ptr<TYObserves> observer) { m_observers.push_back(std::move(observer)); }

private:
    std::vector<std::shared_ptr<TYObserves>> m_observers;
};

} // namespace vlm
