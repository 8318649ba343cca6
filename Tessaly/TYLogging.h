// Logging set-up for each program: installs the system-log and rolling-file loggers and logs the start-up
// lines. Every program touches TYLogging::shared() first thing in main().
#pragma once

namespace vlm {

class TYLogging {
public:
    static TYLogging& shared();
    void logAppInfo();

private:
    TYLogging();
};

} // namespace vlm
