// A button of the Review column's toolbar: a text with its symbol and a help text.
import QtQuick
import QtQuick.Controls
import Velmora.Shell

ToolButton {
    property string symbol
    property string tip
    display: AbstractButton.TextBesideIcon
    icon.source: App.icon(symbol)
    ToolTip.visible: hovered && visible && tip.length > 0
    ToolTip.text: tip
}
