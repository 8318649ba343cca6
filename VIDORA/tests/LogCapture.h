// Collects the log lines written while it lives, so tests can assert the system's own messages.
#pragma once

#include "Platform/Log/Log.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlm::test {

// The dispatcher is given the collector on construction and told to drop it on destruction, so an
// instance sees the lines of its own lifetime, from all levels.
class LogCapture {
public:
    struct Line {
        unsigned flag;
        std::string text;
    };

    LogCapture() : m_logger(std::make_shared<Collector>()) {
        log::Dispatcher::shared().addLogger(m_logger, log::Level::all);
    }
    ~LogCapture() { log::Dispatcher::shared().removeLogger(m_logger); }

    std::vector<Line> lines() const {
        // Flushing first brings in lines still on their way. It must come before the lock, because
        // write() takes the same mutex.
        log::Dispatcher::shared().flush();
        std::lock_guard lock(m_logger->mutex);
        return m_logger->lines;
    }
    // Compares the whole flag value, not single bits.
    std::vector<std::string> texts(unsigned flag) const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.flag == flag)
                out.push_back(line.text);
        return out;
    }
    // Counts lines whose full text is equal; a line that merely contains the text does not count.
    std::size_t count(const std::string& text) const {
        auto all = lines();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Line& l) { return l.text == text; }));
    }

private:
    struct Collector : log::Logger {
        std::mutex mutex;
        std::vector<Line> lines;
        void write(const log::Message& message) override {
            std::lock_guard lock(mutex);
            lines.push_back({message.flag, message.text});
        }
    };
    std::shared_ptr<Collector> m_logger;
};

} // namespace vlm::test
