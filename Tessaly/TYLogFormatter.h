// The line format every logger shares: "[MM-dd HH:mm:ss ]<tag>[<file name>] <text>", the time stamp in
// local time and only when asked for. Each logger gets its own formatter; it formats one line at a time.
#pragma once

#include "Platform/Log/Log.h"

#include <atomic>
#include <string>

namespace vlm {

class TYLogFormatter final : public log::Formatter {
public:
    explicit TYLogFormatter(bool showTimestamp);

    std::string format(const log::Message& message) override;
    void didAdd() override { ++m_loggerCount; }
    void willRemove() override { --m_loggerCount; }

    bool showTimestamp() const { return m_showTimestamp; }
    int loggerCount() const { return m_loggerCount; }

    // "E! ", "W ", "I ", "D ", and "V " for anything else.
    static std::string_view tag(unsigned flag);
    // "MM-dd HH:mm:ss" in the local time zone.
    static std::string timestamp(std::chrono::system_clock::time_point t);

private:
    const bool m_showTimestamp;
    std::atomic<int> m_loggerCount{0};
};

} // namespace vlm
