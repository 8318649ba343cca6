// The cameras attached over USB: per camera its name and state (bold while importing) with the import
// progress, on the state's colour, at half opacity once the camera went away. No room without a camera.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Rectangle {
    id: panel
    objectName: "cameraStatusPanel"
    property CameraStatusModel cameras
    visible: cameras !== null && cameras.shown
    implicitHeight: visible ? column.implicitHeight + 10 : 0
    color: palette.window
    border.color: "gray"
    border.width: 1

    StatusColours { id: tints }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 5
        spacing: 5
        Repeater {
            model: panel.cameras
            delegate: Rectangle {
                id: row
                required property int index
                required property string name
                required property string stateText
                required property string stateColor
                required property bool bold
                required property real progress
                required property bool disconnected
                objectName: "cameraRow_" + index
                Layout.fillWidth: true
                implicitHeight: line.implicitHeight + 10
                radius: 5
                color: tints.of(stateColor)
                opacity: disconnected ? 0.5 : 1
                RowLayout {
                    id: line
                    anchors.fill: parent
                    anchors.margins: 5
                    SymbolIcon { symbol: "camera" }
                    Label { textFormat: Text.PlainText; text: row.name; font.bold: true; font.pixelSize: 15 }
                    ToolSeparator { Layout.preferredHeight: 15 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { text: row.stateText; font.bold: row.bold; wrapMode: Text.Wrap; Layout.fillWidth: true }
                        ProgressBar {
                            visible: row.progress >= 0
                            value: Math.max(0, row.progress)
                            Layout.fillWidth: true
                            Layout.rightMargin: 8
                        }
                    }
                }
            }
        }
    }
}
