// Fakes and helpers shared by the importer tests: analysis and QR fakes, a log recorder, a clock-driven
// coroutine runner and small file fixtures.
#pragma once

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "TYObserver/NotificationCenter.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ShowsImportFolders.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vlm {

// The analysis types as far as these tests need them.
class ClipAnalysis {
public:
    explicit ClipAnalysis(std::string s) : source(std::move(s)) {}
    std::string source;
};
struct FrameAnalysis {
    std::string source;
};

namespace test {

// Stands in for the real analysis so a test can decide when requests fail, how long they take, and
// read back how many ran at once. Removals are only noted in `removed`, with a "video:" or
// "image:" prefix that tells which method was called.
class FakeAnalysisProvider : public AnalysisProvider {
public:
    int failuresBeforeSuccess = 0; // per call sequence; -1 fails for ever
    std::chrono::seconds delay{0};  // on the injected clock, per request
    int requests = 0;
    int inFlight = 0;
    int maxInFlight = 0;
    std::vector<std::string> removed;

    QCoro::Task<ClipAnalysisRef> analysisForVideo(std::filesystem::path path) override {
        co_await begin();
        // Video and image requests share one failure count. With failuresBeforeSuccess at 2, the
        // first two requests throw whichever kind they are, and the third succeeds because
        // m_failures has reached 2.
        const bool fail = failuresBeforeSuccess < 0 || m_failures < failuresBeforeSuccess;
        if (fail) {
            ++m_failures;
            throw std::runtime_error("analysis failed");
        }
        co_return std::make_shared<ClipAnalysis>(path.filename().string());
    }
    QCoro::Task<FrameAnalysisRef> analysisForImage(std::filesystem::path path) override {
        co_await begin();
        const bool fail = failuresBeforeSuccess < 0 || m_failures < failuresBeforeSuccess;
        if (fail) {
            ++m_failures;
            throw std::runtime_error("analysis failed");
        }
        co_return std::make_shared<FrameAnalysis>(FrameAnalysis{path.filename().string()});
    }
    // Answers with an empty reference, so a caller sees nothing cached and has to request an
    // analysis.
    QCoro::Task<ClipAnalysisRef> cachedAnalysisForVideo(std::filesystem::path) override { co_return ClipAnalysisRef(); }
    QCoro::Task<void> removeAnalysisForVideo(std::filesystem::path path) override {
        removed.push_back("video:" + path.filename().string());
        co_return;
    }
    QCoro::Task<void> removeAnalysisForImage(std::filesystem::path path) override {
        removed.push_back("image:" + path.filename().string());
        co_return;
    }

private:
    // With no delay the count goes up and down without suspending, so maxInFlight stays at 1.
    // Overlapping requests show only when `delay` is set, because the sleep then holds each one in
    // flight until the test clock is advanced.
    QCoro::Task<void> begin() {
        ++requests;
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        if (delay.count() > 0)
            co_await Dependencies::get<ClockKey>()->sleep(delay);
        --inFlight;
    }
    int m_failures = 0;
};

// Codes by file name; a name mapped to "!" throws.
struct FakeQRCodes {
    std::map<std::string, std::optional<std::string>> codes;
    int calls = 0;
    // The returned function and its detectors keep a plain pointer to this object, so it must stay
    // in place and outlive them. Codes are looked up when fetchCode runs, so a test may fill
    // `codes` after the factory has been installed.
    QRDetectorFactoryKey::Value factory() {
        return [this](const std::filesystem::path& path) -> std::unique_ptr<QRDetector> {
            struct Detector : QRDetector {
                FakeQRCodes* owner;
                std::string name;
                QCoro::Task<std::optional<std::string>> fetchCode() override {
                    ++owner->calls;
                    const auto found = owner->codes.find(name);
                    if (found == owner->codes.end())
                        co_return std::nullopt;
                    // An entry without a value compares unequal to "!" and is returned as it is,
                    // giving the same answer as a file that has no entry.
                    if (found->second == "!")
                        throw std::runtime_error("QR reading failed");
                    co_return std::optional<std::string>(found->second);
                }
            };
            auto d = std::make_unique<Detector>();
            d->owner = this;
            d->name = path.filename().string();
            return d;
        };
    }
};

class LogRecorder : public log::Logger {
public:
    // The dispatcher takes a shared pointer, but the recorder usually lives on the test's stack.
    // The empty deleter lets m_self refer to this object without ever deleting it.
    LogRecorder() : m_self(std::shared_ptr<LogRecorder>(this, [](LogRecorder*) {})) {
        log::Dispatcher::shared().addLogger(m_self, log::Level::all);
    }
    // m_self does not keep the object alive, so the recorder has to be unregistered before its
    // members go away.
    ~LogRecorder() override { log::Dispatcher::shared().removeLogger(m_self); }
    void write(const log::Message& message) override {
        std::lock_guard lock(m_mutex);
        m_lines.push_back({message.flag, message.text});
    }
    // Every line so far, in order, after queued lines were written.
    std::vector<std::pair<unsigned, std::string>> lines() {
        // Flush before locking: queued lines arrive through write(), which takes the same mutex,
        // so flushing with it held would deadlock.
        log::Dispatcher::shared().flush();
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::vector<std::string> texts(unsigned flag) {
        std::vector<std::string> out;
        for (const auto& [f, t] : lines())
            if (f == flag)
                out.push_back(t);
        return out;
    }
    // Counts lines whose whole text equals `text`, so a test can prove that a message was logged
    // exactly once. Use contains() to look for a part of a line.
    int count(const std::string& text) {
        int n = 0;
        for (const auto& [f, t] : lines())
            n += t == text ? 1 : 0;
        return n;
    }
    bool contains(const std::string& piece) {
        for (const auto& [f, t] : lines())
            if (t.find(piece) != std::string::npos)
                return true;
        return false;
    }

private:
    std::shared_ptr<LogRecorder> m_self;
    std::mutex m_mutex;
    std::vector<std::pair<unsigned, std::string>> m_lines;
};

namespace detail {
// Holds how a task ended, so that drive() can look at it from outside the coroutine. The void form
// below is needed because std::optional<void> is not allowed.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
    bool done = false;
};
// Awaits the task and stores its value or exception instead of letting the exception escape.
// `done` is set last on both paths, so once it is true the result is complete.
template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T>* out) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
} // namespace detail

// Runs the task on the event loop, advancing the test clock by `step` whenever it waits; rethrows its error.
template <class T>
T drive(QCoro::Task<T> task, TestClock& clock, std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
    detail::Outcome<T> outcome;
    auto runner = detail::capture(std::move(task), &outcome);
    const Deadline deadline;
    // The clock moves on passes 7, 15, 23 and so on, which gives pending events several passes to
    // settle between steps. With the default step of 100 ms, a one-second sleep takes ten
    // advances, or about 80 passes. The deadline ends the loop for a task that never finishes.
    for (int i = 0; !outcome.done && !deadline.passed(); ++i) {
        QCoreApplication::processEvents();
        if (!outcome.done && i % 8 == 7)
            clock.advance(step);
    }
    if (!outcome.done)
        throw std::runtime_error("task did not finish");
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    // Neither a timeout nor an error got this far, so capture() has filled the value.
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// Deterministic bytes that differ per file, so a swapped copy shows.
inline std::string clipBytes(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    // The name is mixed into the starting state, so the same name and size give the same bytes on
    // each run, while another name gives other bytes.
    std::uint64_t x = 1469598103934665603ULL;
    for (char c : name)
        x = (x ^ std::uint8_t(c)) * 1099511628211ULL;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(bytes.data() + i, &x, 8);
    }
    // Fills what is left when the size is no multiple of 8. For 13 bytes the loop above writes 0
    // to 7, and this one writes 8 to 12 from the lowest five bytes of the last state.
    for (; i < size; ++i)
        bytes[i] = char(x >> (8 * (i % 8)));
    return bytes;
}

std::string md5Hex(const std::string& bytes);

// Counts "ImportFileAnalysed" on the default centre; checks it carries no object and no user information.
class NotificationRecorder {
public:
    NotificationRecorder() {
        m_token = NotificationCenter::defaultCenter().addObserver(
            importFileAnalysedNotification, nullptr, NotificationQueue::posting, [this](const Notification& n) {
                ++m_count;
                // Once a notification carries something, m_bare stays false. It is also true when
                // nothing was posted, so check count() along with bare().
                m_bare = m_bare && n.object == nullptr && !n.userInfo;
            });
    }
    ~NotificationRecorder() { NotificationCenter::defaultCenter().removeObserver(m_token); }
    int count() const { return m_count; }
    bool bare() const { return m_bare; }

private:
    NotificationCenter::Token m_token = 0;
    int m_count = 0;
    bool m_bare = true;
};

// Records what the importer shows and withdraws. The counters note calls, so they keep their
// values when a test clears `folders` or when a removal matches nothing.
class FakeImportList : public ShowsImportFolders {
public:
    std::vector<std::shared_ptr<ImportFolder>> folders;
    int adds = 0;
    int removes = 0;
    void add(std::shared_ptr<ImportFolder> folder) override {
        ++adds;
        folders.push_back(std::move(folder));
    }
    void remove(std::shared_ptr<ImportFolder> folder) override {
        ++removes;
        // Matches by id, not by pointer, so another ImportFolder object for the same folder
        // removes the entry too.
        std::erase_if(folders, [&](const auto& f) { return f->id() == folder->id(); });
    }
};

// A private imports folder, test clock, analysis and QR fakes for one test.
class ImportTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, not as listed here: `temp`, the
    // clock, the provider and `qr` exist before the overrides that hand them out.
    ImportTest()
        : clock(std::make_shared<TestClock>(std::chrono::system_clock::now())),
          provider(std::make_shared<FakeAnalysisProvider>()),
          m_imports(std::make_shared<FixedFolderProvider>(temp.path() / "imports")), m_clockOverride(clock),
          m_importsOverride(m_imports), m_providerOverride(provider), m_qrOverride(qr.factory()) {
        std::filesystem::create_directories(imports());
    }

    std::filesystem::path imports() const { return m_imports->path(); }
    // Lies beside the imports folder, so sources and copies never mix. It is only a path here: the
    // tests create what they need under it.
    std::filesystem::path sources() const { return temp.path() / "card"; }

    TempDir temp;
    std::shared_ptr<TestClock> clock;
    std::shared_ptr<FakeAnalysisProvider> provider;
    FakeQRCodes qr;

private:
    FolderProviderRef m_imports;
    // The overrides are declared last so that they are destroyed first. The dependencies are thus
    // restored while the fakes, above all `qr` with its captured pointer, still exist.
    Dependencies::Override<ClockKey> m_clockOverride;
    Dependencies::Override<ImportFolderProviderKey> m_importsOverride;
    Dependencies::Override<AnalysisProviderKey> m_providerOverride;
    Dependencies::Override<QRDetectorFactoryKey> m_qrOverride;
};

} // namespace test
} // namespace vlm
