// The preview pane of one imported file (in place of the system's quick look): an image at the pane's size, a
// video as its six frames; Escape or the close button closes it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Popup {
    id: pane
    objectName: "previewPane"
    property string folderName
    property string fileName
    property bool isVideo
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(Overlay.overlay ? Overlay.overlay.width - 80 : 900, 1100)
    height: column.implicitHeight + 2 * padding
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Escape reaches a popup only while it has the focus.
    focus: true

    function show(folder, file, video) {
        folderName = folder
        fileName = file
        isVideo = video
        open()
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        RowLayout {
            Label { text: pane.fileName; font.bold: true; Layout.fillWidth: true }
            CloseButton {
                objectName: "closePreview"
                onClicked: pane.close()
            }
        }
        Image {
            visible: !pane.isVideo
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 560 : 0
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            source: pane.opened && !pane.isVideo && App.importSheets ? App.importSheets.fileUrl(pane.folderName, pane.fileName) : ""
        }
        ThumbStrip {
            visible: pane.isVideo
            Layout.alignment: Qt.AlignHCenter
            cellHeight: Math.max(40, Math.floor((column.width - 10) / 6 * 9 / 16))
            preview: pane.isVideo && App.importSheets ? App.importSheets.videoPreview(pane.folderName, pane.fileName) : null
        }
    }
}
