// The picker of earlier imports: folders by day on the left, the chosen folder's files on the right with
// "All", "None", "Preview" and "Select"; at least 800 by 600.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

ApplicationWindow {
    id: sheet
    objectName: "importPickerSheet"
    property var vm: null
    title: qsTr("Pick files to import")
    width: 900
    height: 640
    minimumWidth: 800
    minimumHeight: 600
    flags: Qt.Dialog
    modality: Qt.ApplicationModal

    SplitView {
        anchors.fill: parent
        ListView {
            id: folderList
            objectName: "pickerFolders"
            SplitView.preferredWidth: 260
            SplitView.minimumWidth: 200
            clip: true
            model: sheet.vm ? sheet.vm.folders : null
            section.property: "section"
            section.delegate: Label { text: section; font.bold: true; padding: 6 }
            delegate: ItemDelegate {
                objectName: "pickerFolder_" + index
                width: folderList.width
                highlighted: model.current
                onClicked: sheet.vm.chooseFolder(index)
                contentItem: RowLayout {
                    SymbolIcon { symbol: model.symbol; size: 18; visible: model.symbol.length > 0 }
                    ColumnLayout {
                        spacing: 0
                        Label { text: model.time }
                        Label { visible: model.filmer.length > 0; text: model.filmer; font.pointSize: 8 }
                    }
                    Item { Layout.fillWidth: true }
                    SymbolIcon {
                        visible: model.failed
                        symbol: "exclamationmark.triangle"
                        size: 16
                        ToolTip.visible: failedHover.hovered
                        ToolTip.text: qsTr("Import failed: possible partial import.")
                        HoverHandler { id: failedHover }
                    }
                }
            }
        }
        ColumnLayout {
            SplitView.fillWidth: true
            spacing: 0
            ToolBar {
                Layout.fillWidth: true
                Label { anchors.centerIn: parent; text: qsTr("Pick files to import"); font.bold: true }
                ToolButton {
                    objectName: "pickerClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    icon.source: App.icon("xmark")
                    display: AbstractButton.IconOnly
                    text: qsTr("Close")
                    onClicked: sheet.vm.close()
                }
            }
            RowLayout {
                visible: sheet.vm && sheet.vm.selectedFolderFailed
                Layout.fillWidth: true
                Layout.margins: 8
                spacing: 6
                SymbolIcon { symbol: "exclamationmark.triangle"; size: 16 }
                Label { text: qsTr("Import failed: possible partial import."); color: "red"; font.bold: true }
            }
            ListView {
                id: fileList
                objectName: "pickerFiles"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: sheet.vm ? sheet.vm.files : null
                delegate: ItemDelegate {
                    objectName: "pickerFile_" + index
                    width: fileList.width
                    highlighted: model.selected
                    text: model.name
                    icon.source: App.icon(model.video ? "video" : "camera")
                    MouseArea {
                        anchors.fill: parent
                        onClicked: (mouse) => sheet.vm.clickFile(index,
                            (mouse.modifiers & Qt.ShiftModifier) ? ImportPickerSheetVM.Range
                            : (mouse.modifiers & Qt.ControlModifier) ? ImportPickerSheetVM.Toggle : ImportPickerSheetVM.Plain)
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: palette.mid }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 8
                Button { text: qsTr("All"); icon.source: App.icon("checklist"); onClicked: sheet.vm.selectAll() }
                Button { text: qsTr("None"); onClicked: sheet.vm.selectNone() }
                Button {
                    objectName: "pickerPreview"
                    icon.source: App.icon("eye")
                    display: AbstractButton.IconOnly
                    text: qsTr("Preview")
                    enabled: sheet.vm && sheet.vm.canPreview
                    onClicked: Qt.openUrlExternally(sheet.vm.previewUrl)
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "pickerSelect"
                    text: qsTr("Select")
                    enabled: sheet.vm && sheet.vm.canSelect
                    onClicked: sheet.vm.select()
                }
            }
        }
    }
    Shortcut { sequence: "Space"; enabled: sheet.vm && sheet.vm.canPreview; onActivated: Qt.openUrlExternally(sheet.vm.previewUrl) }
    Shortcut { sequence: "Ctrl+Return"; enabled: sheet.vm && sheet.vm.canSelect; onActivated: sheet.vm.select() }
}
