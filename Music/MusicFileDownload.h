// Fetches one catalogue variant's audio into the music folder. Only a complete, successful answer from an https
// address is installed: anything else (an error page, a short body, a plain-http address) leaves no file, so
// the next sync tries again.
#pragma once

#include "Music/MusicStore.h"

#include <QCoroTask>
#include <QNetworkAccessManager>

#include <cstdint>

namespace vlm {

struct MusicDownloadPolicy {
    // The catalogue gives no file size, so a body beyond this is refused.
    std::int64_t maxBytes = 200LL * 1024 * 1024;
    // Tests serve audio from loopback over plain http.
    bool allowLoopbackHttp = false;
    // Longest wait for further bytes.
    int transferTimeoutMs = 30000;
};

// True when the audio and its sidecar are in place. Failures are logged
// ("Failed downloading music <slug>/<name>: <why>"); a variant without checksum or address is skipped silently.
QCoro::Task<bool> downloadMusic(QNetworkAccessManager& network, const MusicStore& store, MusicVariant variant,
                                MusicDownloadPolicy policy = {});

} // namespace vlm
