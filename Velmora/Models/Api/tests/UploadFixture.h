// Upload tests against the stand-in web service and object store, on the test clock, with a fresh upload
// session per test. drive() runs an upload to its end while the test moves the clock when it must.
#pragma once

#include "TYHelpers/EventWait.h"
#include "Velmora/Models/Api/MultipartDirectUpload.h"
#include "Velmora/Models/Api/UploadSessionManager.h"
#include "VLMAPI/tests/StandInFixture.h"
#include "tests/support/ObjectStore/ObjectStore.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>

namespace vlm::test {

class UploadTest : public StandInTest {
protected:
    std::shared_ptr<UploadSessionManager> sessions =
        std::make_shared<UploadSessionManager>(Session::Proxy::none);
    Dependencies::Override<UploadSessionManagerKey> sessionsOverride{sessions};
    ObjectStore store{server};
    TempDir dir;

    // A file of `size` pseudo-random bytes (seeded), its path.
    std::filesystem::path makeFile(const std::string& name, std::uint64_t size, std::uint32_t seed = 7) {
        auto path = dir / name;
        std::ofstream out(path, std::ios::binary);
        std::mt19937 engine(seed);
        std::string block(1 << 16, '\0');
        for (std::uint64_t written = 0; written < size;) {
            for (auto& c : block)
                c = static_cast<char>(engine());
            auto n = std::min<std::uint64_t>(block.size(), size - written);
            out.write(block.data(), std::streamsize(n));
            written += n;
        }
        return path;
    }

    // Runs the task to its end. `step` is called between rounds of events and may advance the clock.
    template <class T>
    T drive(QCoro::Task<T>&& task, const std::function<void()>& step = {}) {
        bool done = false;
        std::exception_ptr error;
        std::optional<T> value;
        auto wrapper = [](QCoro::Task<T> inner, bool& finished, std::exception_ptr& err,
                          std::optional<T>& out) -> QCoro::Task<void> {
            try {
                T v = co_await std::move(inner);
                out.emplace(std::move(v));
            } catch (...) {
                err = std::current_exception();
            }
            finished = true;
        };
        auto running = wrapper(std::move(task), done, error, value);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done && std::chrono::steady_clock::now() < limit) {
            waitForEvents(std::chrono::milliseconds(5));
            if (step && !done)
                step();
        }
        if (!done) {
            std::string last;
            auto lines = log.texts();
            for (std::size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i)
                last += "\n  " + lines[i];
            throw std::runtime_error("the upload did not end; last lines:" + last);
        }
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }

    // A step that lets every retry pause pass: whenever a new "Retrying in" line appears, 6 s go by.
    std::function<void()> passRetryPauses() {
        auto seen = std::make_shared<std::size_t>(0);
        return [this, seen] {
            std::size_t n = 0;
            for (const auto& t : log.texts())
                if (t.find("Retrying in") != std::string::npos)
                    ++n;
            if (n > *seen) {
                *seen = n;
                clock->advance(std::chrono::seconds(6));
            }
        };
    }

    std::vector<std::string> linesContaining(const std::string& piece) const {
        std::vector<std::string> out;
        for (const auto& t : log.texts())
            if (t.find(piece) != std::string::npos)
                out.push_back(t);
        return out;
    }
};

} // namespace vlm::test
