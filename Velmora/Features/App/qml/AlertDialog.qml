// The alert of one slot: shown while the slot holds a message; either button clears it.
import QtQuick
import QtQuick.Controls
import Velmora.Shell

Dialog {
    id: dialog
    property var slot: null
    objectName: "alertDialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    visible: slot !== null && slot.shown
    title: slot ? slot.title : ""
    closePolicy: Popup.CloseOnEscape
    Label { text: dialog.slot ? dialog.slot.message : ""; textFormat: Text.PlainText; wrapMode: Text.Wrap }
    footer: DialogButtonBox {
        Button {
            objectName: "alertDismiss"
            text: dialog.slot ? dialog.slot.dismissButton : ""
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "alertAction"
            visible: dialog.slot !== null && dialog.slot.hasAction
            text: dialog.slot ? dialog.slot.actionButton : ""
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: if (slot) slot.performAction()
    onRejected: if (slot) slot.dismiss()
}
