// The ordinary drives' status: per drive its name, state (bold while importing) with the import progress, the
// "Mark as imported" button where automatic import held back, "OK" on an error, on the state's colour; a
// read-only card shows the red notice instead. No room at all without an ordinary drive.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Rectangle {
    id: panel
    objectName: "driveStatusPanel"
    property DriveStatusModel drives
    visible: drives !== null && drives.shown
    implicitHeight: visible ? column.implicitHeight + 10 : 0
    color: palette.window
    border.color: "gray"
    border.width: 1

    StatusColours { id: tints }

    Dialog {
        id: markAlert
        objectName: "markImportedAlert"
        property int row: -1
        modal: true
        anchors.centerIn: Overlay.overlay
        title: "Mark drive as imported?"
        Label { text: "This will stop the files currently on this drive from being auto-imported in the future." }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { objectName: "confirmMarkImported"; text: "OK"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: if (panel.drives && row >= 0) panel.drives.markAsImported(row)
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 5
        spacing: 5
        Repeater {
            model: panel.drives
            delegate: Item {
                id: entry
                required property int index
                required property string name
                required property string stateText
                required property string stateColor
                required property bool bold
                required property real progress
                required property bool offersMarkImported
                required property bool offersDismiss
                required property bool readOnly
                Layout.fillWidth: true
                implicitHeight: readOnly ? notice.implicitHeight : row.implicitHeight

                Rectangle {
                    id: notice
                    objectName: "readOnlyDrive"
                    visible: entry.readOnly
                    anchors.left: parent.left
                    anchors.right: parent.right
                    color: "red"
                    implicitHeight: noticeText.implicitHeight + 8
                    ColumnLayout {
                        id: noticeText
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.margins: 4
                        Label { textFormat: Text.PlainText; text: entry.name; font.bold: true; font.pixelSize: 15; wrapMode: Text.Wrap; Layout.fillWidth: true }
                        Label {
                            text: qsTr("Drive is read-only. Please make it read-write, or import manually")
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }

                Rectangle {
                    id: row
                    objectName: "driveRow_" + entry.index
                    visible: !entry.readOnly
                    anchors.left: parent.left
                    anchors.right: parent.right
                    radius: 5
                    color: tints.of(entry.stateColor)
                    implicitHeight: rowLayout.implicitHeight + 10
                    RowLayout {
                        id: rowLayout
                        anchors.fill: parent
                        anchors.margins: 5
                        Label { textFormat: Text.PlainText; text: entry.name; font.bold: true; font.pixelSize: 15 }
                        ToolSeparator { Layout.preferredHeight: 15 }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { text: entry.stateText; font.bold: entry.bold; Layout.fillWidth: true }
                            ProgressBar {
                                visible: entry.progress >= 0
                                value: Math.max(0, entry.progress)
                                Layout.fillWidth: true
                                Layout.rightMargin: 8
                            }
                            Button {
                                objectName: "markImported_" + entry.index
                                visible: entry.offersMarkImported
                                Layout.topMargin: 5
                                text: "Mark as imported"
                                icon.source: App.icon("externaldrive.trianglebadge.exclamationmark")
                                onClicked: { markAlert.row = entry.index; markAlert.open() }
                            }
                        }
                        Button {
                            objectName: "dismissDriveError_" + entry.index
                            visible: entry.offersDismiss
                            text: "OK"
                            onClicked: panel.drives.dismissError(entry.index)
                        }
                    }
                }
            }
        }
    }
}
