// Helper processes for the SIGKILL trials: start one with its output discarded, wait for it, and wait a real
// interval before the kill (the kill's timing is the point of those tests, so they wait in real time).
#pragma once

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vlm::test {

inline pid_t startQuietChild(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        throw std::runtime_error("could not start " + program + ": " + std::strerror(err));
    return pid;
}

// The child's wait status.
inline int waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

inline void pauseReal(std::chrono::steady_clock::duration delay) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
    timespec t{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) == EINTR) {
    }
}

// How a child killed after a delay ended: it finished by itself (with success) before the kill came, the kill
// ended it, or neither (it failed or crashed).
enum class KillOutcome { finishedFirst, killed, otherwise };

// Waits `delay` in real time, sends SIGKILL, reaps the child; its wait status goes to `status`.
inline KillOutcome killAfter(pid_t child, std::chrono::steady_clock::duration delay, int& status) {
    pauseReal(delay);
    ::kill(child, SIGKILL);
    status = waitForChild(child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return KillOutcome::finishedFirst;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return KillOutcome::killed;
    return KillOutcome::otherwise;
}

// Stops the child again and again (each time its files are as a kill then would leave them) until `caught()`
// holds while it is stopped, and kills it there; at the deadline it is killed wherever it is. Whether it was
// caught; its wait status goes to `status`. For a state too short-lived for a kill at a random moment to land
// in reliably (a save's temporary on a fast disk).
inline bool killWhenCaught(pid_t child, const std::function<bool()>& caught,
                           std::chrono::steady_clock::duration limit, int& status) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < giveUp) {
        ::kill(child, SIGSTOP);
        int stopped = 0;
        while (::waitpid(child, &stopped, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (!WIFSTOPPED(stopped)) {
            status = stopped; // it ended by itself
            return false;
        }
        found = caught();
        if (!found) {
            ::kill(child, SIGCONT);
            pauseReal(std::chrono::microseconds(50));
        }
    }
    ::kill(child, SIGKILL);
    ::kill(child, SIGCONT);
    status = waitForChild(child);
    return found;
}

// A number from the environment (trial counts, seeds); the fallback when unset or empty.
inline int envNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

} // namespace vlm::test
