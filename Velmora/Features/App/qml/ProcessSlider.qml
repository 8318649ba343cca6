// One colour value: its name and reading (the middle of the range is 0, the ends -100 and 100), the slider,
// and a button that puts the neutral value back.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

RowLayout {
    id: row
    property string name
    property real value
    property real from
    property real to
    // The model's percentage of the value.
    property int reading
    signal moved(real value)
    signal reset()
    spacing: 8
    Label { text: row.name; Layout.preferredWidth: 90 }
    Label {
        objectName: "percentage_" + row.name
        text: row.reading
        font.pointSize: 8
        font.family: "monospace"
        color: palette.placeholderText
        Layout.preferredWidth: 36
        horizontalAlignment: Text.AlignRight
    }
    Slider {
        Layout.fillWidth: true
        from: row.from
        to: row.to
        value: row.value
        onMoved: row.moved(value)
    }
    ToolButton {
        icon.source: App.icon("x.circle")
        display: AbstractButton.IconOnly
        text: qsTr("cancel")
        onClicked: row.reset()
    }
}
