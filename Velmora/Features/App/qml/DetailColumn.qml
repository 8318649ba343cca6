// The detail column: the info panel, or the editor or review of the project the window shows (their own
// views arrive with the editor and review; until then the column names the project and offers Close).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Pane {
    objectName: "detailColumn"
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        Label {
            objectName: "detailTitle"
            Layout.alignment: Qt.AlignHCenter
            text: App.mainWindowVM.title
            font.pointSize: 18
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: App.mainWindowVM.displayKind === 2
            text: App.mainWindowVM.selectedCount === 0 ? qsTr("No jump selected")
                : App.mainWindowVM.selectedCount === 1 ? qsTr("One jump selected")
                : qsTr("%1 jumps selected").arg(App.mainWindowVM.selectedCount)
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: App.mainWindowVM.displayKind === 2 && App.mainWindowVM.selectedCount === 2
            text: App.mainWindowVM.mergeProblem.length > 0 ? App.mainWindowVM.mergeProblem : qsTr("Merge Projects?")
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: App.mainWindowVM.displayKind === 0
            text: qsTr("Nothing to edit...")
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            visible: App.mainWindowVM.displayKind !== 2
            Button { text: qsTr("Review"); visible: App.mainWindowVM.displayKind === 0; onClicked: App.mainWindowVM.showReviewOfDisplayed() }
            Button {
                objectName: "favouriteToggle"
                text: qsTr("Favourite")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Mark or unmark this jump as a favourite")
                icon.source: App.icon("heart.circle")
                onClicked: App.toggleFavouriteOfDisplayed()
            }
            Button { objectName: "closeDetail"; text: qsTr("Close"); onClicked: App.mainWindowVM.showInfo() }
        }
    }
}
