// The clip on display: its player (which follows the editor's pause and seek requests), the damage notice,
// the trimmer strip, the clip's properties and the bottom row (Censor, Close, Review / Generate & Review).
// While the jump is approved the editing controls are disabled and an Unlock button offers to unlock it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Velmora.Shell

ColumnLayout {
    id: view
    property ProjectEditorVM editor
    readonly property ClipEditorVM clipEditor: editor ? editor.clipEditor : null
    readonly property bool locked: editor ? editor.locked : false
    readonly property bool paintsFrames: playerArea.GraphicsInfo.api === GraphicsInfo.Software
    readonly property color accentYellow: Qt.rgba(1.0, 212 / 255, 0.0, 1.0)
    spacing: 8

    Connections {
        target: view.clipEditor ? view.clipEditor.player : null
        function onPauseRequested() { player.pause() }
        function onPlayRequested() { player.play() }
        function onSeekRequested(seconds) {
            // Before the first frame the player would not take it: kept for that frame.
            if (view.pendingPosition >= 0)
                view.pendingPosition = Math.round(seconds * 1000)
            else
                player.setPosition(Math.round(seconds * 1000))
        }
    }
    // What the player does reaches the editor's player (a new one, after a turn, hears it all at once).
    readonly property SignalEditPlayer bridge: clipEditor ? clipEditor.player : null
    function reportPlayer() {
        if (!bridge)
            return
        const failed = player.error !== MediaPlayer.NoError || player.mediaStatus === MediaPlayer.InvalidMedia
        const ready = [MediaPlayer.LoadedMedia, MediaPlayer.BufferingMedia, MediaPlayer.BufferedMedia,
                       MediaPlayer.EndOfMedia].indexOf(player.mediaStatus) >= 0
        bridge.reportPlayback(ready, failed, player.playbackState === MediaPlayer.PlayingState ? player.playbackRate : 0)
        bridge.reportItemDuration(player.duration / 1000)
        bridge.reportPosition(player.position / 1000)
    }
    onBridgeChanged: { reportPlayer(); showPlayheadFrame() }
    // A clip just loaded shows the frame at the playhead at once: the player paints nothing until it plays or
    // seeks, and the editor's first seek comes before the player has the clip's file.
    function showPlayheadFrame() {
        if (!bridge || player.mediaStatus !== MediaPlayer.LoadedMedia || player.playbackState !== MediaPlayer.StoppedState)
            return
        // The player takes a position only once paused with its first frame.
        pendingPosition = Math.round(bridge.requestedSeconds() * 1000)
        player.pause()
    }
    property int pendingPosition: -1
    Connections {
        target: view.paintsFrames ? paintedVideo.videoSink : video.videoSink
        function onVideoFrameChanged() {
            if (view.pendingPosition < 0)
                return
            const position = view.pendingPosition
            view.pendingPosition = -1
            player.setPosition(position)
        }
    }
    // While on screen the view names its model in ActiveClipEditor, for the windows that follow the editor.
    readonly property ClipEditorVM shownEditor: visible ? clipEditor : null
    property ClipEditorVM registeredEditor: null
    onShownEditorChanged: {
        if (registeredEditor)
            ActiveClipEditor.disappeared(registeredEditor)
        registeredEditor = shownEditor
        if (shownEditor)
            ActiveClipEditor.appeared(shownEditor)
    }
    Component.onCompleted: if (shownEditor) { registeredEditor = shownEditor; ActiveClipEditor.appeared(shownEditor) }
    Component.onDestruction: {
        if (registeredEditor)
            ActiveClipEditor.disappeared(registeredEditor)
        if (view.clipEditor)
            view.clipEditor.savePlayerSettings()
    }

    MediaPlayer {
        id: player
        objectName: "editPlayer"
        source: view.clipEditor ? view.clipEditor.fileUrl : ""
        onPositionChanged: if (view.bridge) view.bridge.reportPosition(player.position / 1000)
        onPlaybackStateChanged: {
            if (player.playbackState !== MediaPlayer.PausedState)
                view.pendingPosition = -1
            view.reportPlayer()
        }
        onMediaStatusChanged: { view.reportPlayer(); view.showPlayheadFrame() }
        onSourceChanged: paintedVideo.clear()
        onErrorOccurred: view.reportPlayer()
        onDurationChanged: view.reportPlayer()
        videoOutput: view.paintsFrames ? paintedVideo.videoSink : video
        audioOutput: AudioOutput {
            volume: view.clipEditor ? view.clipEditor.playerVolume : 1
            muted: view.clipEditor ? view.clipEditor.playerMuted : false
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Label {
            objectName: "clipEditorTitle"
            text: view.clipEditor ? view.clipEditor.fileName : ""
            textFormat: Text.PlainText
            font.bold: true
            Layout.fillWidth: true
            elide: Text.ElideMiddle
        }
        Button {
            objectName: "unlockJump"
            visible: view.locked
            text: qsTr("Unlock")
            onClicked: unlockAlert.open()
        }
    }

    Rectangle {
        id: playerArea
        color: "black"
        // A turned clip stays inside its area.
        clip: true
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 160
        Item {
            anchors.fill: parent
            rotation: view.clipEditor ? [0, 180, 90, -90][view.clipEditor.orientation] : 0
            VideoOutput {
                id: video
                visible: !view.paintsFrames
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectFit
            }
            VideoFrameView {
                id: paintedVideo
                objectName: "editPlayerFrame"
                visible: view.paintsFrames
                anchors.fill: parent
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: player.playbackState === MediaPlayer.PlayingState ? player.pause() : player.play()
        }
    }

    Connections {
        target: view.editor
        function onBookingSheetRequested() { App.mainWindowVM.showBookingsSheet = true }
        function onLinkRequested(url) { Qt.openUrlExternally(url) }
    }

    ProblemListBox {
        objectName: "problemList"
        Layout.fillWidth: true
        problems: view.editor ? view.editor.problems : []
        onActionClicked: (index) => view.editor.runProblemAction(index)
    }

    ColumnLayout {
        objectName: "corruptionNotice"
        visible: view.clipEditor !== null && view.clipEditor.corruptionTitle !== ""
        spacing: 2
        RowLayout {
            SymbolIcon { symbol: "exclamationmark.triangle.fill"; size: 16 }
            Label { text: view.clipEditor ? view.clipEditor.corruptionTitle : ""; color: "red"; font.bold: true }
        }
        Footnote { text: qsTr("The damaged sections have been censored out of the edits."); color: "red" }
    }

    EditorTrimmer {
        objectName: "editorTrimmer"
        Layout.fillWidth: true
        visible: view.clipEditor !== null && view.clipEditor.trimmer !== null
        clipEditor: view.clipEditor
    }

    RowLayout {
        objectName: "clipProperties"
        Layout.fillWidth: true
        Label { text: qsTr("Type"); opacity: view.locked ? 0.7 : 1 }
        ComboBox {
            objectName: "clipTypePicker"
            // Wide enough for the longest type's name ("Land + Outro", "Analysing...").
            implicitContentWidthPolicy: ComboBox.WidestText
            enabled: !view.locked
            opacity: view.locked ? 0.7 : 1
            model: view.clipEditor ? view.clipEditor.clipTypeNames : []
            currentIndex: view.clipEditor ? view.clipEditor.clipTypeIndex : -1
            ToolTip.visible: hovered && visible
            ToolTip.text: qsTr("Set the type for this Clip")
            onActivated: index => view.clipEditor.setClipTypeIndex(index)
        }
        Label { text: qsTr("Orientation"); opacity: view.locked ? 0.7 : 1 }
        ComboBox {
            objectName: "orientationPicker"
            enabled: !view.locked
            opacity: view.locked ? 0.7 : 1
            model: [qsTr("Up"), qsTr("Down"), qsTr("Left"), qsTr("Right")]
            currentIndex: view.clipEditor ? view.clipEditor.orientation : 0
            ToolTip.visible: hovered && visible
            ToolTip.text: qsTr("Turn this Clip")
            onActivated: index => view.clipEditor.setOrientationValue(index)
        }
        // The customer's sound is not locked with the edit.
        ListenToCustomerView {
            objectName: "customerSound"
            visible: view.clipEditor !== null && view.clipEditor.customerSoundShown
            soundState: view.clipEditor ? view.clipEditor.customerSound : "auto"
            onClicked: view.clipEditor.cycleCustomerSound()
        }
        Item { Layout.fillWidth: true }
    }

    EditViewBottomButtons {
        objectName: "editBottomButtons"
        Layout.fillWidth: true
        editor: view.editor
        clipEditor: view.clipEditor
    }

    Dialog {
        id: unlockAlert
        objectName: "unlockJumpAlert"
        title: qsTr("Unlock This Jump?")
        modal: true
        anchors.centerIn: Overlay.overlay
        Label { text: qsTr("This will un-approve the jump, and stop any current uploads.\nIf the upload has already completed, that will remain live.") }
        footer: DialogButtonBox {
            Button { text: qsTr("Unlock"); DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole }
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            onClicked: button => {
                if (button.DialogButtonBox.buttonRole === DialogButtonBox.DestructiveRole)
                    view.editor.unlock()
                unlockAlert.close()
            }
        }
    }
}
