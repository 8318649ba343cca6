// One render tab: progress while the clips are analysed, the composed preview until the render is done, then the
// rendered movie with play/pause and position, or a line when the movie will not come (with its render's
// failure); below, the failure that kept a movie made before, the colour state, the music (or that the movie was
// made without it) and the button bar.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Velmora.Shell

ColumnLayout {
    id: pane
    property var viewer: null
    property var review: null
    property bool shown: false
    readonly property var player: viewer ? viewer.player : null
    // A VideoOutput is drawn only through a graphics API: a window drawn in software gets painted frames.
    readonly property bool paintsFrames: GraphicsInfo.api === GraphicsInfo.Software
    spacing: 0

    function clock(ms) {
        const s = Math.max(0, Math.floor(ms / 1000))
        return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0")
    }
    function attach() {
        if (pane.player)
            pane.player.setVideoSink(pane.paintsFrames ? painted.videoSink : video.videoSink)
    }
    onPlayerChanged: attach()
    // The players are made when the tab is shown and kept only while it is.
    onShownChanged: {
        if (!viewer)
            return
        if (shown) {
            App.reviewColumn.setActiveViewer(viewer)
            viewer.updatePlayers()
        } else {
            if (player) player.pause()
            viewer.saveVolumeSettings()
            App.reviewColumn.clearActiveViewer(viewer)
        }
    }
    Component.onCompleted: if (shown && viewer) { App.reviewColumn.setActiveViewer(viewer); viewer.updatePlayers() }
    Component.onDestruction: if (viewer) App.reviewColumn.clearActiveViewer(viewer)

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        ColumnLayout {
            anchors.centerIn: parent
            visible: pane.viewer !== null && pane.viewer.stateName === "analysing"
            BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
            Label { objectName: "analysingLabel"; text: qsTr("Analysing") + "..." }
        }
        // The window's own text colour: the pane behind is light.
        Label {
            objectName: "unavailableLabel"
            anchors.centerIn: parent
            width: parent.width - 40
            z: 1
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            visible: pane.viewer !== null && pane.viewer.stateName === "unavailable"
            text: pane.viewer !== null && pane.viewer.failure !== ""
                  ? qsTr("This movie could not be made") + "\n\n" + pane.viewer.failure
                  : qsTr("This movie could not be made (see the jump's problems)")
        }

        Rectangle {
            id: screen
            objectName: "reviewPlayerArea"
            anchors.fill: parent
            anchors.margins: 6
            color: "black"
            visible: pane.player !== null
            VideoOutput {
                id: video
                visible: !pane.paintsFrames
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectFit
            }
            VideoFrameView {
                id: painted
                objectName: "reviewFrames"
                visible: pane.paintsFrames
                anchors.fill: parent
            }
            MouseArea {
                anchors.fill: parent
                onClicked: pane.viewer.playPause()
            }
        }
        ReviewKeyPoints {
            anchors.centerIn: screen
            width: implicitWidth
            height: implicitHeight
            // A small window or a long problem list shrinks the overview into the player's area instead of
            // letting it cover the customer row and the tabs.
            scale: Math.min(1, screen.width / Math.max(1, implicitWidth), screen.height / Math.max(1, implicitHeight))
            model: App.reviewColumn.keyPoints
            visible: pane.viewer !== null && pane.viewer.hasKeyPoints && model !== null && opacity > 0
            opacity: pane.viewer !== null && pane.viewer.showKeyPointOverview ? 1 : 0
            Behavior on opacity { NumberAnimation { easing.type: Easing.InOutQuad; duration: 250 } }
        }
        Label {
            objectName: "unableToCreatePlayer"
            anchors.centerIn: parent
            visible: pane.viewer !== null && pane.viewer.stateName === "rendered" && pane.player === null
                     && !pane.viewer.checkingFile
            text: qsTr("Unable to create player")
            leftPadding: 24
            SymbolIcon { symbol: "exclamationmark.triangle"; size: 18; anchors.verticalCenter: parent.verticalCenter }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        visible: pane.player !== null
        ToolButton {
            objectName: "reviewPlayPause"
            display: AbstractButton.IconOnly
            text: pane.player && pane.player.playing ? qsTr("Pause") : qsTr("Play")
            icon.source: App.icon(pane.player && pane.player.playing ? "pause.fill" : "play.fill")
            onClicked: pane.viewer.playPause()
        }
        Slider {
            objectName: "reviewPosition"
            Layout.fillWidth: true
            from: 0
            to: pane.player ? Math.max(1, pane.player.duration) : 1
            value: pane.player ? pane.player.position : 0
            onMoved: pane.viewer.seekPlayer(value)
        }
        Label { text: pane.player ? pane.clock(pane.player.position) + " / " + pane.clock(pane.player.duration) : "" }
    }
    // A movie kept after its remake failed: why it is the one shown.
    Label {
        objectName: "keptMovieFailure"
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        visible: pane.viewer !== null && pane.viewer.stateName === "rendered" && pane.viewer.failure !== ""
        wrapMode: Text.Wrap
        font.pointSize: 9
        textFormat: Text.PlainText
        text: pane.viewer ? pane.viewer.failure : ""
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Label {
            objectName: "colourView"
            font.pointSize: 9
            text: !pane.viewer || pane.viewer.stateName === "analysing" || pane.viewer.stateName === "unavailable" ? ""
                : pane.viewer.stateName === "previewing" ? qsTr("Original Colours") : qsTr("Colour Adjusted")
        }
        Label {
            objectName: "musicTrack"
            Layout.maximumWidth: 200
            elide: Text.ElideRight
            visible: pane.viewer !== null && pane.viewer.musicTitle !== "" && !pane.viewer.withoutMusic
            font.pointSize: 9
            text: "♪ " + (pane.viewer ? pane.viewer.musicTitle : "")
            textFormat: Text.PlainText
        }
        Label {
            objectName: "withoutMusic"
            visible: pane.viewer !== null && pane.viewer.withoutMusic
            font.pointSize: 9
            text: qsTr("Made without music: the clips' own sound plays")
        }
        ReviewButtonBar {
            Layout.fillWidth: true
            review: pane.review
            // The debug button opens the thumbnail previews.
            debug: App.reviewColumn.thumbnailPreviews !== null
            onDebugToggled: App.reviewColumn.thumbnailPreviews !== null ? App.reviewColumn.closeThumbnailPreviews()
                                                                        : App.reviewColumn.openThumbnailPreviews()
        }
    }
}
