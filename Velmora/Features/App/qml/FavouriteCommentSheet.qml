// "What did you love?": the comment of a new favourite, for the dropzone's social media team. Save stores it
// (Ctrl+Return); the close button leaves the stored comment as it was. At least 400 by 200.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Dialog {
    id: sheet
    objectName: "favouriteSheet"
    property var vm: null
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    visible: vm !== null
    closePolicy: Popup.CloseOnEscape
    onRejected: if (vm) vm.close()
    header: RowLayout {
        spacing: 8
        SymbolIcon { Layout.leftMargin: 12; Layout.topMargin: 10; symbol: "heart.circle"; size: 20 }
        Label { Layout.topMargin: 10; text: qsTr("What did you love?"); font.bold: true; Layout.fillWidth: true }
        CloseButton {
            objectName: "favouriteClose"
            Layout.topMargin: 6
            Layout.rightMargin: 6
            onClicked: sheet.vm.close()
        }
    }
    ColumnLayout {
        implicitWidth: 420
        spacing: 8
        Label { text: qsTr("Help your social media peeps by telling them what was great!"); Layout.fillWidth: true; wrapMode: Text.Wrap }
        TextArea {
            objectName: "favouriteComment"
            Layout.fillWidth: true
            Layout.minimumHeight: 120
            wrapMode: TextEdit.Wrap
            text: sheet.vm ? sheet.vm.comment : ""
            onTextChanged: if (sheet.vm && text !== sheet.vm.comment) sheet.vm.comment = text
            background: Rectangle { radius: 8; color: palette.base; border.width: 1; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3) }
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "favouriteSave"
            text: qsTr("Save")
            icon.source: App.icon("checklist")
            onClicked: sheet.vm.save()
        }
    }
    Shortcut { sequence: "Ctrl+Return"; enabled: sheet.visible; onActivated: sheet.vm.save() }
}
