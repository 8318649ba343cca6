#include "Platform/Log/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vlm::log {

std::string Message::fileName() const {
    std::string_view path = file;
    if (auto slash = path.find_last_of('/'); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    if (auto dot = path.find_last_of('.'); dot != std::string_view::npos)
        path = path.substr(0, dot);
    return std::string(path);
}

Logger::~Logger() {
    if (m_formatter)
        m_formatter->willRemove();
}

void Logger::setFormatter(std::shared_ptr<Formatter> formatter) {
    if (m_formatter)
        m_formatter->willRemove();
    m_formatter = std::move(formatter);
    if (m_formatter)
        m_formatter->didAdd();
}

std::string Logger::formatted(const Message& message) const {
    return m_formatter ? m_formatter->format(message) : message.text;
}

namespace {
// How long the worker stays ready for more lines after the last one before it waits to be woken.
constexpr std::chrono::milliseconds kLinger{10};
// Set while this thread hands a line to the loggers; the lines they log meanwhile wait in t_nested.
thread_local bool t_delivering = false;
thread_local std::vector<Message> t_nested;
} // namespace

struct Dispatcher::Impl {
    struct Entry {
        std::shared_ptr<Logger> logger;
        unsigned level;
    };
    mutable std::mutex loggersMutex;
    std::vector<Entry> loggers;
    std::atomic<unsigned> globalLevel{Level::all};

    // One writer at a time, so a logger never formats two lines at once.
    std::mutex writeMutex;

    mutable std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<Message> queue;
    std::size_t inFlight = 0;
    bool stopping = false;
    // Set while the worker waits with no time limit: only then does a new line have to wake it. Waking it
    // for every line of a burst (a thousand projects loading log one each) costs more than writing them.
    bool workerAsleep = false;
    std::thread worker;

    std::vector<Entry> snapshot() const {
        std::lock_guard lock(loggersMutex);
        return loggers;
    }

    // Hands the message to every logger under the write lock, then (still under it) the lines those loggers
    // logged meanwhile. A line logged from inside a logger on this thread is only queued here: taking the
    // lock again, or waiting for the worker that waits for it, would deadlock.
    void deliver(const Message& message, bool flushLoggers) {
        if (t_delivering) {
            if (t_nested.size() < kMaxNestedLines)
                t_nested.push_back(message);
            return;
        }
        auto entries = snapshot();
        std::lock_guard lock(writeMutex);
        t_delivering = true;
        struct Reset {
            ~Reset() {
                t_delivering = false;
                t_nested.clear();
            }
        } reset;
        writeAll(entries, message);
        for (std::size_t i = 0; i < t_nested.size(); ++i) {
            Message nested = t_nested[i];
            writeAll(entries, nested);
        }
        if (flushLoggers)
            for (auto& e : entries)
                guarded([&] { e.logger->flush(); });
    }

    static void writeAll(const std::vector<Entry>& entries, const Message& message) {
        for (auto& e : entries)
            if (e.level & message.flag)
                guarded([&] { e.logger->write(message); });
    }

    // A failing logger must not keep the line from the others.
    template <class F>
    static void guarded(F&& f) {
        try {
            f();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "log: a logger failed: %s\n", error.what());
        }
    }

    void run() {
        std::unique_lock lock(queueMutex);
        for (;;) {
            if (queue.empty() && !stopping) {
                // Lines that follow soon after are taken up without a wake of their own.
                queueChanged.wait_for(lock, kLinger, [&] { return stopping || !queue.empty(); });
                workerAsleep = true;
                queueChanged.wait(lock, [&] { return stopping || !queue.empty(); });
                workerAsleep = false;
            }
            if (queue.empty() && stopping)
                return;
            Message m = std::move(queue.front());
            queue.pop_front();
            ++inFlight;
            lock.unlock();
            deliver(m, false);
            lock.lock();
            --inFlight;
            queueChanged.notify_all();
        }
    }
};

Dispatcher::Dispatcher() : d(std::make_unique<Impl>()) {
    d->worker = std::thread([this] { d->run(); });
}

Dispatcher::~Dispatcher() {
    {
        std::lock_guard lock(d->queueMutex);
        d->stopping = true;
    }
    d->queueChanged.notify_all();
    if (d->worker.joinable())
        d->worker.join();
}

Dispatcher& Dispatcher::shared() {
    // Never destroyed: lines logged from static destructors must still find it.
    static Dispatcher* instance = new Dispatcher();
    return *instance;
}

void Dispatcher::addLogger(std::shared_ptr<Logger> logger, unsigned level) {
    std::lock_guard lock(d->loggersMutex);
    d->loggers.push_back({std::move(logger), level});
}

void Dispatcher::removeLogger(const std::shared_ptr<Logger>& logger) {
    flush();
    std::lock_guard lock(d->loggersMutex);
    std::erase_if(d->loggers, [&](const Impl::Entry& e) { return e.logger == logger; });
}

void Dispatcher::removeAllLoggers() {
    flush();
    std::lock_guard lock(d->loggersMutex);
    d->loggers.clear();
}

unsigned Dispatcher::globalLevel() const { return d->globalLevel.load(); }
void Dispatcher::setGlobalLevel(unsigned level) { d->globalLevel.store(level); }

void Dispatcher::log(Message message, bool synchronous) {
    if (!(d->globalLevel.load() & message.flag))
        return;
    message.text = redactSecrets(std::move(message.text));
    if (synchronous || t_delivering) {
        // Keep order with lines already queued before this one (not from inside a logger: see deliver).
        flush();
        d->deliver(message, synchronous);
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(d->queueMutex);
        d->queue.push_back(std::move(message));
        wake = d->workerAsleep;
    }
    if (wake)
        d->queueChanged.notify_all();
}

void Dispatcher::flush() {
    // Inside a logger the write lock is held, and the worker may be waiting for it.
    if (t_delivering)
        return;
    std::unique_lock lock(d->queueMutex);
    if (std::this_thread::get_id() == d->worker.get_id())
        return;
    // A worker lingering for more lines is told at once.
    if (!d->queue.empty())
        d->queueChanged.notify_all();
    d->queueChanged.wait(lock, [&] { return d->queue.empty() && d->inFlight == 0; });
}

bool Dispatcher::waitingForLines() const {
    std::lock_guard lock(d->queueMutex);
    return d->workerAsleep && d->queue.empty() && d->inFlight == 0;
}

void write(unsigned flag, std::string text, const char* file, const char* function, int line) {
    auto& dispatcher = Dispatcher::shared();
    if (!(dispatcher.globalLevel() & flag))
        return;
    Message m{std::move(text), flag, file ? file : "", function ? function : "", line,
              std::chrono::system_clock::now()};
    dispatcher.log(std::move(m), flag == Error);
}

} // namespace vlm::log
