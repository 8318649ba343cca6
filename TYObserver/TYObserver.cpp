/*
 * Turns a list of names into one registration per name on a notification centre and keeps the
 * tokens to undo them. The token list is also the active state: activate() does nothing while it
 * holds entries, and deactivate() empties it. The centre is held by plain pointer and must outlive
 * the active period, since the destructor deregisters there.
 */
#include "TYObserver/TYObserver.h"

#include <cstdio>

namespace vlm {

TYObserver::TYObserver(std::vector<std::string> names_, const void* object_, NotificationQueue queue_,
                       NotificationCenter& centre_, bool activateNow, Block block_)
    : centre(&centre_), names(std::move(names_)), object(object_), queue(queue_), block(std::move(block_)) {
    if (activateNow)
        activate();
}

TYObserver::TYObserver(std::string name_, const void* object_, NotificationQueue queue_, NotificationCenter& centre_,
                       bool activateNow, Block block_)
    : TYObserver(std::vector<std::string>{std::move(name_)}, object_, queue_, centre_, activateNow, std::move(block_)) {}

std::shared_ptr<TYObserver> TYObserver::make(std::vector<std::string> names, const void* object, Block block) {
    // Already active when it is returned, so a caller that drops the result ends the observation
    // at once.
    return std::make_shared<TYObserver>(std::move(names), object, NotificationQueue::main,
                                        NotificationCenter::defaultCenter(), true, std::move(block));
}

std::shared_ptr<TYObserver> TYObserver::make(std::string name, const void* object, Block block) {
    return make(std::vector<std::string>{std::move(name)}, object, std::move(block));
}

TYObserver::~TYObserver() { deactivate(); }

TYObserver& TYObserver::activate() {
    if (!m_tokens.empty())
        return *this;
    // The public centre field may be changed while active, so the one that issued the tokens is
    // remembered for removal.
    m_registeredCentre = centre;
    // Each registration takes its own copy of the block. A name listed twice is registered twice,
    // and one post then calls the block twice.
    for (const auto& n : names)
        m_tokens.push_back(centre->addObserver(n, object, queue, block));
    return *this;
}

void TYObserver::deactivate() {
    // Without tokens the loop is skipped, so the remembered centre is not touched before a first
    // activation.
    for (auto token : m_tokens)
        m_registeredCentre->removeObserver(token);
    m_tokens.clear();
}

// Gives the first name only, even when there are several.
std::optional<std::string> TYObserver::name() const {
    if (names.empty())
        return std::nullopt;
    return names.front();
}

std::string TYObserver::description() const {
    std::string text = "Observer: [";
    // Names are quoted and separated by commas: "a" and "b" without a sender give Observer: ["a",
    // "b"] - object: nil.
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", \"" : "\"") + names[i] + "\"";
    text += "] - object: ";
    if (object) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%p", object);
        text += buffer;
    } else {
        text += "nil";
    }
    return text;
}

} // namespace vlm
