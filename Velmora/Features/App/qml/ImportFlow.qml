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
                onClicked: { choice.close(); flow.openFiles() }
            }
            Button {
                objectName: "importFromFolder"
                text: qsTr("From a Folder")
                onClicked: { choice.close(); flow.openChooser(folder) }
            }
            Button {
                objectName: "importFromPrevious"
                text: qsTr("From Previous Imports")
                onClicked: { choice.close(); flow.importVM.showImportPicker = true }
            }
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
    }

    // The desktop's file chooser is drawn by Qt Quick from modules of its own; when one is missing the chooser
    // cannot be made and opening it would take the application down, so it is tried first.
    function openChooser(dialog) {
        try {
            Qt.createQmlObject("import Qt.labs.folderlistmodel
FolderListModel {}", flow, "fileChooserCheck").destroy()
        } catch (error) {
            App.fileChooserFailed(error.qmlErrors && error.qmlErrors.length > 0 ? error.qmlErrors[0].message
                                                                                : String(error))
            return
        }
        dialog.open()
    }
    function openFiles() { openChooser(files) }

    // Movies and stills, several at once; or one folder below (the open panel cannot offer both at once).
    FileDialog {
        id: files
        objectName: "importFiles"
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
