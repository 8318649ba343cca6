// The preview pane of one imported file (in place of the system's quick look): an image at the pane's size; a
// video plays (play/pause, position) above its six frames. Where the movie cannot be played (no player on this
// machine, a file the player cannot read) the pane says so and the frames stand in for it. Escape or the
// close button closes it, which ends the movie.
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
    readonly property bool playbackFailed: movie.item !== null && movie.item.problem !== ""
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
        // A new player for each movie: nothing of the last one's state carries over.
        movie.source = ""
        if (video && App.importSheets)
            movie.setSource("MoviePlayer.qml", { source: App.importSheets.fileUrl(folder, file) })
        open()
    }
    onClosed: movie.source = ""

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        RowLayout {
            Label { textFormat: Text.PlainText; text: App.shownText(pane.fileName); font.bold: true; Layout.fillWidth: true }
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
        Loader {
            id: movie
            visible: pane.isVideo && item !== null && !pane.playbackFailed
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? item.implicitHeight : 0
        }
        Label {
            objectName: "playbackUnavailable"
            visible: pane.isVideo && pane.playbackFailed
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("This movie cannot be played (%1); the frames below show it.")
                      .arg(movie.item ? movie.item.problem : "")
        }
        ThumbStrip {
            visible: pane.isVideo
            Layout.alignment: Qt.AlignHCenter
            cellHeight: Math.max(40, Math.floor((column.width - 10) / 6 * 9 / 16 / (movie.visible ? 2 : 1)))
            preview: pane.isVideo && App.importSheets ? App.importSheets.videoPreview(pane.folderName, pane.fileName) : null
        }
    }
}
