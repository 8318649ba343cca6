// The Clip Corruption window's model: runs the integrity check on the jump open for editing, clip by clip,
// and lists the clips whose video or audio turned out damaged with their report. One run per window;
// a window with no open jump says so. Main thread.
#pragma once

#include "Velmora/Models/Project/Project.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>

#include <functional>
#include <vector>

namespace vlm {

class MediaIntegrityVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(int state READ stateValue NOTIFY stateChanged)
    Q_PROPERTY(QString projectName READ projectName NOTIFY projectNameChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString scanningText READ scanningText NOTIFY progressChanged)
    Q_PROPERTY(QString finishedText READ finishedText NOTIFY damagedChanged)
    Q_PROPERTY(QVariantList damagedEntries READ damagedEntries NOTIFY damagedChanged)

public:
    enum class State { noProject, scanning, finished };
    // The jump open for editing now, or none.
    using OpenJump = std::function<ProjectRef()>;

    explicit MediaIntegrityVM(OpenJump openJump, QObject* parent = nullptr);
    ~MediaIntegrityVM() override;

    State state() const { return m_state; }
    const ClipRef& currentClip() const { return m_currentClip; }
    int completed() const { return m_completed; }
    int total() const { return m_total; }
    const ClipList& damaged() const { return m_damaged; }
    QString projectName() const { return m_projectName; }
    // completed / total; 0 below one clip.
    double progress() const { return m_total < 1 ? 0 : double(m_completed) / double(m_total); }
    // The damaged clips by file name, in the file manager's order (numbers by value, letters without case).
    ClipList sortedDamaged() const;

    // The check on the open jump; returns when it has returned (at once without a jump). Never throws.
    QCoro::Task<void> run();
    // The window's start: one run, left to finish.
    Q_INVOKABLE void start();

    // "<current clip> - n of m" while a clip is scanned, else "Starting".
    QString scanningText() const;
    // "Damaged tracks in n of m clips", or "All m clips decoded cleanly."
    QString finishedText() const;
    // {name, report} per damaged clip, in order.
    QVariantList damagedEntries() const;
    // The clip's file name without its extension.
    static QString clipFileName(const Clip& clip);

signals:
    void stateChanged();
    void projectNameChanged();
    void progressChanged();
    void damagedChanged();

private:
    int stateValue() const { return int(m_state); }
    void setState(State state);
    void setProgress(ClipRef clip, int completed, int total);

    OpenJump m_openJump;
    State m_state = State::scanning;
    ClipRef m_currentClip;
    int m_completed = 0;
    int m_total = 0;
    ClipList m_damaged;
    QString m_projectName;
    std::vector<QMetaObject::Connection> m_reportWatches;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vlm
