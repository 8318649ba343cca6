// Helpers for tests: run a coroutine to completion on the Qt event loop, spin the loop until a condition holds.
#pragma once

#include <QCoroTask>
#include <QCoreApplication>

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <functional>
#include <string>
#include <vector>

namespace vlm::test {

namespace detail {
template <class T>
struct Slot {
    T value;
};
template <>
struct Slot<void> {};
} // namespace detail

// Runs the task on the event loop until it ends; returns its result or rethrows its exception.
// (QCoro::waitFor alone never returns when the task throws.)
template <class T>
T run(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> inner, std::exception_ptr& err) -> QCoro::Task<std::optional<detail::Slot<T>>> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                co_return detail::Slot<T>{};
            } else {
                // GCC 12 destroys the value twice when co_await sits inside a braced initialiser.
                T value = co_await std::move(inner);
                co_return detail::Slot<T>{std::move(value)};
            }
        } catch (...) {
            err = std::current_exception();
        }
        co_return std::nullopt;
    };
    auto result = QCoro::waitFor(guarded(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(result->value);
}

// How long a test waits for a condition before it gives up. Generous: on a loaded two-core machine the event
// loop and the worker threads can stand still for seconds at a time.
inline constexpr std::chrono::milliseconds patientWait{std::chrono::minutes(2)};

// The end of a patient wait, on the monotonic clock.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit = patientWait)
        : m_end(std::chrono::steady_clock::now() + limit) {}
    bool passed() const { return std::chrono::steady_clock::now() >= m_end; }

private:
    std::chrono::steady_clock::time_point m_end;
};

// Processes events until pred() holds or `limit` has passed on the monotonic clock; returns pred().
bool spinUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = patientWait);
void processEvents();
// Runs what the main thread has been handed so far and what that work hands on, `rounds` deep: a marker posted
// behind it runs once everything posted before it has. For a check that must see the main thread's reaction
// to a step (a clock tick) before the test takes the next one.
void runPostedWork(int rounds = 4);

// A fresh folder under the system temporary folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The whole file as text, or as bytes; empty when it cannot be read.
std::string readText(const std::filesystem::path& path);
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
// Writes the file whole, making its folders first.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The camera test files: VLM_TESTDATA, else tests/data of the repository.
std::filesystem::path testdataDir();
// Where velmora, corrabin and mirelet were built, from VLM_BIN_DIR.
std::filesystem::path binDir();

// Points the services a test starts (they inherit the environment) at data and state folders under `home`, and
// returns the data folder the service bundled in `serviceDir` as `name` then uses. clearServiceHome undoes it.
std::filesystem::path useServiceHome(const std::filesystem::path& home, const std::filesystem::path& serviceDir,
                                     const std::string& name);
void clearServiceHome();

} // namespace vlm::test
