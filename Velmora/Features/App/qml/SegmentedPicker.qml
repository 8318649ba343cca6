// A row of joined segments, one per choice, of which the current one shows checked; a current value outside
// the row checks none. Each segment shows its icon and, where the row has room for them, its text; its tooltip
// is its own where it has one, else the picker's.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

RowLayout {
    id: picker
    // One {text, symbol, toolTip (optional)} per segment.
    property var segments: []
    property int currentIndex: -1
    property string segmentName: "segment"
    property bool showTexts: true
    property int iconSize: 22
    property string toolTip
    signal activated(int index)
    spacing: 0

    // By count: the buttons stay while the segments change (another clip), as Qt 6.4's layouts kept reading
    // the buttons a rebuilt Repeater dropped.
    Repeater {
        model: picker.segments.length
        delegate: Button {
            required property int index
            readonly property var modelData: index < picker.segments.length ? picker.segments[index] : ({})
            objectName: picker.segmentName + index
            Layout.fillWidth: picker.showTexts
            Layout.preferredWidth: picker.showTexts ? implicitWidth : picker.iconSize + 12
            Layout.maximumWidth: picker.showTexts ? Infinity : picker.iconSize + 12
            // Checked by the bound value only: a click asks for the value, the container decides.
            checked: index === picker.currentIndex
            // Pointer only: the space bar stays the player's.
            focusPolicy: Qt.NoFocus
            text: modelData.text !== undefined ? modelData.text : ""
            display: picker.showTexts && text !== "" ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
            icon.source: App.icon(modelData.symbol)
            icon.width: picker.iconSize
            icon.height: picker.iconSize
            icon.color: "transparent"
            opacity: enabled ? 1 : 0.5
            readonly property string tip: modelData.toolTip !== undefined ? modelData.toolTip : picker.toolTip
            ToolTip.visible: hovered && tip !== ""
            ToolTip.text: tip
            onClicked: picker.activated(index)
        }
    }
}
