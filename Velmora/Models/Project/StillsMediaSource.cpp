/*
 * Holds the still camera's files together with the QR information and exit moment that belong to
 * them, and stores them as JSON. The setters compare before they signal, so observers hear only of
 * real changes. QR information comes from codes already known when the source is made, from JSON,
 * or from findQRInfo, which loads the codes file by file.
 */
#include "Velmora/Models/Project/StillsMediaSource.h"

#include "RenderTypes/ModelJSON.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vlm {

StillsMediaSource::StillsMediaSource(std::vector<ImportFileRef> files)
    : m_id(QUuid::createUuid()), m_files(std::move(files)) {}

std::shared_ptr<StillsMediaSource> StillsMediaSource::make(std::vector<ImportFileRef> files) {
    // The constructor is private, so std::make_shared cannot reach it. A shared_ptr must own the
    // object from the start, because findQRInfo calls shared_from_this.
    auto source = std::shared_ptr<StillsMediaSource>(new StillsMediaSource(std::move(files)));
    for (const auto& file : source->m_files) {
        if (file->qrState().kind != ImportFile::QrState::Kind::qr)
            continue;
        if (auto info = QRInfo::fromCode(file->qrState().text)) {
            source->m_qrInfo = info;
            break;
        }
    }
    return source;
}

nlohmann::json StillsMediaSource::toJson() const {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : m_files)
        files.push_back(f->toJson());
    nlohmann::json j = nlohmann::json::object();
    j["files"] = std::move(files);
    j["qrInfo"] = m_qrInfo ? nlohmann::json(*m_qrInfo) : nlohmann::json(nullptr);
    j["exitClipTime"] = m_exitClipTime ? nlohmann::json(*m_exitClipTime) : nlohmann::json(nullptr);
    return j;
}

std::shared_ptr<StillsMediaSource> StillsMediaSource::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "StillsMediaSource");
    auto files = json::required(j, "files", [](const nlohmann::json& v) {
        return json::array(v, [](const nlohmann::json& f) {
            auto file = ImportFile::fromJson(f);
            if (!file)
                throw DecodeError({}, "unreadable imported file");
            // One unreadable file fails the whole source, so a shortened file list is never taken
            // for the full one.
            return file;
        });
    });
    // Built without make, so the stored QR information counts and the files are not searched. The
    // id is not part of the JSON: each read gives a new one.
    auto source = std::shared_ptr<StillsMediaSource>(new StillsMediaSource(std::move(files)));
    source->m_qrInfo = json::optional(j, "qrInfo", json::get<QRInfo>);
    source->m_exitClipTime = json::optional(j, "exitClipTime", json::get<ClipTime>);
    return source;
}

void StillsMediaSource::setFiles(std::vector<ImportFileRef> v) {
    // Compares by position, so a new order or length counts as a change. The new references are
    // stored even when they mean the same files; only the signal is left out.
    const bool changed = !std::equal(m_files.begin(), m_files.end(), v.begin(), v.end(),
                                     [](const auto& a, const auto& b) { return a->sameFile(*b); });
    m_files = std::move(v);
    if (changed)
        emit filesChanged();
}

void StillsMediaSource::setQrInfo(std::optional<QRInfo> v) {
    if (m_qrInfo == v)
        return;
    m_qrInfo = std::move(v);
    emit qrInfoChanged();
}

void StillsMediaSource::setExitClipTime(std::optional<ClipTime> v) {
    if (m_exitClipTime == v)
        return;
    m_exitClipTime = v;
    emit exitClipTimeChanged();
}

QCoro::Task<void> StillsMediaSource::findQRInfo() {
    // Keeps the source alive while the coroutine is suspended.
    auto self = shared_from_this();
    // The loop runs over a copy, since setFiles may replace m_files during a co_await and
    // invalidate its iterators.
    const auto files = m_files;
    for (const auto& file : files) {
        const auto code = co_await file->loadQrCode(true);
        if (!code)
            continue;
        if (auto info = QRInfo::fromCode(*code)) {
            setQrInfo(info);
            co_return;
        }
    }
}

} // namespace vlm
