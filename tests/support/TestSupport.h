// Helpers for tests: run a coroutine to completion on the Qt event loop, spin the loop until a condition holds.
#pragma once

#include <QCoroTask>
#include <QCoreApplication>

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

// Processes events until pred() holds or maxIterations pass; returns pred().
bool spinUntil(const std::function<bool()>& pred, int maxIterations = 100000);
void processEvents();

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

// The shared camera test files (../shared/testdata), from VLM_TESTDATA.
std::filesystem::path testdataDir();
// Where velmora, corrabin and mirelet were built, from VLM_BIN_DIR.
std::filesystem::path binDir();

// Points the services a test starts (they inherit the environment) at data and state folders under `home`, and
// returns the data folder the service bundled in `serviceDir` as `name` then uses. clearServiceHome undoes it.
std::filesystem::path useServiceHome(const std::filesystem::path& home, const std::filesystem::path& serviceDir,
                                     const std::string& name);
void clearServiceHome();

} // namespace vlm::test
