// The clip on display: its player (which follows the editor's pause and seek requests; "File is Missing!" over
// it when the clip's file has gone), the damage notice, the trimmer strip, the clip's properties and the bottom
// row (Censor, Close, Review / Generate & Review).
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
        function onPauseRequested() {
            view.priming = false
            view.pendingPosition = -1
            player.pause()
        }
        function onPlayRequested() {
            // Asked while still starting silently: the player plays on, heard and told.
            view.priming = false
            view.pendingPosition = -1
            player.play()
            view.reportPlayer()
        }
        function onSeekRequested(seconds) {
            // Before the first frame the player would not take it: kept for that frame.
            if (view.priming)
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
        const playing = player.playbackState === MediaPlayer.PlayingState && !priming
        bridge.reportPlayback(ready, failed, playing ? player.playbackRate : 0)
        bridge.reportItemDuration(player.duration / 1000)
        bridge.reportPosition(player.position / 1000)
    }
    onBridgeChanged: { reportPlayer(); showPlayheadFrame() }
    // A clip just loaded shows the frame at the playhead at once: the player paints nothing until it plays or
    // seeks, and the editor's first seek comes before the player has the clip's file.
    function showPlayheadFrame() {
        // Paused too: a new file may come to a player still paused on the last clip.
        if (!bridge || player.mediaStatus !== MediaPlayer.LoadedMedia || player.playbackState === MediaPlayer.PlayingState)
            return
        // Started silently and paused again on its first frame: a player paused from stopped fails on a
        // machine without a sound server, and takes a position only once it has a frame.
        priming = true
        player.play()
    }
    property bool priming: false
    // A seek asked for while priming, in ms; else the frame is the playhead of the editor on screen then
    // (the file and the editor's player may change in either order).
    property int pendingPosition: -1
    Connections {
        target: view.paintsFrames ? paintedVideo.videoSink : video.videoSink
        function onVideoFrameChanged() {
            // Not from within the signal: GStreamer's sink waits on this thread until the frame is taken, and
            // the seek waits on the sink, so both would stall until the sink gives up ("Internal data stream
            // error") and the player stays dead.
            if (view.priming)
                Qt.callLater(view.endPriming)
        }
    }
    function endPriming() {
        if (!priming)
            return
        const position = pendingPosition >= 0 ? pendingPosition
                                              : Math.round((bridge ? bridge.requestedSeconds() : 0) * 1000)
        player.pause()
        player.setPosition(position)
        priming = false
        pendingPosition = -1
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
        source: view.clipEditor && view.clipEditor.player ? view.clipEditor.fileUrl : ""
        onPositionChanged: if (view.bridge) view.bridge.reportPosition(player.position / 1000)
        onPlaybackStateChanged: {
            if (player.playbackState === MediaPlayer.StoppedState) {
                view.priming = false
                view.pendingPosition = -1
            }
            view.reportPlayer()
        }
        onMediaStatusChanged: { view.reportPlayer(); view.showPlayheadFrame() }
        onSourceChanged: paintedVideo.clear()
        onErrorOccurred: view.reportPlayer()
        onDurationChanged: view.reportPlayer()
        videoOutput: view.paintsFrames ? paintedVideo.videoSink : video
        audioOutput: AudioOutput {
            volume: view.clipEditor ? view.clipEditor.playerVolume : 1
            muted: view.priming || (view.clipEditor ? view.clipEditor.playerMuted : false)
        }
    }

    // An approved jump: what the lock means, and the way out of it.
    RowLayout {
        objectName: "lockRow"
        visible: view.locked
        Layout.fillWidth: true
        SymbolIcon { symbol: "lock"; size: 18 }
        Label {
            objectName: "lockedText"
            text: qsTr("Jump is Approved and Locked, so you can't make changes")
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        Button {
            objectName: "unlockJump"
            text: qsTr("Unlock")
            icon.source: App.icon("lock.open")
            icon.color: "transparent"
            onClicked: unlockAlert.open()
        }
    }

    Label {
        objectName: "clipEditorTitle"
        text: view.clipEditor ? view.clipEditor.fileName : ""
        textFormat: Text.PlainText
        font.bold: true
        Layout.fillWidth: true
        elide: Text.ElideMiddle
    }

    // The jump's problems, and the clip's customer sound and orientation at their foot.
    RowLayout {
        objectName: "problemRow"
        Layout.fillWidth: true
        ProblemListBox {
            id: problemsBox
            objectName: "problemList"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignBottom
            problems: view.editor ? view.editor.problems : []
            onActionClicked: (index) => view.editor.runProblemAction(index)
        }
        Item {
            visible: !problemsBox.visible
            Layout.fillWidth: true
        }
        // The customer's sound is not locked with the edit.
        ListenToCustomerView {
            objectName: "customerSound"
            Layout.alignment: Qt.AlignBottom
            visible: view.clipEditor !== null && view.clipEditor.customerSoundShown
            soundState: view.clipEditor ? view.clipEditor.customerSound : "auto"
            onClicked: view.clipEditor.cycleCustomerSound()
        }
        OrientationView {
            objectName: "orientationPicker"
            Layout.alignment: Qt.AlignBottom
            Layout.preferredWidth: 120
            Layout.maximumWidth: 120
            clipEditor: view.clipEditor
            enabled: !view.locked
        }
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

    ClipTypePicker {
        objectName: "clipTypePicker"
        Layout.fillWidth: true
        clipEditor: view.clipEditor
        locked: view.locked
    }

    Rectangle {
        id: playerArea
        color: "black"
        // A turned clip stays inside its area.
        clip: true
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 100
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
        // A clip whose file has gone plays nothing: the player says why, as the clip's row does.
        Label {
            objectName: "playerFileMissing"
            anchors.centerIn: parent
            visible: view.clipEditor !== null && view.clipEditor.missing
            text: qsTr("File is Missing!")
            font.bold: true
            font.pixelSize: 20
            color: "red"
        }
    }

    Connections {
        target: view.editor
        function onBookingSheetRequested() { App.mainWindowVM.showBookingsSheet = true }
        function onLinkRequested(url) { Qt.openUrlExternally(url) }
    }

    EditorTrimmer {
        id: trimmerStrip
        objectName: "editorTrimmer"
        Layout.fillWidth: true
        visible: view.clipEditor !== null && view.clipEditor.trimmer !== null
        clipEditor: view.clipEditor
    }
    // Without a strip (a file that cannot be opened, or before it arrives) its room stays, the height of a
    // strip without interest points.
    Item {
        objectName: "trimmerBand"
        Layout.fillWidth: true
        implicitHeight: 76
        visible: !trimmerStrip.visible
    }

    Rectangle {
        objectName: "editorDivider"
        Layout.fillWidth: true
        implicitHeight: 1
        color: palette.mid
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
            Button { objectName: "confirmUnlock"; text: qsTr("Unlock"); DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole }
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            onClicked: button => {
                if (button.DialogButtonBox.buttonRole === DialogButtonBox.DestructiveRole)
                    view.editor.unlock()
                unlockAlert.close()
            }
        }
    }
}
