// Delete one or more projects: the typed word ("DELETE", or "MULTIPLE DELETE" for several) before anything
// goes; while any of them is approved only the refusal shows.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Dialog {
    id: sheet
    objectName: "deleteProjectsSheet"
    property var vm: null
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    visible: vm !== null
    closePolicy: Popup.CloseOnEscape
    onRejected: if (vm) vm.cancel()

    contentItem: StackLayout {
        currentIndex: sheet.vm && sheet.vm.disallowed ? 1 : 0
        ColumnLayout {
            spacing: 10
            Label { text: sheet.vm ? sheet.vm.title : ""; font.pixelSize: 22; font.bold: true }
            ScrollView {
                Layout.preferredHeight: Math.min(previews.implicitHeight, 320)
                Layout.preferredWidth: previews.implicitWidth + 20
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                ColumnLayout {
                    id: previews
                    spacing: 10
                    Repeater {
                        model: sheet.vm ? sheet.vm.previews : []
                        ProjectPreview { required property var modelData; vm: modelData }
                    }
                }
            }
            RowLayout {
                spacing: 20
                Layout.fillWidth: true
                ColumnLayout {
                    Label { text: "There is no UNDO!" }
                    Label { text: "Anything already delivered to your customers will be REMOVED." }
                    Label { text: sheet.vm ? sheet.vm.prompt : "" }
                    TextField {
                        objectName: "deleteConfirmField"
                        Layout.maximumWidth: 200
                        Layout.preferredWidth: 200
                        placeholderText: "DELETE"
                        text: sheet.vm ? sheet.vm.confirmText : ""
                        onTextEdited: if (sheet.vm) sheet.vm.confirmText = text
                    }
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "deleteCancel"
                    text: "Cancel"
                    Layout.alignment: Qt.AlignBottom
                    onClicked: sheet.vm.cancel()
                }
                Button {
                    objectName: "deleteConfirm"
                    text: "Delete"
                    Layout.alignment: Qt.AlignBottom
                    enabled: sheet.vm !== null && sheet.vm.canDelete
                    palette.buttonText: "red"
                    onClicked: sheet.vm.confirm()
                }
            }
        }
        ColumnLayout {
            objectName: "deleteDisallowed"
            spacing: 10
            Label { text: "Unable to Delete"; font.pixelSize: 22; font.bold: true }
            Label { text: "You cannot delete approved projects." }
            Label { text: "Unlock projects to delete them." }
            Label { text: "NB: Deleting a project also deletes the customer's page online" }
            Button {
                objectName: "deleteDisallowedOK"
                text: "OK"
                Layout.alignment: Qt.AlignRight
                onClicked: sheet.vm.cancel()
            }
        }
    }
}
