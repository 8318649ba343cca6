// The row's small square action button: highlight yellow when it is the suggested action, half opacity
// while disabled.
import QtQuick
import QtQuick.Controls

AbstractButton {
    id: button
    property string symbol
    property bool focusAction: false
    property string tip
    implicitWidth: 40
    implicitHeight: 25
    opacity: enabled ? 1.0 : 0.5
    ToolTip.visible: hovered && visible && tip.length > 0
    ToolTip.text: tip
    background: Rectangle {
        radius: 10
        gradient: Gradient {
            GradientStop { position: 0; color: button.focusAction ? Qt.lighter(Qt.rgba(1, 212 / 255, 0, 1), 1.15) : palette.base }
            GradientStop { position: 1; color: button.focusAction ? Qt.rgba(1, 212 / 255, 0, 1) : Qt.darker(palette.base, 1.05) }
        }
        border.width: 1
        border.color: "gray"
    }
    contentItem: Item {
        SymbolIcon { anchors.centerIn: parent; symbol: button.symbol; size: 18 }
    }
}
