/*
 * Tracks the clip editor on screen: appeared() and disappeared() both go through set(), which
 * moves the `destroyed` connection and announces the change.
 */
#include "Velmora/Features/Editor/ActiveClipEditor.h"

namespace vlm {

ActiveClipEditor& ActiveClipEditor::shared() {
    static ActiveClipEditor instance;
    return instance;
}

QString ActiveClipEditor::filePath() const {
    if (!m_vm || !m_vm->clip()->file())
        return {};
    return QString::fromStdString(m_vm->clip()->file()->path().string());
}

void ActiveClipEditor::appeared(ClipEditorVM* vm) { set(vm); }

void ActiveClipEditor::disappeared(ClipEditorVM* vm) {
    if (vm && m_vm == vm)
        set(nullptr);
}

void ActiveClipEditor::set(ClipEditorVM* vm) {
    if (m_vm == vm)
        return;
    // Otherwise the release of the previous model would clear the reference to the new one.
    disconnect(m_released);
    m_vm = vm;
    if (vm)
        m_released = connect(vm, &QObject::destroyed, this, [this] {
            m_vm.clear();
            emit vmChanged();
        });
    emit vmChanged();
}

} // namespace vlm
