// The preview pane of one imported file (in place of the system's quick look): an image at the pane's size; a
// video plays (play/pause, position) above its six frames. Where the movie cannot be played (no player on this
// machine, a file the player cannot read) the pane says so and the frames stand in for it. Escape or the
// close button closes it, which stops the movie.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Velmora.Shell

Popup {
    id: pane
    objectName: "previewPane"
    property string folderName
    property string fileName
    property bool isVideo
    // The movie the player failed on; playback of another file is tried afresh.
    property string failedSource
    // The media back end could not be set up at all: no movie plays in this run.
    property bool noPlayer: false
    readonly property bool playbackFailed: noPlayer || (failedSource !== "" && failedSource === player.source.toString())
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
        player.stop()
        failedSource = ""
        player.source = video && App.importSheets ? App.importSheets.fileUrl(folder, file) : ""
        if (video && !noPlayer)
            player.play()
        open()
    }
    function togglePlayback() {
        if (player.playbackState === MediaPlayer.PlayingState)
            player.pause()
        else
            player.play()
    }
    function clock(ms) {
        const s = Math.max(0, Math.floor(ms / 1000))
        return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0")
    }
    onClosed: {
        player.stop()
        player.source = ""
    }

    // A VideoOutput is drawn only through a graphics API: a window drawn in software gets painted frames.
    readonly property bool paintsFrames: screen.GraphicsInfo.api === GraphicsInfo.Software

    MediaPlayer {
        id: player
        objectName: "previewPlayer"
        videoOutput: pane.paintsFrames ? paintedVideo.videoSink : video
        audioOutput: AudioOutput {}
        onErrorOccurred: pane.failedSource = player.source.toString()
        onMediaStatusChanged: if (mediaStatus === MediaPlayer.InvalidMedia) pane.failedSource = player.source.toString()
        Component.onCompleted: pane.noPlayer = error !== MediaPlayer.NoError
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
        Rectangle {
            id: screen
            objectName: "previewVideo"
            visible: pane.isVideo && !pane.playbackFailed
            color: "black"
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? Math.min(Math.round(width * 9 / 16), 460) : 0
            VideoOutput {
                id: video
                visible: !pane.paintsFrames
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectFit
            }
            VideoFrameView {
                id: paintedVideo
                visible: pane.paintsFrames
                anchors.fill: parent
            }
            MouseArea {
                anchors.fill: parent
                onClicked: pane.togglePlayback()
            }
        }
        RowLayout {
            visible: screen.visible
            ToolButton {
                objectName: "previewPlayPause"
                display: AbstractButton.IconOnly
                text: player.playbackState === MediaPlayer.PlayingState ? qsTr("Pause") : qsTr("Play")
                icon.source: App.icon(player.playbackState === MediaPlayer.PlayingState ? "pause.fill" : "play.fill")
                onClicked: pane.togglePlayback()
            }
            Slider {
                objectName: "previewPosition"
                Layout.fillWidth: true
                from: 0
                to: Math.max(1, player.duration)
                value: player.position
                enabled: player.seekable
                onMoved: player.setPosition(value)
            }
            Label {
                text: pane.clock(player.position) + " / " + pane.clock(player.duration)
            }
        }
        Label {
            objectName: "playbackUnavailable"
            visible: pane.isVideo && pane.playbackFailed
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: pane.noPlayer ? qsTr("Movies cannot be played on this computer; the frames below show this one.")
                                : qsTr("This movie cannot be played (%1); the frames below show it.")
                                      .arg(player.errorString !== "" ? player.errorString : qsTr("unreadable file"))
        }
        ThumbStrip {
            visible: pane.isVideo
            Layout.alignment: Qt.AlignHCenter
            cellHeight: Math.max(40, Math.floor((column.width - 10) / 6 * 9 / 16 / (screen.visible ? 2 : 1)))
            preview: pane.isVideo && App.importSheets ? App.importSheets.videoPreview(pane.folderName, pane.fileName) : null
        }
    }
}
