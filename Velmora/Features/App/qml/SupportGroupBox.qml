// The dropzone's support group: a heading, the group link's QR code (made when the box appears, 600 pixels
// wide, shown at 300 by 300) and when to write or call.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

ColumnLayout {
    id: group
    objectName: "supportGroupBox"
    property var vm
    spacing: 10
    Component.onCompleted: if (vm) code.image = vm.supportQrCode()
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: "Please join this WhatsApp group for support"
        font.bold: true
        font.pixelSize: 15
    }
    PictureItem {
        id: code
        objectName: "supportQrCode"
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 300
        implicitHeight: 300
        fill: false
        smooth: false
    }
    ColumnLayout {
        spacing: 2
        Label { text: "For any non-critical issues, please message me on the group" }
        Label { text: "For anything critical, please call me" }
        Label { text: "- Support" }
    }
}
