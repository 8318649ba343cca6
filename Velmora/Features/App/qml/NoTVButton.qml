// The switch that keeps the jump off the TV display. While the booking allows the display: the big TV symbol on
// its background, crossed out (small, red "nosign") when the jump is kept off. A booking that Reception
// excluded shows the crossed-out symbol without background, disabled.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Velmora.Shell

AbstractButton {
    id: button
    property bool excludeFromTV: false
    property bool allowed: true
    property string tip
    readonly property bool shown: allowed && !excludeFromTV
    enabled: allowed
    padding: 3
    ToolTip.visible: hovered && visible && tip.length > 0
    ToolTip.text: tip
    background: Rectangle {
        visible: button.allowed
        radius: 5
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(palette.button, 1.1) }
            GradientStop { position: 1; color: palette.button }
        }
        border.width: 1
        border.color: palette.mid
    }
    contentItem: Item {
        implicitWidth: 30
        implicitHeight: 30
        IconImage {
            anchors.centerIn: parent
            source: App.icon("appletv")
            readonly property int side: button.shown ? 25 : 17
            sourceSize: Qt.size(side, side)
            width: side
            height: side
            color: palette.windowText
        }
        NoSign {
            objectName: "noTVMark"
            anchors.fill: parent
            shown: !button.shown
        }
    }
}
