// The Clip Analysis window: for one clip, the chosen model's winning label per frame against its confidence
// (the 0.6 threshold in red), the frame figures, the scenes model's label counts and the five type decisions
// with their checks.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Window {
    id: root
    objectName: "clipAnalysisWindow"
    required property ClipAnalysisDebugVM vm
    title: "Clip Analysis"
    width: 1000
    height: 900
    color: palette.window

    Component.onCompleted: vm.start()

    readonly property var labelColours: ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
                                         "#7f7f7f", "#bcbd22", "#17becf"]
    // One colour per label, in the order of the scene counts (other models' labels after them).
    function colourOf(label) {
        const rows = root.vm.labelRows
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].label === label)
                return labelColours[i % labelColours.length]
        return label === "after" ? labelColours[1] : labelColours[0]
    }

    ColumnLayout {
        anchors.centerIn: parent
        visible: root.vm.isLoading
        BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: root.vm.isLoading }
        Label { text: "Loading analysis…" }
    }

    ColumnLayout {
        objectName: "clipAnalysisFailed"
        anchors.centerIn: parent
        width: parent.width - 80
        visible: !root.vm.isLoading && root.vm.errorMessage !== ""
        SymbolIcon { Layout.alignment: Qt.AlignHCenter; symbol: "exclamationmark.triangle"; size: 32 }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            // It names the clip's file.
            text: root.vm.errorMessage
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: 15
            wrapMode: Text.Wrap
        }
    }

    ScrollView {
        anchors.fill: parent
        anchors.margins: 12
        visible: !root.vm.isLoading && root.vm.errorMessage === ""
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 10

            TextEdit { textFormat: TextEdit.PlainText; text: root.vm.clipName; readOnly: true; selectByMouse: true; font.pixelSize: 20; color: palette.text }
            Label { text: root.vm.clipSummary; opacity: 0.6 }
            ToolSeparator { orientation: Qt.Horizontal; Layout.fillWidth: true }

            RowLayout {
                Label { text: "Classification over time"; font.bold: true; font.pixelSize: 15 }
                Item { Layout.fillWidth: true }
                Label { visible: root.vm.modelNames.length >= 2; text: "Model" }
                ComboBox {
                    objectName: "modelPicker"
                    visible: root.vm.modelNames.length >= 2
                    Layout.maximumWidth: 240
                    model: root.vm.modelNames
                    currentIndex: root.vm.selectedModelIndex
                    onActivated: (index) => root.vm.selectedModelIndex = index
                }
            }
            Canvas {
                id: timelineChart
                objectName: "timelineChart"
                Layout.fillWidth: true
                Layout.preferredHeight: 300
                property var points: root.vm.timelinePoints
                onPointsChanged: requestPaint()
                onWidthChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const left = 44, top = 8, w = width - left - 8, h = height - 36
                    const xMax = Math.max(1, root.vm.durationSeconds)
                    const px = x => left + w * x / xMax
                    const py = y => top + h * (1 - y)
                    ctx.strokeStyle = "gray"
                    ctx.strokeRect(left, top, w, h)
                    ctx.fillStyle = "gray"
                    ctx.font = "10px sans-serif"
                    for (let y = 0; y <= 1.001; y += 0.2)
                        ctx.fillText(y.toFixed(1), 16, py(y) + 3)
                    ctx.fillText("Seconds", left + w / 2 - 20, height - 4)
                    for (const p of points) {
                        ctx.globalAlpha = p.confident ? 1.0 : 0.25
                        ctx.fillStyle = root.colourOf(p.label)
                        const r = p.confident ? 3 : 1.8
                        ctx.beginPath()
                        ctx.arc(px(p.x), py(p.y), r, 0, 2 * Math.PI)
                        ctx.fill()
                    }
                    ctx.globalAlpha = 1
                    ctx.strokeStyle = "red"
                    ctx.setLineDash([4, 4])
                    ctx.beginPath()
                    ctx.moveTo(left, py(0.6))
                    ctx.lineTo(left + w, py(0.6))
                    ctx.stroke()
                    ctx.setLineDash([])
                    ctx.fillStyle = "red"
                    ctx.fillText("counted above 0.60", left + 4, py(0.6) - 4)
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 12
                Repeater {
                    model: root.vm.labelRows
                    delegate: Row {
                        required property var modelData
                        spacing: 4
                        Rectangle { width: 10; height: 10; radius: 5; color: root.colourOf(modelData.label); anchors.verticalCenter: parent.verticalCenter }
                        Label { text: modelData.label; font.pixelSize: 11 }
                    }
                }
            }
            Label {
                text: "Each point is one frame's winning label and how sure the model was. Only the winner is stored, so there is no runner-up to show."
                font.pixelSize: 11
                opacity: 0.6
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            ToolSeparator { orientation: Qt.Horizontal; Layout.fillWidth: true }

            Label { text: "Frames"; font.bold: true; font.pixelSize: 15 }
            RowLayout {
                spacing: 24
                FrameFigure { title: "Analysed"; value: String(root.vm.totalFrames) }
                FrameFigure { title: "Counted"; value: String(root.vm.confidentFrames) }
                FrameFigure { title: "Discarded"; value: String(root.vm.totalFrames - root.vm.confidentFrames) }
                FrameFigure { title: "Discarded share"; value: root.vm.discardedShareText }
            }
            RowLayout {
                visible: root.vm.showsDiscardWarning
                Layout.fillWidth: true
                SymbolIcon { symbol: "exclamationmark.triangle.fill" }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: "orange"
                    text: "More than half of this clip's frames scored at or below 0.60 and were dropped before any couldBe test ran. Both the frame count and the share are computed from the counted frames only, so a clip the model recognises but isn't sure about scores nothing."
                }
            }
            ToolSeparator { orientation: Qt.Horizontal; Layout.fillWidth: true }

            Label { text: "Scene counts"; font.bold: true; font.pixelSize: 15 }
            Label {
                text: "\"Counted\" is what every couldBe test sees. \"Discarded\" is what the confidence threshold removed."
                font.pixelSize: 11
                opacity: 0.6
            }
            RowLayout {
                objectName: "sceneCounts"
                spacing: 24
                Label { text: "Label"; font.bold: true; Layout.preferredWidth: 140 }
                Label { text: "Counted"; font.bold: true; Layout.preferredWidth: 70 }
                Label { text: "Discarded"; font.bold: true; Layout.preferredWidth: 70 }
                Label { text: "Total"; font.bold: true }
            }
            // One row per label, in the header's columns. The rows change with the analysis: they live in a
            // plain Column, not in the page's layout, which must not lose items while it arranges them.
            Column {
                objectName: "sceneRows"
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: root.vm.labelRows
                    delegate: RowLayout {
                        required property var modelData
                        spacing: 24
                        Label { text: modelData.label; Layout.preferredWidth: 140 }
                        Label { text: String(modelData.counted); font.family: "monospace"; Layout.preferredWidth: 70 }
                        Label {
                            text: String(modelData.discarded)
                            font.family: "monospace"
                            color: modelData.moreDiscarded ? "orange" : palette.text
                            opacity: modelData.moreDiscarded ? 1 : 0.6
                            Layout.preferredWidth: 70
                        }
                        Label { text: String(modelData.total); font.family: "monospace"; opacity: 0.6 }
                    }
                }
            }
            ToolSeparator { orientation: Qt.Horizontal; Layout.fillWidth: true }

            Label { text: "Type decisions"; font.bold: true; font.pixelSize: 15 }
            Label {
                text: "The verdict comes from the real couldBe call. A test passes on duration AND (frame count OR share)."
                font.pixelSize: 11
                opacity: 0.6
            }
            Column {
                objectName: "verdictCards"
                Layout.fillWidth: true
                spacing: 10
                Repeater {
                    model: root.vm.verdictCards
                    delegate: Rectangle {
                        required property var modelData
                        width: parent ? parent.width : 0
                        implicitHeight: card.implicitHeight + 16
                        radius: 6
                        color: Qt.rgba(0.5, 0.5, 0.5, 0.12)
                        ColumnLayout {
                            id: card
                            x: 8
                            y: 8
                            width: parent.width - 16
                            spacing: 2
                            RowLayout {
                                SymbolIcon { symbol: modelData.verdict ? "checkmark.circle.fill" : "xmark.circle.fill" }
                                Label { text: modelData.title; font.bold: true }
                                SymbolIcon { visible: modelData.drift; symbol: "exclamationmark.triangle.fill"; size: 14 }
                                Label {
                                    visible: modelData.drift
                                    text: "breakdown disagrees with production — rules in ClipAnalysisDebugVM are stale"
                                    color: "red"
                                    font.pixelSize: 11
                                }
                            }
                            Column {
                                Layout.fillWidth: true
                                spacing: 2
                                Repeater {
                                    model: modelData.checks
                                    delegate: RowLayout {
                                        required property var modelData
                                        Label { text: modelData.passed ? "✓" : "✗"; color: modelData.passed ? "green" : "red"; font.pixelSize: 11 }
                                        Label { text: modelData.title; Layout.preferredWidth: 190 }
                                        Label { text: modelData.detail; opacity: 0.6; font.family: "monospace" }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    component FrameFigure: ColumnLayout {
        property string title
        property string value
        spacing: 0
        Label { text: parent.title; font.pixelSize: 11; opacity: 0.6 }
        Label { text: parent.value; font.pixelSize: 18; font.family: "monospace" }
    }
}
