// The red "nosign" mark (a ring with a bar) laid over a symbol that is switched off; it scales in and out
// about its centre.
import QtQuick

Item {
    id: mark
    property bool shown: true
    scale: shown ? 1 : 0.00001
    visible: scale > 0.001
    Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: width / 2
        color: "transparent"
        border.color: "red"
        border.width: Math.max(2, width / 10)
    }
    Rectangle {
        anchors.centerIn: parent
        width: parent.width - 6
        height: Math.max(2, parent.width / 10)
        color: "red"
        rotation: -45
    }
}
