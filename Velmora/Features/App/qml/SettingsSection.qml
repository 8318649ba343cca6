// One section of a settings form: an optional header (and a line under it) above its rows.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

GroupBox {
    id: section
    property string header
    property string headerNote
    default property alias rows: column.data
    Layout.fillWidth: true
    label: Column {
        visible: section.header.length > 0
        x: section.leftPadding
        Label { objectName: "sectionHeader_" + section.header; text: section.header; font.bold: true }
        Label { visible: section.headerNote.length > 0; text: section.headerNote; font.pointSize: 8; color: palette.placeholderText }
    }
    topPadding: header.length > 0 ? (headerNote.length > 0 ? 44 : 30) : padding
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8
    }
}
