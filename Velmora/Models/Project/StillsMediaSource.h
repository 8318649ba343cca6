// The photos of a jump's separate still camera, with the filmer card found among them and the exit moment the
// photo processor found. Observable; main thread only.
#pragma once

#include "Velmora/Models/Components/QRInfo.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "Velmora/Models/Project/ClipTime.h"

#include <QObject>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class StillsMediaSource : public QObject, public HandlesQRInfo, public std::enable_shared_from_this<StillsMediaSource> {
    Q_OBJECT

public:
    // QR information from the first file whose QR state already holds a code that parses.
    static std::shared_ptr<StillsMediaSource> make(std::vector<ImportFileRef> files);

    // {"files", "qrInfo" (or null), "exitClipTime" (or null)}.
    nlohmann::json toJson() const;
    // Throws DecodeError when "files" is missing or unreadable.
    static std::shared_ptr<StillsMediaSource> fromJson(const nlohmann::json& json);

    const QUuid& id() const { return m_id; }
    const std::vector<ImportFileRef>& files() const { return m_files; }
    void setFiles(std::vector<ImportFileRef> v);
    std::optional<QRInfo> qrInfo() const override { return m_qrInfo; }
    void setQrInfo(std::optional<QRInfo> v);
    const std::optional<ClipTime>& exitClipTime() const { return m_exitClipTime; }
    void setExitClipTime(std::optional<ClipTime> v);

    // The first file (in order, analysed when needed) whose code parses; unchanged when none does.
    QCoro::Task<void> findQRInfo() override;

signals:
    void filesChanged();
    void qrInfoChanged();
    void exitClipTimeChanged();

private:
    explicit StillsMediaSource(std::vector<ImportFileRef> files);

    QUuid m_id;
    std::vector<ImportFileRef> m_files;
    std::optional<QRInfo> m_qrInfo;
    std::optional<ClipTime> m_exitClipTime;
};

} // namespace vlm
