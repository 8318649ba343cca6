// What the preview of one imported video shows: six thumbnails sampled evenly across it (made once, when the
// strip first comes on screen), the orientation to turn them by, and the name of the booking its filmer card
// points to. Orientation and booking name load by themselves from construction. Main thread; the file reading
// runs on a queue of its own.
#pragma once

#include "Platform/Media/VideoImage.h"
#include "RenderTypes/Orientation.h"
#include "Velmora/Models/Importer/ImportFile.h"

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct ThumbWrapper {
    QUuid id = QUuid::createUuid();
    std::shared_ptr<const VideoImage> image;
    std::optional<Orientation> orientation;
};

class ImportVideoPreviewVM : public QObject, public std::enable_shared_from_this<ImportVideoPreviewVM> {
    Q_OBJECT
    Q_PROPERTY(QString bookingName READ bookingNameText NOTIFY bookingNameChanged)
    Q_PROPERTY(int orientation READ orientationValue NOTIFY orientationChanged)
    Q_PROPERTY(bool hasRequestedThumbs READ hasRequestedThumbs NOTIFY hasRequestedThumbsChanged)

public:
    static constexpr int thumbHeight = 70;
    static constexpr int thumbCount = 6;

    // A video file only ("Can't preview non-video as video" stops the process otherwise).
    static std::shared_ptr<ImportVideoPreviewVM> make(ImportFileRef file);

    const ImportFileRef& file() const { return m_file; }
    const std::vector<ThumbWrapper>& thumbnails() const { return m_thumbnails; }
    Orientation orientation() const { return m_orientation; }
    const std::optional<std::string>& bookingName() const { return m_bookingName; }
    bool hasRequestedThumbs() const { return m_hasRequestedThumbs; }
    // True from construction until orientation and booking name have been looked for.
    bool loading() const { return m_loading; }
    bool makingThumbs() const { return m_makingThumbs; }

    QCoro::Task<void> loadVideoOrientation();
    QCoro::Task<void> loadBookingName();
    // Makes the thumbnails, the first time only.
    void requestThumbs();

    // The sampling points as fractions of the duration: 0, 1/6 ... 5/6.
    static std::vector<float> samplingPoints();

signals:
    void thumbnailsChanged();
    void orientationChanged();
    void bookingNameChanged();
    void hasRequestedThumbsChanged();

private:
    explicit ImportVideoPreviewVM(ImportFileRef file);
    QString bookingNameText() const { return QString::fromStdString(m_bookingName.value_or("")); }
    int orientationValue() const { return int(m_orientation); }
    void setThumbnails(std::vector<ThumbWrapper> thumbnails);

    const ImportFileRef m_file;
    std::vector<ThumbWrapper> m_thumbnails;
    Orientation m_orientation = Orientation::up;
    std::optional<std::string> m_bookingName;
    bool m_hasRequestedThumbs = false;
    bool m_loading = true;
    bool m_makingThumbs = false;
};

} // namespace vlm
