// The Accelerometer Levels window: the smoothed acceleration of one clip (blue), the exit and opening zones
// (green, purple), the thresholds, the moments the rules found (solid) and the model's (dashed), the
// playhead; two caption rows say what each found.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Window {
    id: root
    objectName: "accelerometerLevelsWindow"
    required property AccelerometerLevelsVM vm
    title: "Accelerometer Levels"
    width: 1000
    height: 420
    color: palette.window

    readonly property color exitColour: "green"
    readonly property color openingColour: "purple"
    function colour(name, alpha) {
        const c = name === "exit" ? exitColour : openingColour
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }

    Component.onCompleted: vm.start()

    ColumnLayout {
        anchors.centerIn: parent
        visible: root.vm.isLoading
        BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: root.vm.isLoading }
        Label { text: "Extracting telemetry…" }
    }

    ColumnLayout {
        objectName: "noAccelerometerData"
        anchors.centerIn: parent
        spacing: 8
        visible: !root.vm.isLoading && !root.vm.hasData
        Label { Layout.alignment: Qt.AlignHCenter; text: "No accelerometer data"; font.pixelSize: 15; font.bold: true }
        // The camera's model is what the clip's own telemetry says: shown as it is.
        Label { Layout.alignment: Qt.AlignHCenter; text: root.vm.cameraDescription; textFormat: Text.PlainText; font.pixelSize: 11; opacity: 0.6 }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        visible: !root.vm.isLoading && root.vm.hasData

        LevelChart {
            objectName: "accelerometerChart"
            Layout.fillWidth: true
            Layout.fillHeight: true
            xLabel: "Time (s)"
            yLabel: "Smoothed magnitude (m/s²)"
            yMin: 0
            yMax: root.vm.yTop
            xMax: root.vm.durationSeconds
            line: root.vm.smoothedPoints
            lineColor: "blue"
            bands: root.vm.bands.map(b => ({ x0: b.x0, x1: b.x1, color: root.colour(b.color, 0.12) }))
            rules: [
                { y: 8.5, color: root.exitColour, dash: [4, 3], label: "Exit: < 8.5 for 4s" },
                { y: 14, color: root.openingColour, dash: [4, 3], label: "Opening: > 14 for 3s" }
            ]
            marks: root.vm.marks.map(m => ({ x: m.x, color: root.colour(m.color, 1), dash: m.dashed ? [4, 3] : [],
                                             width: m.width, label: m.label, below: m.below }))
            playhead: root.vm.playheadSeconds
        }
        RowLayout {
            spacing: 16
            Label { text: root.vm.cameraDescription; textFormat: Text.PlainText; font.bold: true; font.pixelSize: 11 }
            Label {
                text: root.vm.exitSummary; font.pixelSize: 11
                color: root.vm.exitSummary.indexOf("not detected") >= 0 ? "red" : root.exitColour
            }
            Label {
                text: root.vm.openingSummary; font.pixelSize: 11
                color: root.vm.openingSummary.indexOf("not detected") >= 0 ? "red" : root.openingColour
            }
        }
        RowLayout {
            spacing: 16
            Label { text: "Model"; font.bold: true; font.pixelSize: 11 }
            Label { text: root.vm.exitModelSummary; font.pixelSize: 11; color: root.exitColour }
            Label { text: root.vm.openingModelSummary; font.pixelSize: 11; color: root.openingColour }
            Label { visible: root.vm.modelProblem !== ""; text: root.vm.modelProblem; font.pixelSize: 11; color: "red" }
        }
    }
}
