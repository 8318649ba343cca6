// The bar under every Review tab: Close, Edit and the highlighted Approve button (disabled once approved); in
// the photos tab also Add and Remove, for photos added by hand, "Processing", the project's own photo
// processing, with a spinner while photos are redone, and Preview (Space) of the last photo clicked.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

RowLayout {
    id: bar
    property var review: null
    // The photos tab's host (App.reviewPhotos); null in the render tabs.
    property var photos: null
    // The debug button's flag; its owner decides what it switches (the render tabs: the thumbnail previews).
    property bool debug: false
    signal debugToggled()
    property bool canRemovePhotos: false
    signal removePhotosRequested()
    readonly property bool approved: review !== null && review.approved
    readonly property color highlight: Qt.rgba(1, 212 / 255, 0, 1)
    spacing: 8

    Button {
        objectName: "reviewDebugButton"
        visible: App.reviewColumn.debugBuild
        text: qsTr("Debug")
        flat: true
        checkable: true
        checked: bar.debug
        onClicked: bar.debugToggled()
    }
    Button {
        objectName: "addManualPhotos"
        visible: bar.canRemovePhotos
        text: qsTr("Add")
        icon.source: App.icon("plus.circle")
        font.bold: true
        padding: 10
        onClicked: bar.photos.openAddPhotos()
    }
    Button {
        objectName: "removeManualPhotos"
        visible: bar.canRemovePhotos
        text: qsTr("Remove")
        icon.source: App.icon("minus.circle")
        font.bold: true
        padding: 10
        onClicked: bar.removePhotosRequested()
    }
    Button {
        objectName: "reviewBarProcessing"
        visible: bar.photos !== null
        enabled: bar.photos !== null && bar.photos.photoViewer !== null
        text: qsTr("Processing")
        icon.source: App.icon("photo.circle")
        font.bold: true
        padding: 10
        onClicked: bar.photos.openProcessing()
        BusyIndicator {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: parent.height * 0.75
            height: width
            running: visible
            visible: bar.photos !== null && bar.photos.photoViewer !== null && bar.photos.photoViewer.processing
        }
    }
    Button {
        objectName: "previewPhoto"
        visible: bar.photos !== null
        enabled: bar.photos !== null && bar.photos.canPreview
        icon.source: App.icon("eye")
        text: qsTr("Preview")
        display: icon.source != "" ? AbstractButton.IconOnly : AbstractButton.TextOnly
        padding: 10
        ToolTip.visible: hovered && visible
        ToolTip.text: qsTr("Preview (Space)")
        onClicked: bar.photos.openPreview()
    }
    Shortcut {
        sequence: "Space"
        enabled: bar.photos !== null && bar.visible && bar.photos.canPreview
        onActivated: bar.photos.openPreview()
    }
    // The layout can miss Add and Remove coming while the tab is being put on screen (a jump with photos added
    // by hand left them unplaced, under Processing): a change of its own, once the change is done, places every
    // button again.
    Item { id: filler; Layout.fillWidth: true }
    function placeAgain() { filler.Layout.preferredWidth = filler.Layout.preferredWidth === 0 ? 1 : 0 }
    onCanRemovePhotosChanged: Qt.callLater(placeAgain)
    onVisibleChanged: if (visible) Qt.callLater(placeAgain)
    Button {
        objectName: "reviewBarClose"
        text: qsTr("Close")
        icon.source: App.icon("x.circle")
        font.bold: true
        padding: 10
        onClicked: bar.review.close()
    }
    Button {
        objectName: "reviewBarEdit"
        text: qsTr("Edit")
        icon.source: App.icon("scissors")
        font.bold: true
        padding: 10
        onClicked: bar.review.edit()
    }
    Button {
        id: approve
        objectName: "approveButton"
        text: qsTr("Approve")
        icon.source: App.icon("checkmark.seal")
        font.bold: true
        padding: 10
        enabled: !bar.approved
        // Yellow with a black label only while it can be pressed: a label colour set for every state, and a
        // faded yellow, made an approved jump's button look as if it waited for a click. Disabled, it takes the
        // grey face, outline and label of the style's other disabled buttons.
        palette.active.buttonText: "black"
        palette.inactive.buttonText: "black"
        background: Rectangle {
            radius: 6
            color: approve.enabled ? bar.highlight : approve.palette.button
            border.color: !approve.enabled ? approve.palette.mid : approve.down ? "black" : "transparent"
        }
        onClicked: bar.review.approve()
    }
}
