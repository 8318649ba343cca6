// Collects the lines logged while it lives, for exact checks of the system's own messages.
#pragma once

#include "Platform/Log/Log.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlm::test {

// Keeps a sink registered with the shared dispatcher for as long as the object lives. Reading and
// clearing flush the dispatcher before taking the sink's mutex; in the other order, a flush that
// delivers to write() would wait for a lock already held here.
class LogCapture {
public:
    struct Line {
        unsigned flag;
        std::string text;
        std::string file;
        std::string function;
    };

    LogCapture() : m_logger(std::make_shared<Sink>()) { log::Dispatcher::shared().addLogger(m_logger, log::Level::all); }
    ~LogCapture() { log::Dispatcher::shared().removeLogger(m_logger); }

    // Returns a copy made under the lock, so a test can walk it while other threads go on logging.
    std::vector<Line> lines() const {
        log::Dispatcher::shared().flush();
        std::lock_guard lock(m_logger->mutex);
        return m_logger->lines;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& l : lines())
            out.push_back(l.text);
        return out;
    }
    std::vector<std::string> texts(unsigned flag) const {
        std::vector<std::string> out;
        for (const auto& l : lines())
            if (l.flag == flag)
                out.push_back(l.text);
        return out;
    }
    // How many lines read exactly text.
    std::size_t count(const std::string& text) const {
        const auto all = lines();
        return std::size_t(std::count_if(all.begin(), all.end(), [&](const Line& l) { return l.text == text; }));
    }
    void clear() {
        log::Dispatcher::shared().flush();
        std::lock_guard lock(m_logger->mutex);
        m_logger->lines.clear();
    }

private:
    // The mutex guards the lines because write() may run on a different thread from the one
    // reading them.
    struct Sink : log::Logger {
        std::mutex mutex;
        std::vector<Line> lines;
        void write(const log::Message& m) override {
            std::lock_guard lock(mutex);
            lines.push_back({m.flag, m.text, m.fileName(), m.function});
        }
    };
    // Shared with the dispatcher; the destructor needs this same pointer to take the sink off
    // again.
    std::shared_ptr<Sink> m_logger;
};

} // namespace vlm::test
