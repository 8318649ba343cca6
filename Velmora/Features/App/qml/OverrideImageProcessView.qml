// The photo processing of one project: the processing form over the project's own values, with its own photos
// as examples when it has still-camera photos; "Save" stores them and processes the photos again, "Cancel"
// writes nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Dialog {
    id: sheet
    objectName: "overrideImageProcessSheet"
    property var host: null
    readonly property var model: host ? host.processingSheet : null
    parent: Overlay.overlay
    anchors.centerIn: parent
    height: parent ? Math.min(parent.height * 0.9, 640) : 640
    modal: true
    visible: model !== null
    closePolicy: Popup.CloseOnEscape
    onRejected: if (host) host.closeProcessing()
    contentItem: ProcessSettingsTab {
        implicitWidth: 720
        vm: sheet.model ? sheet.model.vm : null
    }
    footer: DialogButtonBox {
        Button {
            objectName: "overrideCancel"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "overrideSave"
            text: qsTr("Save")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            onClicked: sheet.host.saveProcessing()
        }
    }
}
