// The logging framework every component logs through: a shared dispatcher that hands each message to the
// loggers added at a level mask. Error lines are written before the call returns; the rest are queued and
// written in order on the dispatcher's own thread. Tessaly/TYLogging installs the loggers at start.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vlm::log {

// One severity flag per message; a level is a mask of flags.
enum Flag : unsigned { Error = 1, Warning = 2, Info = 4, Debug = 8, Verbose = 16 };

namespace Level {
inline constexpr unsigned off = 0;
inline constexpr unsigned error = 1;
inline constexpr unsigned warning = 3;
inline constexpr unsigned info = 7;
inline constexpr unsigned debug = 15;
inline constexpr unsigned verbose = 31;
inline constexpr unsigned all = ~0u;
} // namespace Level

struct Message {
    std::string text;
    unsigned flag = Info;
    std::string file;     // the caller's source path
    std::string function; // e.g. "logAppInfo()"
    int line = 0;
    std::chrono::system_clock::time_point timestamp;

    // Last path component with everything from its last dot removed.
    std::string fileName() const;
};

class Formatter {
public:
    virtual ~Formatter() = default;
    virtual std::string format(const Message& message) = 0;
    virtual void didAdd() {}
    virtual void willRemove() {}
};

// A logger writes formatted lines; called on one thread at a time. It may log itself: such lines are written
// right after the line being written (at most kMaxNestedLines of them per line; more are dropped).
inline constexpr std::size_t kMaxNestedLines = 64;

class Logger {
public:
    virtual ~Logger();
    void setFormatter(std::shared_ptr<Formatter> formatter);
    const std::shared_ptr<Formatter>& formatter() const { return m_formatter; }
    virtual void write(const Message& message) = 0;
    virtual void flush() {}

protected:
    // The formatted line, or the raw text when no formatter is set.
    std::string formatted(const Message& message) const;

private:
    std::shared_ptr<Formatter> m_formatter;
};

class Dispatcher {
public:
    static Dispatcher& shared();

    void addLogger(std::shared_ptr<Logger> logger, unsigned level);
    void removeLogger(const std::shared_ptr<Logger>& logger);
    void removeAllLoggers();

    unsigned globalLevel() const;
    void setGlobalLevel(unsigned level);

    // Hands the message to every logger whose level contains its flag.
    void log(Message message, bool synchronous);
    // Blocks until every queued line has been written.
    void flush();
    // Nothing queued and the worker waiting to be woken by the next line (it stays ready a short while after
    // each line first, so lines of a burst need no wake each).
    bool waitingForLines() const;

    struct Impl;
    ~Dispatcher();

private:
    Dispatcher();
    std::unique_ptr<Impl> d;
};

void write(unsigned flag, std::string text, const char* file, const char* function, int line);

// Made first in a program's main: the lines still queued when main returns are written before the program
// ends (the worker writes a burst's lines a little after they were logged).
struct FlushAtEnd {
    FlushAtEnd() = default;
    FlushAtEnd(const FlushAtEnd&) = delete;
    FlushAtEnd& operator=(const FlushAtEnd&) = delete;
    ~FlushAtEnd() { Dispatcher::shared().flush(); }
};

// Credentials that must never reach a log line (the API key, the log service's token): the dispatcher replaces
// every occurrence in a message's text with "[redacted]" before any logger sees it. Texts shorter than
// kMinSecretLength are not taken: they cannot be told from ordinary words and numbers. The newest
// kMaxSecrets are kept. Any thread.
inline constexpr std::size_t kMinSecretLength = 8;
inline constexpr std::size_t kMaxSecrets = 32;
void addSecret(std::string_view secret);
std::string redactSecrets(std::string text);

} // namespace vlm::log

#define VLM_LOG(flag, text) ::vlm::log::write((flag), (text), __FILE__, __func__, __LINE__)
#define VLM_LOGE(text) VLM_LOG(::vlm::log::Error, text)
#define VLM_LOGW(text) VLM_LOG(::vlm::log::Warning, text)
#define VLM_LOGI(text) VLM_LOG(::vlm::log::Info, text)
#define VLM_LOGD(text) VLM_LOG(::vlm::log::Debug, text)
#define VLM_LOGV(text) VLM_LOG(::vlm::log::Verbose, text)
