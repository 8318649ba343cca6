// The clip's type: its label (name and icon, in a frame of its own) and one segment per type staff may give a
// clip. A QR card clip shows its label only: its type is not changed here. An intro or outro video or an
// erroneous clip shows its label with no segment checked. While the analysis has not typed the clip the row
// keeps its place but is not seen, and fades in once it has.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

RowLayout {
    id: typePicker
    property ClipEditorVM clipEditor
    property bool locked: false
    readonly property bool shown: clipEditor !== null && clipEditor.clipTypeShown
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
    // The same types for every clip: kept while none is shown, so that the segments' buttons stay.
    property var typeNames: []
    property var typeSymbols: []
    function takeTypes() {
        if (clipEditor) {
            typeNames = clipEditor.clipTypeNames
            typeSymbols = clipEditor.clipTypeSymbols
        }
    }
    onClipEditorChanged: takeTypes()
    Component.onCompleted: takeTypes()

    Item {
        objectName: "clipTypeLabel"
        Layout.preferredWidth: 120
        Layout.minimumWidth: 120
        Layout.maximumWidth: 120
        implicitHeight: labelRow.implicitHeight
        RowLayout {
            id: labelRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            SymbolIcon {
                objectName: "clipTypeIcon"
                symbol: typePicker.clipEditor ? typePicker.clipEditor.clipTypeSymbol : ""
                size: 24
            }
            Label {
                objectName: "clipTypeName"
                text: typePicker.clipEditor ? typePicker.clipEditor.clipTypeName : ""
                font.bold: true
                Layout.fillWidth: true
                // One line, shrunk to half its size before it is cut.
                maximumLineCount: 1
                wrapMode: Text.NoWrap
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: Math.max(1, font.pointSize / 2)
                minimumPixelSize: Math.max(1, font.pixelSize / 2)
                elide: Text.ElideRight
            }
        }
    }
    SegmentedPicker {
        id: segments
        objectName: "clipTypeSegments"
        visible: typePicker.clipEditor !== null && typePicker.clipEditor.clipTypeChoosable
        enabled: !typePicker.locked
        segmentName: "clipTypeSegment"
        Layout.fillWidth: true
        // Names beside the icons where the column has room for all of them. The row always takes the column's
        // width (the filler below takes what icons leave), so it widens again with the window.
        showTexts: typePicker.width - 120 >= 8 * 86
        segments: {
            const names = typePicker.typeNames
            const symbols = typePicker.typeSymbols
            // Each segment names its type: Intro and Outro, Landing and Land + Outro share their icons.
            return names.map((name, i) => ({ text: name, symbol: symbols[i],
                                              toolTip: qsTr("Set the type for this Clip: %1").arg(name) }))
        }
        currentIndex: typePicker.clipEditor ? typePicker.clipEditor.clipTypeIndex : -1
        onActivated: index => typePicker.clipEditor.setClipTypeIndex(index)
    }
    Item {
        visible: !segments.visible || !segments.showTexts
        Layout.fillWidth: true
    }
}
