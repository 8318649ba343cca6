// The round button of the editor (the play button): the symbol in `color` inside a ring of `color`, 3 wide, half
// of it cut off by the circle; accent blue at 0.3 while pressed, else the control background. Only clicks
// inside the circle count.
import QtQuick
import QtQuick.Controls

AbstractButton {
    id: button
    property color color: Qt.rgba(1.0, 212 / 255, 0.0, 1.0)
    property string symbol
    // Moves the symbol sideways (the play triangle looks centred a little to the right).
    property real symbolOffset: 0
    padding: 6
    containmentMask: QtObject {
        function contains(point: point): bool {
            const r = Math.min(button.width, button.height) / 2
            const dx = point.x - button.width / 2, dy = point.y - button.height / 2
            return dx * dx + dy * dy <= r * r
        }
    }
    background: Rectangle {
        radius: Math.min(width, height) / 2
        color: button.down ? Qt.rgba(0.0, 43 / 255, 1.0, 0.3) : button.palette.button
        border.color: button.color
        border.width: 1.5 // the inner half of a 3-wide ring centred on the outline
    }
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: button.symbolOffset
            symbol: button.symbol
            size: Math.max(8, Math.min(parent.width, parent.height) * 0.55)
        }
    }
}
