// The mark of a jump kept off the TV display: the TV symbol, small, crossed out in red.
import QtQuick
import QtQuick.Controls.impl
import Velmora.Shell

Item {
    implicitWidth: 30
    implicitHeight: 30
    IconImage {
        anchors.centerIn: parent
        source: App.icon("appletv")
        sourceSize: Qt.size(17, 17)
        color: palette.windowText
    }
    NoSign { anchors.fill: parent }
}
