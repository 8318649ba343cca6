#include "TYHelpers/FatalSignal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <execinfo.h>
#include <unistd.h>

namespace vlm::fatalSignal {

namespace {

constexpr std::size_t kSignalCount = std::size(caught);
constexpr int kMaxFrames = 128;
constexpr std::size_t kMaxFiles = 4;

// Everything the handler reads is made before it can run.
char g_records[kSignalCount][1024];
bool g_withStack = false;
const std::atomic<int>* g_files[kMaxFiles] = {};
struct sigaction g_previous[kSignalCount];
std::atomic_flag g_entered = ATOMIC_FLAG_INIT;
std::atomic_flag g_installed = ATOMIC_FLAG_INIT;

void writeAll(int fd, const char* data, std::size_t size) {
    while (fd >= 0 && size > 0) {
        const auto n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeRecord(int fd, const char* record, void* const* frames, int frameCount) {
    if (fd < 0)
        return;
    writeAll(fd, record, std::strlen(record));
    if (frameCount > 0) {
        ::backtrace_symbols_fd(frames, frameCount, fd);
        writeAll(fd, stackEnd.data(), stackEnd.size());
    }
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
    std::size_t index = 0;
    while (index < kSignalCount && caught[index] != signal)
        ++index;
    if (index == kSignalCount)
        return;
    const int savedErrno = errno;
    // One record: another thread's fault meanwhile writes nothing more.
    if (!g_entered.test_and_set()) {
        void* frames[kMaxFrames];
        const int frameCount = g_withStack ? ::backtrace(frames, kMaxFrames) : 0;
        writeRecord(STDERR_FILENO, g_records[index], frames, frameCount);
        for (const auto* file : g_files)
            if (file)
                writeRecord(file->load(), g_records[index], frames, frameCount);
    }
    ::sigaction(signal, &g_previous[index], nullptr);
    errno = savedErrno;
    // A fault comes back when its instruction runs again, now to the handler before ours, with its own address;
    // a signal that was sent (kill, raise, abort) has to be sent again.
    if (!info || info->si_code <= 0)
        ::raise(signal);
}

} // namespace

void install(Record record) {
    if (g_installed.test_and_set())
        return;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        const std::string text = record.text ? record.text(caught[i]) : std::string();
        const std::size_t size = std::min(text.size(), sizeof(g_records[i]) - 1);
        std::memcpy(g_records[i], text.data(), size);
        g_records[i][size] = '\0';
    }
    g_withStack = record.withStack;
    for (std::size_t i = 0; i < std::min(record.files.size(), kMaxFiles); ++i)
        g_files[i] = record.files[i];
    if (g_withStack) {
        // The first call loads the unwinder, which allocates: not in the handler.
        void* frame = nullptr;
        ::backtrace(&frame, 1);
    }
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(caught[i], &action, &g_previous[i]);
    }
}

} // namespace vlm::fatalSignal
