// The system-log logger: writes each formatted line into the systemd journal where the journal runs
// (its socket exists), otherwise to standard error. Lines carry no time stamp; the journal keeps its own.
#pragma once

#include "Platform/Log/Log.h"

#include <filesystem>
#include <string>

namespace vlm {

class SystemLogger final : public log::Logger {
public:
    enum class Target { journal, standardError };

    // Chooses the journal when journalSocket exists.
    explicit SystemLogger(std::string identifier,
                          const std::filesystem::path& journalSocket = "/run/systemd/journal/socket");

    Target target() const { return m_target; }
    void write(const log::Message& message) override;
    void flush() override;

    // The journal priority of a severity (syslog numbering).
    static int priority(unsigned flag);

private:
    std::string m_identifier;
    Target m_target;
};

} // namespace vlm
