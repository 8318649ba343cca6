// The Sound Levels window: peak (green band) and RMS (blue line) of every 50 ms in dBFS, the 0, -3 and -6
// dBFS rules and the playhead. Drawn on a Canvas (no chart module on this platform).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Window {
    id: root
    objectName: "soundLevelsWindow"
    required property SoundLevelsVM vm
    title: "Sound Levels"
    width: 1000
    height: 420
    color: palette.window

    Component.onCompleted: vm.start()

    ColumnLayout {
        anchors.centerIn: parent
        visible: root.vm.isLoading
        BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: root.vm.isLoading }
        Label { text: "Analysing audio…" }
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 8
        visible: !root.vm.isLoading && root.vm.hasLoadError
        Label { Layout.alignment: Qt.AlignHCenter; text: "Could not analyse audio"; font.pixelSize: 18; font.bold: true }
        // It names the movie's file.
        Label { Layout.alignment: Qt.AlignHCenter; text: root.vm.loadError; textFormat: Text.PlainText; font.pixelSize: 11; opacity: 0.6 }
    }

    LevelChart {
        objectName: "soundLevelsChart"
        anchors.fill: parent
        anchors.margins: 16
        visible: !root.vm.isLoading && !root.vm.hasLoadError
        xLabel: "Time (s)"
        yLabel: "Level (dBFS)"
        yMin: -60
        yMax: 3
        xMax: root.vm.durationSeconds
        area: root.vm.peakLevels
        areaColor: Qt.rgba(0, 0.6, 0, 0.35)
        line: root.vm.rmsLevels
        lineColor: "blue"
        rules: [
            { y: 0, color: "red", dash: [4, 3], label: "0 dBFS" },
            { y: -3, color: Qt.rgba(1, 0.55, 0, 0.7), dash: [2, 3], label: "-3 dB" },
            { y: -6, color: Qt.rgba(0.9, 0.8, 0, 0.6), dash: [2, 3], label: "-6 dB" }
        ]
        playhead: root.vm.playheadSeconds
    }
}
