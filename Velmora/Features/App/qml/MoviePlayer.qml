// The preview pane's movie: the picture, play/pause and the position; it plays from the start once made. The
// pane makes one for each movie it shows and drops it when it closes, so no player exists while none is shown.
// `problem` says why the movie cannot be played (no player could be set up, or the file cannot be read).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Velmora.Shell

ColumnLayout {
    id: movie
    property url source
    property string problem
    // A VideoOutput is drawn only through a graphics API: a window drawn in software gets painted frames.
    readonly property bool paintsFrames: screen.GraphicsInfo.api === GraphicsInfo.Software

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
    function fail(reason) {
        if (movie.problem === "")
            movie.problem = reason !== "" ? reason : qsTr("unreadable file")
    }

    MediaPlayer {
        id: player
        objectName: "previewPlayer"
        source: movie.source
        videoOutput: movie.paintsFrames ? paintedVideo.videoSink : video
        audioOutput: AudioOutput {}
        onErrorOccurred: (error, errorString) => movie.fail(errorString)
        onMediaStatusChanged: if (mediaStatus === MediaPlayer.InvalidMedia) movie.fail("")
        Component.onCompleted: {
            if (error !== MediaPlayer.NoError)
                movie.fail(errorString)
            else
                play()
        }
    }

    Rectangle {
        id: screen
        objectName: "previewVideo"
        color: "black"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(Math.round(width * 9 / 16), 460)
        VideoOutput {
            id: video
            visible: !movie.paintsFrames
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectFit
        }
        VideoFrameView {
            id: paintedVideo
            visible: movie.paintsFrames
            anchors.fill: parent
        }
        MouseArea {
            anchors.fill: parent
            onClicked: movie.togglePlayback()
        }
    }
    RowLayout {
        ToolButton {
            objectName: "previewPlayPause"
            display: AbstractButton.IconOnly
            text: player.playbackState === MediaPlayer.PlayingState ? qsTr("Pause") : qsTr("Play")
            icon.source: App.icon(player.playbackState === MediaPlayer.PlayingState ? "pause.fill" : "play.fill")
            onClicked: movie.togglePlayback()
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
        Label { text: movie.clock(player.position) + " / " + movie.clock(player.duration) }
    }
}
