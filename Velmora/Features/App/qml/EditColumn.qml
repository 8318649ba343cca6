// The Edit column of the project the window shows.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Item {
    objectName: "editColumn"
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
            text: qsTr("Nothing to edit...")
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Button { text: qsTr("Review"); onClicked: App.mainWindowVM.showReviewOfDisplayed() }
            DetailFavouriteButton {}
            Button { text: qsTr("Close"); onClicked: App.mainWindowVM.showInfo() }
        }
    }
}
