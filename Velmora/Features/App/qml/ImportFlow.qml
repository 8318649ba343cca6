// The manual import: the alert that asks where to import from, the open panel for files, and the picker
// sheet of earlier imports while the import list asks for it.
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
                objectName: "importFromPrevious"
                text: qsTr("From Previous Imports")
                onClicked: { choice.close(); flow.importVM.showImportPicker = true }
            }
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
    }

    FileDialog {
        id: files
        title: qsTr("Import")
        fileMode: FileDialog.OpenFiles
        nameFilters: [qsTr("Movies (*.mp4 *.MP4)")]
        onAccepted: App.importFromFiles(selectedFiles)
    }

    property var pickerWindow: null
    Connections {
        target: flow.importVM
        function onShowImportPickerChanged() {
            if (flow.importVM.showImportPicker && !flow.pickerWindow) {
                const vm = App.makeImportPickerSheet()
                flow.pickerWindow = pickerComponent.createObject(null, { vm: vm })
                vm.closedChanged.connect(() => flow.closePicker())
                flow.pickerWindow.closing.connect(() => flow.closePicker())
                flow.pickerWindow.show()
            } else if (!flow.importVM.showImportPicker && flow.pickerWindow) {
                flow.closePicker()
            }
        }
    }
    function closePicker() {
        const w = pickerWindow
        pickerWindow = null
        if (importVM)
            importVM.showImportPicker = false
        if (w) {
            w.hide()
            w.destroy()
        }
    }
    Component {
        id: pickerComponent
        ImportPickerSheet {}
    }
}
