// The picker of one interest point of the clip on display: a drag step moves the point (its manual location),
// re-derives the clip's trims around it, lines up the two cameras' freefalls and shows the new time in the
// player; the frame at the point and, for exit and opening, one a little later (2.0 s, 2.5 s) come from a frame
// source on a worker, each generation numbered so that a late frame never replaces a newer one. Main thread.
#pragma once

#include "Platform/Media/VideoImage.h"
#include "Velmora/Features/Editor/EditPlayer.h"
#include "Velmora/Models/Project/Project.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vlm {

class InterestPickerVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(bool unableToPosition READ unableToPosition NOTIFY positionChanged)
    Q_PROPERTY(bool automatic READ automatic NOTIFY positionChanged)
    Q_PROPERTY(bool hasLaterFrame READ hasLaterFrame NOTIFY framesChanged)

public:
    static constexpr const char* noImageLine = "no image in InterestPicker thumbnailer. ";

    // The frame shown at `seconds` (within the source's tolerance), or none. Called on the picker worker.
    using FrameSource = std::function<std::optional<VideoImage>(double seconds)>;

    InterestPickerVM(std::shared_ptr<InterestPoint> point, ClipRef clip, std::weak_ptr<EditPlayer> player,
                     std::weak_ptr<Project> project, std::optional<double> width, FrameSource frames,
                     QObject* parent = nullptr);
    ~InterestPickerVM() override;

    const std::shared_ptr<InterestPoint>& interestPoint() const { return m_point; }
    void setWidth(std::optional<double> width);
    // Points from the row's start: width x location / duration; 0 without a width or a usable duration.
    double position() const;
    // How far after the point the later frame lies: 2.0 s for exit, 2.5 s for opening, none for landing.
    static std::optional<double> laterFrameOffset(InterestType type);
    // "Exit: 'GO'", "Opening: 'Deploy'" (handcam) or "Opening: 'Linestretch'" (videographer), "Landing: 'Touchdown'".
    static QString labelText(InterestType type, CameraType camera);
    QString label() const;
    bool unableToPosition() const { return m_point->unableToPosition(); }
    bool automatic() const { return !m_point->manualLocationSeconds().has_value(); }

    // A drag step in points; nothing without a width or for a locked jump.
    Q_INVOKABLE void move(double dx);
    // Frames for the point's current time, after a 0.05 s pause on the injected clock.
    void generateThumbnail();

    const QImage& thumb() const { return m_thumb; }
    const std::optional<QImage>& laterThumb() const { return m_later; }
    bool hasLaterFrame() const { return m_later.has_value(); }

signals:
    void positionChanged();
    void framesChanged();
    // The point moved (the project saves it).
    void moved();

private:
    std::optional<double> durationSeconds() const;

    std::shared_ptr<InterestPoint> m_point;
    ClipRef m_clip;
    std::weak_ptr<EditPlayer> m_player;
    std::weak_ptr<Project> m_project;
    std::optional<double> m_width;
    FrameSource m_frames;
    QImage m_thumb;
    std::optional<QImage> m_later;
    std::uint64_t m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vlm
