// A small chart on a Canvas for the diagnostic windows: shaded x ranges, a filled area from the floor, a line,
// dashed horizontal rules with their labels, vertical marks with theirs and a vertical playhead. Points are
// {x, y} in data units.
import QtQuick

Item {
    id: chart
    property string xLabel
    property string yLabel
    property real yMin: 0
    property real yMax: 1
    property real xMax: 1
    property var area: []
    property color areaColor: "green"
    property var line: []
    property color lineColor: "blue"
    property var rules: []
    // {x0, x1, color}: ranges shaded over the full height, under everything else.
    property var bands: []
    // {x, color, dash, width, label, below}: vertical rules over the full height.
    property var marks: []
    property real playhead: 0
    property color playheadColor: "orange"

    readonly property real plotLeft: 52
    readonly property real plotBottom: 28
    readonly property real plotWidth: Math.max(1, width - plotLeft - 8)
    readonly property real plotHeight: Math.max(1, height - plotBottom - 8)

    function px(x) { return plotLeft + plotWidth * (xMax > 0 ? x / xMax : 0) }
    // Where a mark's label starts: right of its mark, or left of it where it would run past the plot's right
    // edge (an opening near the clip's end read "Oper").
    function markLabelX(x, textWidth) {
        const right = px(x) + 3
        return right + textWidth <= plotLeft + plotWidth ? right : Math.max(plotLeft, px(x) - 3 - textWidth)
    }
    function py(y) {
        const v = Math.max(yMin, Math.min(yMax, y))
        return 8 + plotHeight * (yMax - v) / (yMax - yMin)
    }

    onAreaChanged: canvas.requestPaint()
    onLineChanged: canvas.requestPaint()
    onPlayheadChanged: canvas.requestPaint()
    onBandsChanged: canvas.requestPaint()
    onMarksChanged: canvas.requestPaint()
    onWidthChanged: canvas.requestPaint()
    onHeightChanged: canvas.requestPaint()

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = "gray"
            ctx.lineWidth = 1
            ctx.strokeRect(chart.plotLeft, 8, chart.plotWidth, chart.plotHeight)
            ctx.fillStyle = "gray"
            ctx.font = "10px sans-serif"
            for (let y = Math.ceil(chart.yMin / 10) * 10; y <= chart.yMax; y += 10)
                ctx.fillText(String(y), 22, chart.py(y) + 3)
            const step = chart.xMax > 20 ? 5 : 1
            for (let x = 0; x <= chart.xMax; x += step)
                ctx.fillText(String(x), chart.px(x) - 3, 8 + chart.plotHeight + 12)
            ctx.fillText(chart.xLabel, chart.plotLeft + chart.plotWidth / 2 - 20, chart.height - 2)
            ctx.save()
            ctx.translate(12, 8 + chart.plotHeight / 2 + 30)
            ctx.rotate(-Math.PI / 2)
            ctx.fillText(chart.yLabel, 0, 0)
            ctx.restore()
            for (const band of chart.bands) {
                ctx.fillStyle = band.color
                ctx.fillRect(chart.px(band.x0), 8, chart.px(band.x1) - chart.px(band.x0), chart.plotHeight)
            }
            if (chart.area.length > 0) {
                ctx.fillStyle = chart.areaColor
                ctx.beginPath()
                ctx.moveTo(chart.px(chart.area[0].x), chart.py(chart.yMin))
                for (let i = 0; i < chart.area.length; ++i)
                    ctx.lineTo(chart.px(chart.area[i].x), chart.py(chart.area[i].y))
                ctx.lineTo(chart.px(chart.area[chart.area.length - 1].x), chart.py(chart.yMin))
                ctx.closePath()
                ctx.fill()
            }
            if (chart.line.length > 0) {
                ctx.strokeStyle = chart.lineColor
                ctx.lineWidth = 1.5
                ctx.beginPath()
                ctx.moveTo(chart.px(chart.line[0].x), chart.py(chart.line[0].y))
                for (let j = 1; j < chart.line.length; ++j)
                    ctx.lineTo(chart.px(chart.line[j].x), chart.py(chart.line[j].y))
                ctx.stroke()
            }
            for (const rule of chart.rules) {
                ctx.strokeStyle = rule.color
                ctx.fillStyle = rule.color
                ctx.lineWidth = 1
                ctx.setLineDash(rule.dash)
                ctx.beginPath()
                ctx.moveTo(chart.plotLeft, chart.py(rule.y))
                ctx.lineTo(chart.plotLeft + chart.plotWidth, chart.py(rule.y))
                ctx.stroke()
                ctx.setLineDash([])
                ctx.fillText(rule.label, chart.plotLeft + chart.plotWidth - ctx.measureText(rule.label).width - 4,
                             chart.py(rule.y) - 3)
            }
            for (const mark of chart.marks) {
                ctx.strokeStyle = mark.color
                ctx.fillStyle = mark.color
                ctx.lineWidth = mark.width
                ctx.setLineDash(mark.dash)
                ctx.beginPath()
                ctx.moveTo(chart.px(mark.x), 8)
                ctx.lineTo(chart.px(mark.x), 8 + chart.plotHeight)
                ctx.stroke()
                ctx.setLineDash([])
                ctx.fillText(mark.label, chart.markLabelX(mark.x, ctx.measureText(mark.label).width), mark.below ? 8 + chart.plotHeight - 4 : 18)
            }
            ctx.strokeStyle = chart.playheadColor
            ctx.lineWidth = 2
            ctx.beginPath()
            ctx.moveTo(chart.px(chart.playhead), 8)
            ctx.lineTo(chart.px(chart.playhead), 8 + chart.plotHeight)
            ctx.stroke()
        }
    }
}
