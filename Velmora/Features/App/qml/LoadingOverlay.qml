// Shown while the projects load: the window stays drawn and shows how far loading has come.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Rectangle {
    color: Qt.rgba(palette.window.r, palette.window.g, palette.window.b, 0.85)
    MouseArea { anchors.fill: parent }
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 10
        Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("Loading projects…") }
        ProgressBar {
            objectName: "loadingProgress"
            Layout.preferredWidth: 320
            value: App.loadingProgress
        }
    }
}
