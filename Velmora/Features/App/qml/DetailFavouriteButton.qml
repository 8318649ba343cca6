// Marks or unmarks the displayed jump as a favourite.
import QtQuick
import QtQuick.Controls
import Velmora.Shell

Button {
    text: qsTr("Favourite")
    ToolTip.visible: hovered && visible
    ToolTip.text: qsTr("Mark or unmark this jump as a favourite")
    icon.source: App.icon("heart.circle")
    onClicked: App.toggleFavouriteOfDisplayed()
}
