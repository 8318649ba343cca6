// The detail column: the info column, or the editor or review of the project the window shows.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Pane {
    objectName: "detailColumn"
    padding: 0
    // Nothing of a column is drawn over the status panels below it.
    clip: true
    StackLayout {
        anchors.fill: parent
        // MainColumnNav::Kind: 0 edit, 1 review, 2 info.
        currentIndex: App.mainWindowVM.displayKind
        EditColumn {}
        ReviewColumn {}
        InfoColumn {}
    }
}
