// vlm-telemetry FILE...: prints what the camera telemetry readers make of each file, for checking a camera
// file by hand. The GoPro reader's full description is the parser's own log text.
#include "GoProParser/GpParser.h"
#include "Platform/Log/Log.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>

namespace {

class StdoutLogger : public vlm::log::Logger {
public:
    void write(const vlm::log::Message& message) override { std::fputs((message.text + "\n").c_str(), stdout); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    auto logger = std::make_shared<StdoutLogger>();
    vlm::log::Dispatcher::shared().addLogger(logger, vlm::log::Level::all);
    for (int i = 1; i < argc; ++i) {
        std::printf("== %s\n", argv[i]);
        std::fflush(stdout);
        const auto result = vlm::GpParser::parseFileAtPath(argv[i]);
        vlm::GpParser::logResult(&result);
        vlm::log::Dispatcher::shared().flush();
    }
    return 0;
}
