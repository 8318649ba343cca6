// One project in the delete and merge sheets: its camera badges and name, and four pictures of its footage
// (a grey placeholder until a picture is made).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

ColumnLayout {
    id: preview
    property var vm
    spacing: 6
    RowLayout {
        spacing: 6
        Repeater {
            model: preview.vm ? preview.vm.badges : []
            Label {
                required property string modelData
                text: modelData
                textFormat: Text.PlainText
                font.pixelSize: 10
                padding: 3
                background: Rectangle { radius: 4; color: Qt.rgba(0.5, 0.5, 0.5, 0.25) }
            }
        }
        Label { textFormat: Text.PlainText; text: preview.vm ? preview.vm.name : ""; font.bold: true }
    }
    RowLayout {
        spacing: 6
        Repeater {
            model: 4
            PictureItem {
                required property int index
                implicitWidth: 150
                implicitHeight: 84
                image: preview.vm.thumbnails[index]
                thumbPlaceholder: true
                angle: preview.vm ? preview.vm.angles[index] : 0
                clip: true
            }
        }
    }
}
