// A read-only settings row: the title with its colon in bold, the value beside it (text, or the items given).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: row
    property string title
    property string value
    default property alias content: holder.data
    spacing: 12
    Label { text: row.title + ":"; font.bold: true; Layout.preferredWidth: 150; Layout.alignment: Qt.AlignTop }
    Label { visible: holder.children.length === 0; text: row.value; textFormat: Text.PlainText; Layout.fillWidth: true; wrapMode: Text.WrapAnywhere }
    Item {
        id: holder
        visible: children.length > 0
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
