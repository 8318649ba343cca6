// What a program leaves behind when a fatal signal (SEGV, BUS, FPE, ILL, ABRT) ends it: a record prepared when the
// handler is installed, and, when asked, the stack of the thread the signal came to, written to standard error
// and to the descriptors given with nothing but system calls (the handler allocates nothing and takes no lock).
// The signal then goes on to the handler that was there before, as if nothing had been written: the default ends
// the process, a sanitizer's reports the fault. Installed once per process; the first signal writes, others pass.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::fatalSignal {

inline constexpr int caught[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The line after a stack's frames.
inline constexpr std::string_view stackEnd = "End of the stack\n";

struct Record {
    // The text written first for a signal, made once per signal when installed.
    std::function<std::string(int signal)> text;
    // Then the stack's frames, one a line as backtrace_symbols_fd writes them ("<file>(<symbol>+<offset>)[<address>]",
    // the offset from the file's start where it exports no symbol there), then `stackEnd`.
    bool withStack = false;
    // Where the record goes besides standard error: descriptors read when the signal comes (a log file that rolls
    // over moves on), -1 for none. The atomics must outlive the handler: static ones.
    std::vector<const std::atomic<int>*> files;
};

void install(Record record);

} // namespace vlm::fatalSignal
