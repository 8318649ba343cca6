// A handle on the trimmer strip that reports a drag as steps: the press records the pointer's position in
// window coordinates, every later move passes the distance since the previous event (nothing when it did not
// move), the release forgets the position.
import QtQuick

MouseArea {
    id: handle
    signal stepped(real dx)
    property real lastX: NaN
    cursorShape: Qt.SizeHorCursor
    preventStealing: true
    onPressed: mouse => handle.lastX = handle.mapToItem(null, mouse.x, 0).x
    onPositionChanged: mouse => {
        if (isNaN(handle.lastX))
            return
        const x = handle.mapToItem(null, mouse.x, 0).x
        const dx = x - handle.lastX
        if (dx === 0)
            return
        handle.lastX = x
        handle.stepped(dx)
    }
    onReleased: handle.lastX = NaN
    onCanceled: handle.lastX = NaN
}
