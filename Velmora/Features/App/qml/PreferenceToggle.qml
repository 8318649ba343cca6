// A settings switch row: the title, an optional explanation line under it, the switch at the trailing end.
// The row keeps no copy of the value: `checked` follows the model and a flip is handed back through toggled().
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: row
    property string title
    property string subtitle
    property bool checked
    property bool interactive: true
    signal toggled(bool on)
    spacing: 8
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        // Drive names are titles too: shown as they are.
        Label { text: row.title; textFormat: Text.PlainText; Layout.fillWidth: true; wrapMode: Text.Wrap }
        Label {
            visible: row.subtitle.length > 0
            text: row.subtitle
            font.pointSize: 8
            color: palette.placeholderText
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
    }
    Switch {
        id: control
        objectName: "toggle_" + row.title
        enabled: row.interactive
        checked: row.checked
        onToggled: {
            row.toggled(checked)
            checked = Qt.binding(() => row.checked)
        }
    }
}
