// Merge the selected projects into one: a plain confirmation over their previews. The rules are tested again
// when "Merge" runs; a refusal stays on the sheet with its reason.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Dialog {
    id: sheet
    objectName: "mergeProjectsSheet"
    property var vm: null
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    visible: vm !== null
    closePolicy: Popup.CloseOnEscape
    onRejected: if (vm) vm.cancel()

    contentItem: ColumnLayout {
        spacing: 10
        Label { text: "Merge Projects?"; font.pixelSize: 22; font.bold: true }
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
        Label {
            objectName: "mergeProblem"
            visible: text.length > 0
            text: sheet.vm ? sheet.vm.problem : ""
            color: "red"
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button { objectName: "mergeCancel"; text: "Cancel"; onClicked: sheet.vm.cancel() }
            Button {
                objectName: "mergeConfirm"
                text: "Merge"
                palette.buttonText: "red"
                onClicked: sheet.vm.confirm()
            }
        }
    }
}
