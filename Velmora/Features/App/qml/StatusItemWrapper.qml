// The common frame of every status item's view: the item's title in the headline font over its content.
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls

ColumnLayout {
    id: wrapper
    property string title
    default property alias content: body.data
    spacing: 5
    Layout.fillWidth: true

    Label {
        objectName: "statusItemTitle"
        text: wrapper.title
        font.bold: true
        font.pixelSize: 15
    }
    ColumnLayout {
        id: body
        Layout.fillWidth: true
        spacing: 6
    }
}
