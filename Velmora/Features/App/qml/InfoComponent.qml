// The frame of every box of the info column: a header (symbol and label, in a headline font) above the box's
// contents; a box fades in and out as it appears and goes, and takes no room while hidden.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Pane {
    id: box
    property string label
    property string symbol
    property color tint: palette.windowText
    property bool shown: true
    default property alias contents: body.data
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
    Layout.fillWidth: true
    padding: 12
    background: Rectangle {
        radius: 8
        color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
    }
    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8
        RowLayout {
            spacing: 6
            SymbolIcon { symbol: box.symbol; visible: box.symbol.length > 0 }
            Label { text: box.label; font.bold: true; font.pixelSize: 15; color: box.tint }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 6
        }
    }
}
