// Photos as the photos step names them, for tests: photo i of clip i, a freefall photo at 1 s, a plain colour of
// its own (hue 20 x i).
#pragma once

#include "Velmora/Models/Photos/PhotoFilename.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <filesystem>
#include <functional>

namespace vlm::test {

inline bool writeStepPhotos(const std::filesystem::path& folder, int count, const std::function<bool(int)>& featured = {},
                            QSize size = QSize(640, 360)) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        ProvidesPhotoFilename name;
        name.clipIndex = i;
        name.clipType = ClipType::freefall;
        name.requestedSeconds = 1;
        name.featured = featured && featured(i);
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 20 % 360, 200, 200));
        if (!image.save(QString::fromStdString((folder / (name.photoFilename() + ".jpg")).string()), "JPG"))
            return false;
    }
    return true;
}

} // namespace vlm::test
