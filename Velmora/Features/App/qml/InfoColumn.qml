// The info column: what is selected in the project list, and the boxes that need the staff's attention.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Item {
    objectName: "infoColumn"
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: App.mainWindowVM.title
            font.pointSize: 18
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: App.mainWindowVM.selectedCount === 0 ? qsTr("No jump selected")
                : App.mainWindowVM.selectedCount === 1 ? qsTr("One jump selected")
                : qsTr("%1 jumps selected").arg(App.mainWindowVM.selectedCount)
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: App.mainWindowVM.selectedCount === 2
            text: App.mainWindowVM.mergeProblem.length > 0 ? App.mainWindowVM.mergeProblem : qsTr("Merge Projects?")
        }
    }
}
