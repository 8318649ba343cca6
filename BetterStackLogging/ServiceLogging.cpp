/*
 * Registers remote log shipping for release builds that have a source token, then logs the
 * application's details.
 */
#include "BetterStackLogging/ServiceLogging.h"

#include "BetterStackLogging/BetterStack.h"
#include "Tessaly/TYLogFormatter.h"
#include "Tessaly/TYLogging.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/Bundle.h"

namespace vlm {

void setUpServiceLogging() {
    auto& logging = TYLogging::shared();
    if (!Build::isDebug) {
        BetterStackConfig config;
        // An empty token (not configured) turns shipping off.
        config.token = BetterStackConfig::configuredToken();
        if (!config.token.empty()) {
            config.formatter = std::make_shared<TYLogFormatter>(false);
            config.infoBundleId = Bundle::application().identifier();
            log::Dispatcher::shared().addLogger(BetterStack::setup(std::move(config)), log::Level::info);
        }
    }
    // Comes after the logger is registered, so that these lines can reach the remote service too.
    logging.logAppInfo();
}

} // namespace vlm
