// The photo viewer of the project selected in the info column, as a sheet (the review column hosts the same
// viewer in its photos tab).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Dialog {
    id: sheet
    objectName: "photoViewerSheet"
    property var vm: null
    signal closeRequested()
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? parent.width * 0.85 : 900
    height: parent ? parent.height * 0.85 : 600
    modal: true
    visible: vm !== null
    closePolicy: Popup.CloseOnEscape
    onRejected: closeRequested()
    header: RowLayout {
        Label { Layout.leftMargin: 12; Layout.topMargin: 8; text: "Photos"; font.bold: true; Layout.fillWidth: true }
        CloseButton { objectName: "photoViewerClose"; onClicked: sheet.closeRequested() }
    }
    contentItem: PhotoViewer { vm: sheet.vm }
}
