// The picker of earlier imports: the import folders by day in a sidebar, the chosen folder's files with their
// previews, and the bar of All, None, Preview (space) and Select (Ctrl+Return). The close button hands
// nothing over.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Popup {
    id: sheet
    objectName: "importPicker"
    property ImportPickerSheet picker
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.max(800, Math.min(Overlay.overlay ? Overlay.overlay.width - 40 : 1000, 1100))
    height: Math.max(600, Math.min(Overlay.overlay ? Overlay.overlay.height - 40 : 800, 800))
    padding: 0
    closePolicy: Popup.NoAutoClose
    onPickerChanged: picker !== null ? open() : close()
    Component.onCompleted: if (picker !== null) open()

    PreviewPane { id: previewPane }

    function preview() {
        if (picker && picker.canPreview)
            previewPane.show(picker.lastSelectedFolderName, picker.lastSelectedFileName,
                             !/\.(png|jpe?g)$/i.test(picker.lastSelectedFileName))
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        ListView {
            id: folders
            objectName: "pickerFolders"
            SplitView.preferredWidth: 250
            SplitView.minimumWidth: 180
            clip: true
            model: sheet.picker ? sheet.picker.folders : null
            section.property: "section"
            section.delegate: Label {
                required property string section
                text: section
                font.bold: true
                font.pixelSize: 15
                leftPadding: 8
                topPadding: 8
                bottomPadding: 2
            }
            delegate: ItemDelegate {
                objectName: "pickerFolder_" + index
                required property int index
                required property string timeText
                required property string folderName
                required property string filmer
                required property string kindIcon
                required property bool importFailed
                required property bool current
                width: ListView.view.width
                highlighted: current
                onClicked: sheet.picker.chooseFolder(index)
                contentItem: RowLayout {
                    SymbolIcon { visible: kindIcon !== ""; symbol: kindIcon }
                    ColumnLayout {
                        spacing: 0
                        // A folder without a date in its name shows its name.
                        Label { textFormat: Text.PlainText; text: timeText !== "" ? timeText : App.shownText(folderName) }
                        Label { textFormat: Text.PlainText; visible: filmer !== ""; text: filmer; font.pixelSize: 11 }
                    }
                    Item { Layout.fillWidth: true }
                    SymbolIcon {
                        visible: importFailed
                        symbol: "exclamationmark.triangle"
                        ToolTip.visible: failedMouse.containsMouse && visible
                        ToolTip.text: "Import failed: possible partial import."
                        MouseArea { id: failedMouse; anchors.fill: parent; hoverEnabled: true }
                    }
                }
            }
        }

        ColumnLayout {
            SplitView.fillWidth: true
            spacing: 0

            // The title bar with the close button.
            Pane {
                Layout.fillWidth: true
                background: Rectangle { color: palette.alternateBase }
                Label { anchors.centerIn: parent; text: "Pick files to import"; font.bold: true; font.pixelSize: 15 }
                CloseButton {
                    objectName: "closePicker"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: sheet.picker.cancel()
                }
                implicitHeight: 44
            }

            // The failure banner of the chosen folder.
            Pane {
                objectName: "pickerFailureBanner"
                visible: sheet.picker !== null && sheet.picker.selectedFolderFailed
                Layout.fillWidth: true
                topPadding: 8
                bottomPadding: 8
                RowLayout {
                    spacing: 6
                    SymbolIcon { symbol: "exclamationmark.triangle" }
                    Label { text: "Import failed: possible partial import."; color: "red"; font.bold: true }
                }
            }

            ListView {
                id: files
                objectName: "pickerFiles"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: sheet.picker ? sheet.picker.files : null
                spacing: 2
                focus: true
                keyNavigationEnabled: false
                Keys.onSpacePressed: sheet.preview()
                delegate: Rectangle {
                    objectName: "pickerFile_" + index
                    required property int index
                    required property string fileName
                    required property string folderName
                    required property bool isVideo
                    required property bool isImage
                    required property bool selected
                    width: ListView.view.width
                    height: filePreview.implicitHeight + 8
                    color: selected ? palette.highlight : "transparent"
                    MouseArea {
                        anchors.fill: parent
                        onClicked: (mouse) => {
                            files.forceActiveFocus()
                            const gesture = (mouse.modifiers & Qt.ShiftModifier) ? ImportPickerSheet.Range
                                          : (mouse.modifiers & Qt.ControlModifier) ? ImportPickerSheet.Toggle
                                          : ImportPickerSheet.Click
                            sheet.picker.clickFile(index, gesture)
                        }
                    }
                    ImportFilePreview {
                        id: filePreview
                        x: 8
                        y: 4
                        width: parent.width - 16
                        folderName: parent.folderName
                        fileName: parent.fileName
                        isVideo: parent.isVideo
                        isImage: parent.isImage
                        onPreviewRequested: previewPane.show(folderName, fileName, isVideo)
                    }
                }
            }

            ToolSeparator { orientation: Qt.Horizontal; Layout.fillWidth: true }

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 8
                Button {
                    objectName: "pickerAll"
                    text: "All"
                    icon.source: App.icon("checkmark.square")
                    onClicked: sheet.picker.selectAll()
                }
                Button {
                    objectName: "pickerNone"
                    text: "None"
                    icon.source: App.icon("square")
                    onClicked: sheet.picker.selectNone()
                }
                ToolButton {
                    objectName: "pickerPreview"
                    text: "Preview"
                    icon.source: App.icon("eye")
                    display: AbstractButton.IconOnly
                    enabled: sheet.picker !== null && sheet.picker.canPreview
                    onClicked: sheet.preview()
                }
                Item { Layout.fillWidth: true }
                Button {
                    id: selectButton
                    objectName: "pickerSelect"
                    text: "Select"
                    icon.source: App.icon("face.smiling")
                    highlighted: true
                    enabled: sheet.picker !== null && sheet.picker.canSelect
                    onClicked: sheet.picker.confirm()
                }
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+Return"
        enabled: sheet.opened && selectButton.enabled
        onActivated: sheet.picker.confirm()
    }
}
