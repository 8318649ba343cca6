// How the camera was turned when the clip was filmed: up, down, left or right, one arrow each. A clip whose
// orientation is not known shows up.
import QtQuick
import QtQuick.Controls
import Velmora.Shell

SegmentedPicker {
    id: orientation
    property ClipEditorVM clipEditor
    showTexts: false
    iconSize: 18
    segmentName: "orientationSegment"
    segments: [{ symbol: "arrow.up.square" }, { symbol: "arrow.down.square" },
               { symbol: "arrow.left.square" }, { symbol: "arrow.right.square" }]
    currentIndex: clipEditor ? clipEditor.orientation : 0
    toolTip: qsTr("Set the orientation for this Clip")
    onActivated: index => clipEditor.setOrientationValue(index)
}
