// A three-quarter-circle gauge: the scale (red, yellow, green) opens at the bottom, the orange needle turns
// by the model's needle angle (90 plus the value's share of 270 degrees) and the value is written under it.
// Drawn on a Canvas, angles clockwise from the x axis, everything turned by 135 degrees.
import QtQuick
import QtQuick.Controls

Item {
    id: gauge
    property string title
    property int current: 0
    property int maximum: 200
    property string suffix
    property int needleDegrees: 90
    implicitWidth: 120
    implicitHeight: 120

    Canvas {
        id: face
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const size = Math.min(width, height)
            const cx = width / 2, cy = height / 2
            const radius = size / 2 - 14
            const turn = 135 * Math.PI / 180
            ctx.lineWidth = 20
            ctx.lineCap = "butt"
            // The scale in three colours along its 270 degrees.
            const colours = ["red", "yellow", "green"]
            for (let i = 0; i < 90; ++i) {
                const a0 = turn + (i * 3) * Math.PI / 180
                const a1 = turn + ((i + 1) * 3 + 0.5) * Math.PI / 180
                const t = i / 89
                const from = t < 0.5 ? Qt.color(colours[0]) : Qt.color(colours[1])
                const to = t < 0.5 ? Qt.color(colours[1]) : Qt.color(colours[2])
                const u = t < 0.5 ? t * 2 : (t - 0.5) * 2
                ctx.strokeStyle = Qt.rgba(from.r + (to.r - from.r) * u, from.g + (to.g - from.g) * u,
                                          from.b + (to.b - from.b) * u, 1)
                ctx.beginPath()
                ctx.arc(cx, cy, radius, a0, a1, false)
                ctx.stroke()
            }
            // The needle: half of a capsule inset by 30, turned with the scale.
            const needle = turn + (gauge.needleDegrees - 90) * Math.PI / 180
            const length = size / 2 - 30
            ctx.strokeStyle = "orange"
            ctx.lineWidth = 5
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.moveTo(cx, cy)
            ctx.lineTo(cx + length * Math.cos(needle), cy + length * Math.sin(needle))
            ctx.stroke()
            ctx.fillStyle = "orange"
            ctx.beginPath()
            ctx.arc(cx, cy, 5, 0, 2 * Math.PI)
            ctx.fill()
        }
    }
    onNeedleDegreesChanged: face.requestPaint()
    onWidthChanged: face.requestPaint()
    onHeightChanged: face.requestPaint()

    Label {
        objectName: "gaugeReading"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: parent.height / 15
        width: parent.width / 2
        horizontalAlignment: Text.AlignHCenter
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 8
        font.pixelSize: 22
        text: gauge.current + " " + gauge.suffix
    }
}
