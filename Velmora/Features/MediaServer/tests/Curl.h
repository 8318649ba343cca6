// curl against a server of this process on loopback, run off the main thread while the event loop turns (the
// jump list is read on the main thread).
#pragma once

#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <string>

namespace vlm::test {

inline bool haveCurl() { return std::system("curl --version > /dev/null 2>&1") == 0; }

struct CurlAnswer {
    std::string status; // "000" when nothing answered
    std::string body;
};

// curl on loopback, run off the main thread while the event loop turns (the jump list is read there).
inline CurlAnswer curl(std::uint16_t port, const std::string& path) {
    auto run = std::async(std::launch::async, [port, path] {
        const std::string command =
            fmt::format("curl -s -m 20 -w '\\n%{{http_code}}' http://127.0.0.1:{}{} 2>/dev/null", port, path);
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buf[4096];
            while (const auto n = std::fread(buf, 1, sizeof buf, pipe))
                out.append(buf, n);
            ::pclose(pipe);
        }
        return out;
    });
    test::spinUntil([&] { return run.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                    std::chrono::seconds(30));
    const auto out = run.get();
    const auto cut = out.rfind('\n');
    if (cut == std::string::npos)
        return {out, {}};
    return {out.substr(cut + 1), out.substr(0, cut)};
}

} // namespace vlm::test
