// A FIFO for tests of code that must never wait on one. Opening a FIFO for reading waits for a writer: a test
// of such code that fails would hang, so a check runs the code on a thread of its own and, when it has not
// ended in time, opens the FIFO's writing end once, which lets the reader's open() return and its thread end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm::test {

class Fifo {
public:
    explicit Fifo(std::filesystem::path path) : m_path(std::move(path)) {
        EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0) << m_path;
    }
    const std::filesystem::path& path() const { return m_path; }
    // Renames the FIFO over `target` (a file that was there is replaced).
    void renameOver(const std::filesystem::path& target) {
        std::filesystem::rename(m_path, target);
        m_path = target;
    }

    // Lets every reader waiting in open() go on (to an empty read): a writer comes and goes.
    void release() const {
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }

    // Runs `work` on a thread of its own; true when it ended within `limit`. When it did not, the FIFO is released
    // (as often as needed) until the thread ends, so the test goes on to report the failure.
    bool endsWithin(const std::function<void()>& work, std::chrono::seconds limit = std::chrono::seconds(60)) const {
        std::packaged_task<void()> task(work);
        auto done = task.get_future();
        std::thread thread(std::move(task));
        const bool ended = done.wait_for(limit) == std::future_status::ready;
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            release();
        thread.join();
        return ended;
    }

private:
    std::filesystem::path m_path;
};

} // namespace vlm::test
