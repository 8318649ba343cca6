// The import folders on their way to projects, one row each (kind icon, import time, filmer, stage with its
// progress or error, the split button once ready; a right click offers "Show in File Manager" for the import
// folder); no height while there are none.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Pane {
    id: panel
    objectName: "importListPanel"
    property ImportRowsModel rows
    visible: rows !== null && rows.count > 0
    height: visible ? Math.min(list.contentHeight, 200) + 16 : 0
    padding: 8

    ListView {
        id: list
        anchors.fill: parent
        clip: true
        model: panel.rows
        spacing: 4
        delegate: RowLayout {
            id: importRow
            objectName: "importRow"
            width: ListView.view.width
            spacing: 8
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (eventPoint) => folderMenu.popup(importRow, eventPoint.position)
            }
            ImportFolderMenu {
                id: folderMenu
                rows: panel.rows
                row: index
            }
            SymbolIcon {
                visible: model.kindIcon !== ""
                symbol: model.kindIcon
            }
            Label { text: model.dateText; font.pixelSize: 15; font.bold: true }
            ToolSeparator { visible: model.filmer !== ""; Layout.preferredHeight: 8 }
            Label { textFormat: Text.PlainText; visible: model.filmer !== ""; text: model.filmer; font.bold: true; font.italic: true }
            ToolSeparator { visible: model.filmer !== ""; Layout.preferredHeight: 8 }
            ColumnLayout {
                spacing: 0
                Label { text: model.stage; Layout.minimumWidth: 100 }
                Label {
                    visible: model.conversionError !== ""
                    text: model.conversionError
                    textFormat: Text.PlainText
                    color: "red"
                    font.pixelSize: 12
                }
            }
            ProgressBar {
                visible: model.progress >= 0
                value: Math.max(0, model.progress)
                Layout.fillWidth: true
                Layout.rightMargin: 8
            }
            Item { visible: model.progress < 0; Layout.fillWidth: true }
            Button {
                objectName: "splitButton"
                visible: model.ready
                text: "Please Split Clips into Jumps"
                icon.source: App.icon("rectangle.arrowtriangle.2.outward")
                font.bold: true
                leftPadding: 5
                rightPadding: 5
                topPadding: 2
                bottomPadding: 2
                palette.button: Qt.rgba(1, 0.8314, 0, 1)
                palette.buttonText: "black"
                onClicked: panel.rows.split(index)
            }
        }
    }
}
