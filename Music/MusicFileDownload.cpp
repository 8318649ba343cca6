/*
 * Streams one track into a temporary file beside its destination and hands it to the store only
 * after the transfer has passed each check. The checks before the request reject variants that
 * cannot be fetched, and those after it pick a single reason for the log. The catalogue entry is
 * written as a sidecar last, once the audio is in place. The network manager and the store are
 * taken by reference and must outlive the coroutine, while the variant is its own copy.
 */
#include "Music/MusicFileDownload.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/URLHelpers.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <fstream>
#include <memory>

namespace vlm {
namespace {

namespace fs = std::filesystem;

} // namespace

QCoro::Task<bool> downloadMusic(QNetworkAccessManager& network, const MusicStore& store, MusicVariant variant,
                                MusicDownloadPolicy policy) {
    const auto key = variant.fileKey();
    if (!key || !variant.downloadUrl)
        co_return false;
    const QUrl url(QString::fromStdString(*variant.downloadUrl), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        co_return false;
    const std::string who = variant.slug + "/" + variant.name;
    const auto fail = [&who](const std::string& why) { VLM_LOGE("Failed downloading music " + who + ": " + why); };
    // The key becomes part of a file name below, so it has to pass before any path is built from
    // it.
    if (!MusicStore::isSafeKey(*key)) {
        fail("unusable file key");
        co_return false;
    }
    const bool https = url.scheme() == QLatin1String("https");
    // Plain http needs both the policy flag and a loopback host; either one alone is refused.
    if (!https && !(policy.allowLoopbackHttp && url.scheme() == QLatin1String("http") && isLoopbackHost(url))) {
        fail("not an https address: " + url.toString().toStdString());
        co_return false;
    }

    std::error_code ec;
    // The error code is not looked at, since opening the file below fails if the folder could not
    // be made.
    fs::create_directories(store.folder(), ec);
    const fs::path part = store.folder() / (*key + ".download");
    // For key "abc" this is "abc.download". Truncating discards what an interrupted run left
    // behind.
    auto out = std::make_shared<std::ofstream>(part, std::ios::binary | std::ios::trunc);
    if (!*out) {
        fail("cannot write " + part.string());
        co_return false;
    }

    QNetworkRequest request(url);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(policy.transferTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    auto received = std::make_shared<std::int64_t>(0);
    auto tooBig = std::make_shared<bool>(false);
    QNetworkReply* raw = reply.get();
    // Straight to the file, never the whole track in memory.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, out, received, tooBig, max = policy.maxBytes] {
        const QByteArray data = raw->readAll();
        *received += data.size();
        // Checked before writing, so the chunk that crosses the limit never reaches the disk: with
        // a limit of 100 and 90 received, a chunk of 20 aborts the transfer.
        if (*received > max) {
            *tooBig = true;
            raw->abort();
            return;
        }
        out->write(data.constData(), data.size());
    });
    if (!raw->isFinished())
        co_await raw;
    // Picks up bytes still buffered in the reply when it finished.
    if (!*tooBig && raw->bytesAvailable() > 0) {
        const QByteArray rest = raw->readAll();
        *received += rest.size();
        out->write(rest.constData(), rest.size());
    }
    // Closing flushes the stream, so a full disk shows in its state for the last check below, and
    // the file is no longer open when it is removed or installed.
    out->close();

    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    std::string problem;
    // The order matters: an abort also leaves an error on the reply, so the size limit is tested
    // first to give the real reason. Status 0 means no HTTP answer came at all.
    if (*tooBig)
        problem = "larger than " + std::to_string(policy.maxBytes) + " bytes";
    else if (status == 0)
        problem = raw->errorString().toStdString();
    else if (status < 200 || status > 299)
        problem = "HTTP status " + std::to_string(status);
    else if (raw->error() != QNetworkReply::NoError)
        problem = raw->errorString().toStdString();
    else if (length.isValid() && length.toLongLong() != *received)
        problem = "received " + std::to_string(*received) + " of " + std::to_string(length.toLongLong()) + " bytes";
    else if (!*out)
        problem = "cannot write " + part.string();
    if (!problem.empty()) {
        fs::remove(part, ec);
        fail(problem);
        co_return false;
    }
    try {
        store.install(part, *key);
    } catch (const std::exception& e) {
        fs::remove(part, ec);
        fail(e.what());
        co_return false;
    }
    variant.missingSince.reset();
    store.writeSidecar(variant);
    co_return true;
}

} // namespace vlm
