// The trimmer strip of the clip editor: the thumbnails across the whole clip, the playhead (drag anywhere on
// the row to scrub), the play button and its time at the left end, the target and kept lengths with "Reset"
// at the right end, the yellow trim frame with its two handles, and a box per censor range with edge, move
// and remove handles. Editing is dimmed and inert while locked; the playhead and play button still work.
import QtQuick
import QtQuick.Controls
import Velmora.Shell

Item {
    id: strip
    property ClipEditorVM clipEditor
    readonly property TrimmerVM trimmer: clipEditor ? clipEditor.trimmer : null
    readonly property PlayerVM playerVM: trimmer ? trimmer.playerVM : null
    readonly property bool locked: clipEditor ? clipEditor.locked : false
    // A QR card clip is kept whole and never censored: no trim frame, no censor ranges.
    readonly property bool trimmable: clipEditor !== null && clipEditor.trimFrameShown
    readonly property color accentYellow: Qt.rgba(1.0, 212 / 255, 0.0, 1.0)
    readonly property int margin: 80
    readonly property int pickerBand: 140
    readonly property color accentBlue: Qt.rgba(0.0, 43 / 255, 1.0, 1.0)
    readonly property real angle: clipEditor ? [0, 180, 90, -90][clipEditor.orientation] : 0
    implicitHeight: pickerBand + 80

    // The row's width reaches the model, which makes the thumbnails for it.
    Binding {
        target: strip.trimmer
        when: strip.trimmer !== null
        property: "width"
        value: row.width
    }

    Item {
        id: row
        objectName: "trimmerRow"
        anchors.fill: parent
        anchors.leftMargin: strip.margin
        anchors.rightMargin: strip.margin
        anchors.topMargin: strip.pickerBand + 8
        anchors.bottomMargin: 8

        EditThumbStrip {
            anchors.fill: parent
            trimmer: strip.trimmer
        }

        // The playhead: a red line in a translucent bar at the player's time; the whole row takes the drag.
        Item {
            id: playhead
            objectName: "positionIndicator"
            anchors.fill: parent
            visible: strip.playerVM !== null && strip.trimmer.width > 0
            Rectangle {
                objectName: "playheadBar"
                width: 10
                height: parent.height
                x: (strip.trimmer ? strip.trimmer.playheadOffset : 0) - 5
                radius: 2
                color: Qt.rgba(1, 1, 1, 0.4)
                Behavior on x { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
                Rectangle { width: 2; height: parent.height; anchors.horizontalCenter: parent.horizontalCenter; color: "red" }
            }
            MouseArea {
                objectName: "playheadArea"
                anchors.fill: parent
                preventStealing: true
                onPressed: mouse => strip.trimmer.scrub(mouse.x)
                onPositionChanged: mouse => { if (pressed) strip.trimmer.scrub(mouse.x) }
                onReleased: strip.trimmer.endScrub()
                onCanceled: strip.trimmer.endScrub()
            }
        }

        Rectangle {
            id: frame
            objectName: "trimFrame"
            visible: strip.trimmable
            x: strip.trimmer ? strip.trimmer.leftTrimOffset : 0
            width: Math.max(0, row.width - x - (strip.trimmer ? strip.trimmer.rightTrimOffset : 0))
            height: row.height
            color: "transparent"
            border.color: strip.accentYellow
            border.width: 4
            radius: 4
            opacity: strip.locked ? 0.7 : 1

            Rectangle {
                objectName: "leftTrimHandle"
                width: 14
                height: parent.height
                x: -width / 2
                color: strip.accentYellow
                radius: 3
                EditorDragHandle {
                    anchors.fill: parent
                    enabled: !strip.locked
                    onStepped: dx => strip.trimmer.adjustLeft(dx)
                }
            }
            Rectangle {
                objectName: "rightTrimHandle"
                width: 14
                height: parent.height
                x: parent.width - width / 2
                color: strip.accentYellow
                radius: 3
                EditorDragHandle {
                    anchors.fill: parent
                    enabled: !strip.locked
                    onStepped: dx => strip.trimmer.adjustRight(dx)
                }
            }
        }

        Repeater {
            model: strip.clipEditor && strip.trimmable ? strip.clipEditor.censorRanges : []
            delegate: Rectangle {
                id: censorBox
                objectName: "censorRange" + index
                required property int index
                required property var modelData
                x: modelData.leading
                width: Math.max(0, row.width - modelData.leading - modelData.trailing)
                height: row.height
                color: Qt.rgba(0, 0, 0, 0.5)
                border.color: "red"
                border.width: 3
                opacity: strip.locked ? 0.7 : 1
                enabled: !strip.locked

                Rectangle {
                    width: 20; height: 20; x: -10; anchors.verticalCenter: parent.verticalCenter
                    color: "red"; radius: 4
                    EditorDragHandle {
                        anchors.fill: parent
                        onStepped: dx => strip.clipEditor.adjustCensorStart(censorBox.index, dx)
                    }
                }
                Rectangle {
                    width: 20; height: 20; x: parent.width - 10; anchors.verticalCenter: parent.verticalCenter
                    color: "red"; radius: 4
                    EditorDragHandle {
                        anchors.fill: parent
                        onStepped: dx => strip.clipEditor.adjustCensorEnd(censorBox.index, dx)
                    }
                }
                SymbolIcon {
                    size: 20; x: 4; y: 4
                    symbol: "arrow.left.and.right"
                    EditorDragHandle {
                        anchors.fill: parent
                        cursorShape: Qt.OpenHandCursor
                        onStepped: dx => strip.clipEditor.moveCensor(censorBox.index, dx)
                    }
                }
                ToolButton {
                    objectName: "removeCensorRange" + censorBox.index
                    width: 20; height: 20; x: parent.width - 24; y: 4
                    display: AbstractButton.IconOnly
                    icon.source: App.icon("xmark.circle.fill")
                    text: qsTr("Remove")
                    onClicked: strip.clipEditor.removeCensorRange(censorBox.index)
                }
            }
        }
    }

    // The player's time over the round play button, in the left margin; the space bar presses it.
    Column {
        objectName: "playPauseButton"
        visible: strip.playerVM !== null
        width: 70
        height: 70
        x: (strip.margin - width) / 2
        anchors.verticalCenter: row.verticalCenter
        Label {
            objectName: "playerTime"
            anchors.horizontalCenter: parent.horizontalCenter
            text: strip.playerVM ? strip.playerVM.currentTime.toFixed(1) : ""
            font.pointSize: 8
            opacity: 0.7
            height: 15
        }
        CircleButtonStyle {
            id: playButton
            objectName: "playButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 55
            height: 55
            color: strip.accentYellow
            readonly property bool playing: strip.playerVM !== null && strip.playerVM.playing
            symbol: playing ? "pause" : "play"
            symbolOffset: playing ? 0 : 3
            opacity: strip.playerVM !== null && strip.playerVM.unableToPlay ? 0 : 1
            onClicked: strip.playerVM.togglePlayPause()
        }
    }
    Shortcut {
        objectName: "playPauseShortcut"
        sequence: "Space"
        enabled: strip.visible && strip.playerVM !== null
        onActivated: strip.playerVM.togglePlayPause()
    }

    // The clip type's target, the kept length against the whole, and the clip's reset, in the right margin.
    Column {
        objectName: "clipSelectionInfo"
        visible: strip.clipEditor !== null
        width: 60
        height: 70
        x: strip.width - strip.margin + (strip.margin - width) / 2
        anchors.verticalCenter: row.verticalCenter
        enabled: !strip.locked
        spacing: 2
        Label {
            objectName: "targetLength"
            visible: text !== ""
            width: parent.width
            horizontalAlignment: Text.AlignRight
            text: strip.clipEditor ? strip.clipEditor.targetText : ""
            font.pointSize: 8
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: 4
            opacity: 0.7
        }
        Label {
            objectName: "keptLength"
            width: parent.width
            horizontalAlignment: Text.AlignRight
            text: strip.clipEditor ? strip.clipEditor.lengthText : ""
            font.pointSize: 8
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: 4
            opacity: 0.7
        }
        AbstractButton {
            id: resetClip
            objectName: "resetClipButton"
            anchors.right: parent.right
            padding: 3
            ToolTip.visible: hovered && visible
            ToolTip.text: qsTr("Reset this clip")
            onClicked: strip.clipEditor.startResetClip()
            background: Rectangle { radius: 5; color: resetClip.down ? Qt.darker(palette.button, 1.2) : palette.button }
            contentItem: Row {
                spacing: 2
                SymbolIcon { symbol: "brain"; size: 14; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    Label { text: qsTr("Reset"); font.pointSize: 7 }
                    Label { text: qsTr("Clip"); font.pointSize: 7 }
                }
            }
        }
    }

    // One picker per interest point above the row: its label, its frames and a blue line down to its time.
    Repeater {
        model: strip.trimmer ? strip.trimmer.pickers : []
        delegate: Item {
            id: pickerItem
            required property var modelData
            required property int index
            objectName: "interestPicker" + index
            readonly property InterestPickerVM picker: modelData
            width: 200
            height: strip.pickerBand + row.height + 8
            // The strip's pickers may go before their views do (another clip, a turned one).
            x: row.x + (picker ? picker.position : 0) - width / 2
            enabled: !strip.locked
            opacity: strip.locked ? 0.7 : 1
            Rectangle {
                width: 2
                x: parent.width / 2 - 1
                y: 125
                height: parent.height - 125
                color: strip.accentBlue
            }
            Label {
                id: pickerLabel
                anchors.horizontalCenter: parent.horizontalCenter
                text: pickerItem.picker ? pickerItem.picker.label : ""
                padding: 4
                background: Rectangle {
                    radius: 10
                    color: pickerItem.picker && pickerItem.picker.unableToPosition ? "red" : palette.window
                    border.color: "#2b6bff"
                    border.width: 2
                }
                // Placed by the analysis, not moved by hand yet.
                SymbolIcon {
                    objectName: "automaticMark" + pickerItem.index
                    visible: pickerItem.picker !== null && pickerItem.picker.automatic
                    symbol: "brain"
                    size: 16
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.topMargin: -4
                    anchors.rightMargin: -16
                }
            }
            PickerFrameView {
                id: pickerFrame
                width: 100
                height: 100
                anchors.top: pickerLabel.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                picker: pickerItem.picker
                angle: strip.angle
                EditorDragHandle {
                    anchors.fill: parent
                    cursorShape: Qt.OpenHandCursor
                    onStepped: dx => pickerItem.picker.move(dx)
                }
            }
            PickerFrameView {
                visible: pickerItem.picker !== null && pickerItem.picker.hasLaterFrame
                width: 80
                height: 80
                anchors.left: pickerFrame.right
                anchors.verticalCenter: pickerFrame.verticalCenter
                picker: pickerItem.picker
                later: true
                angle: strip.angle
            }
        }
    }
}
