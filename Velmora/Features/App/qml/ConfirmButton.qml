// A button that asks first: pressing it opens an alert with the given title and message, a destructive
// button that runs confirmed() once and Cancel, which runs nothing.
import QtQuick
import QtQuick.Controls

Button {
    id: button
    property string confirmTitle
    property string confirmMessage
    property string confirmButtonText
    signal confirmed()
    onClicked: dialog.open()
    Dialog {
        id: dialog
        objectName: "confirmDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: button.confirmTitle
        Label { text: button.confirmMessage; textFormat: Text.PlainText; wrapMode: Text.Wrap }
        footer: DialogButtonBox {
            Button {
                objectName: "confirmCancel"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmAction"
                text: button.confirmButtonText
                palette.buttonText: "red"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: { dialog.close(); button.confirmed() }
            }
        }
    }
}
