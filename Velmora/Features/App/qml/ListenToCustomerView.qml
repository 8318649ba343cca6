// The clip's customer-sound switch: automatic (microphone), on (filled microphone on green) or off (crossed
// microphone on red). The container decides what a click does.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Velmora.Shell

AbstractButton {
    id: button
    property string soundState: "auto" // "auto", "on" or "off"
    implicitWidth: 20
    implicitHeight: 20
    background: Rectangle {
        radius: 4
        color: button.soundState === "on" ? "green" : button.soundState === "off" ? "red" : palette.base
        border.color: "gray"
        border.width: 1
    }
    contentItem: Item {
        IconImage {
            anchors.centerIn: parent
            source: App.icon(button.soundState === "on" ? "microphone.fill"
                                                   : button.soundState === "off" ? "microphone.slash" : "microphone")
            sourceSize: Qt.size(16, 16)
            color: button.soundState === "auto" ? palette.windowText : "white"
        }
    }
}
