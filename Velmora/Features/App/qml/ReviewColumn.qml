// The Review column of the project the window shows.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Item {
    objectName: "reviewColumn"
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        Label {
            objectName: "detailTitle"
            Layout.alignment: Qt.AlignHCenter
            text: App.mainWindowVM.title
            font.pointSize: 18
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            DetailFavouriteButton { objectName: "favouriteToggle" }
            Button { objectName: "closeDetail"; text: qsTr("Close"); onClicked: App.mainWindowVM.showInfo() }
        }
    }
}
