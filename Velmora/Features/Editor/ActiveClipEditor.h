// The clip editor on screen, for windows and commands outside the editor (Accelerometer Levels, Clip Analysis):
// the editor's view names its model as it comes on screen and clears it as it leaves. Held weakly, so a released
// model is never reached. One for the process; main thread only.
#pragma once

#include "Velmora/Features/Editor/ClipEditorVM.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace vlm {

class ActiveClipEditor : public QObject {
    Q_OBJECT
    Q_PROPERTY(vlm::ClipEditorVM* vm READ vm NOTIFY vmChanged)
    Q_PROPERTY(QString filePath READ filePath NOTIFY vmChanged)

public:
    static ActiveClipEditor& shared();

    ClipEditorVM* vm() const { return m_vm.data(); }
    // The open editor's player, or none.
    SignalEditPlayer* player() const { return m_vm ? m_vm->player() : nullptr; }
    // The file of the open editor's clip, empty when none is open.
    QString filePath() const;

    // The view came on screen with `vm`.
    Q_INVOKABLE void appeared(vlm::ClipEditorVM* vm);
    // The view of `vm` left the screen: cleared only while it still names `vm`, so a newer editor that
    // registered first stays.
    Q_INVOKABLE void disappeared(vlm::ClipEditorVM* vm);

signals:
    void vmChanged();

private:
    void set(ClipEditorVM* vm);

    QPointer<ClipEditorVM> m_vm;
    QMetaObject::Connection m_released;
};

} // namespace vlm
