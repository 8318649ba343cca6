// The close button of a sheet or pane: the "xmark" symbol alone, "Close" as its text for screen readers.
import QtQuick
import QtQuick.Controls
import Velmora.Shell

ToolButton {
    icon.source: App.icon("xmark")
    display: AbstractButton.IconOnly
    text: qsTr("Close")
}
