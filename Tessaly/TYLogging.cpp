#include "Tessaly/TYLogging.h"

#include "Platform/Log/Log.h"

#include <iostream>

namespace vlm {

namespace {
class StderrLogger final : public log::Logger {
public:
    void write(const log::Message& m) override { std::cerr << formatted(m) << '\n'; }
};
} // namespace

TYLogging::TYLogging() {
    log::Dispatcher::shared().addLogger(std::make_shared<StderrLogger>(), log::Level::info);
}

TYLogging& TYLogging::shared() {
    static TYLogging instance;
    return instance;
}

void TYLogging::logAppInfo() { VLM_LOGE("logging started"); }

} // namespace vlm
