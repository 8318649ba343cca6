// The manual import: the alert that asks where to import from and the open panel for files. "From Previous
// Imports" asks the import list for the picker, which the import sheets open (ImportPickerSheetView).
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Velmora.Shell

Item {
    id: flow
    property var importVM: App.importListVM

    Dialog {
        id: choice
        objectName: "importChoice"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Where do you want to import from?")
        visible: flow.importVM !== null && flow.importVM.showImportChoice
        onClosed: if (flow.importVM) flow.importVM.showImportChoice = false
        footer: DialogButtonBox {
            Button {
                objectName: "importFromFiles"
                text: qsTr("From Files")
                onClicked: { choice.close(); files.open() }
            }
            Button {
                objectName: "importFromFolder"
                text: qsTr("From a Folder")
                onClicked: { choice.close(); folder.open() }
            }
            Button {
                objectName: "importFromPrevious"
                text: qsTr("From Previous Imports")
                onClicked: { choice.close(); flow.importVM.showImportPicker = true }
            }
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
    }

    // Movies and stills, several at once; or one folder below (the open panel cannot offer both at once).
    FileDialog {
        id: files
        objectName: "importFileDialog"
        title: qsTr("Load clips directly")
        fileMode: FileDialog.OpenFiles
        nameFilters: App.importNameFilters()
        onAccepted: App.importFromFiles(selectedFiles)
    }
    FolderDialog {
        id: folder
        objectName: "importFolderDialog"
        title: qsTr("Load clips directly")
        onAccepted: App.importFromFiles([selectedFolder])
    }
}
