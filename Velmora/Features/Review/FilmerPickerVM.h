// One filmer picker of the Review column: the filmers a camera may name (tandem instructors for the handcam,
// videographers otherwise), led by "-Pick Filmer-" for none, and the project field it writes. A stored id the
// list does not hold stays stored and the picker shows "-Pick Filmer-"; while no list can be had at all
// (offline, signed out) it shows the name the jump kept for it from the last list that held it. Disabled
// while the jump is approved (the project refuses the change too). An empty list says why when the filmers
// cannot be had. Main thread only.
#pragma once

#include "RenderTypes/CameraType.h"
#include "VLMAPI/BookingsProvider.h"
#include "Velmora/Models/Project/Project.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace vlm {

class FilmerPickerVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QStringList names READ names NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    // While the picker offers nobody: why the filmers cannot be had ("" when they can, or when there are
    // some).
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY changed)

public:
    FilmerPickerVM(ProjectRef project, CameraType camera, std::shared_ptr<BookingsProvider> bookings,
                   QObject* parent = nullptr);

    CameraType camera() const { return m_camera; }
    // "Selfie" for the handcam, else "Videographer".
    QString label() const;
    QStringList names() const;
    // 0 for "-Pick Filmer-" (also for an id the list does not hold).
    int currentIndex() const;
    bool enabled() const { return !m_project->approved(); }
    QString unavailableText() const;
    // The user's choice: 0 clears the field, n names the n-th filmer.
    Q_INVOKABLE void pick(int index);
    // The bookings source has a new list, or the project another filmer: the jump keeps the list's name of
    // its filmer.
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    std::vector<Filmer> offered() const;
    std::optional<std::int64_t> selected() const;
    // The name the jump kept for its filmer, offered after the list while there is no list at all.
    std::optional<std::string> keptName() const;
    void keepName();

    ProjectRef m_project;
    CameraType m_camera;
    std::shared_ptr<BookingsProvider> m_bookings;
};

} // namespace vlm
