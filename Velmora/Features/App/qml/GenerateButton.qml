// The main action buttons' look (Close, Review, Generate & Review): the label in `labelColor`, bold, on a
// rounded rectangle filled with a gradient of `backgroundColor`; pressed at 0.8 opacity and 0.97 scale,
// disabled at 0.3 opacity. Each press bounces the symbol once.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Velmora.Shell

AbstractButton {
    id: button
    property color backgroundColor: "white"
    property color labelColor: "black"
    property string symbol
    font.bold: true
    padding: 10
    opacity: !enabled ? 0.3 : pressed ? 0.8 : 1
    scale: pressed ? 0.97 : 1
    onClicked: bounce.restart()
    background: Rectangle {
        radius: 10
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(button.backgroundColor, 1.12) }
            GradientStop { position: 1; color: button.backgroundColor }
        }
        border.width: 1
        border.color: Qt.darker(button.backgroundColor, 1.3)
    }
    contentItem: RowLayout {
        spacing: 6
        IconImage {
            id: glyph
            visible: button.symbol.length > 0
            source: button.symbol.length > 0 ? App.icon(button.symbol) : ""
            sourceSize: Qt.size(18, 18)
            color: button.labelColor
            SequentialAnimation on scale {
                id: bounce
                running: false
                NumberAnimation { to: 1.3; duration: 120; easing.type: Easing.OutQuad }
                NumberAnimation { to: 1.0; duration: 180; easing.type: Easing.OutBounce }
            }
        }
        Label {
            text: button.text
            font: button.font
            color: button.labelColor
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
