// The photos of one project in a grid: the header toggles between all photos and the featured ones; a click
// selects (Shift: a range, Ctrl: one more or one less), the trash button deletes or restores the selection.
// Pictures are read and fitted to their cells off the main thread ("image://photos"), with a still placeholder
// until they arrive. The rows come from the model (vm.shown): a click or the trash only changes their flags,
// so the cells and their pictures stay.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

ColumnLayout {
    id: viewer
    objectName: "photoViewer"
    property var vm: null
    property bool debug: false
    // Off only in the scroll bench, whose peer reads every photo file on the main thread.
    property bool decodeOnWorker: true
    spacing: 4

    function modifiersOf(mods) {
        return ((mods & Qt.ShiftModifier) ? 1 : 0) | ((mods & Qt.ControlModifier) ? 2 : 0)
    }

    Button {
        objectName: "photoSectionHeader"
        Layout.fillWidth: true
        Layout.margins: 1
        flat: true
        text: viewer.vm ? viewer.vm.header : ""
        font.pixelSize: 26
        // The title keeps clear of the rounded frame.
        leftPadding: height / 2
        rightPadding: height / 2
        icon.source: App.icon(viewer.vm && viewer.vm.showFeatured ? "heart.fill" : "heart")
        icon.color: viewer.vm && viewer.vm.showFeatured ? "red" : "grey"
        contentItem: Label { textFormat: Text.PlainText; text: parent.text; font: parent.font; horizontalAlignment: Text.AlignLeft }
        background: Rectangle { radius: height / 2; color: "transparent"; border.color: "grey"; border.width: 2 }
        onClicked: viewer.vm.showFeatured = !viewer.vm.showFeatured
    }

    GridView {
        id: grid
        objectName: "photoGrid"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        // Whole pixels: cells at fractional places cost the software renderer more.
        cellWidth: Math.max(160, Math.floor(width / Math.max(1, Math.floor(width / 220))))
        cellHeight: Math.floor(cellWidth * 9 / 16) + 8
        model: viewer.vm ? viewer.vm.shown : null
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        delegate: Item {
            id: cell
            required property int index
            required property string url
            required property string thumbnailUrl
            required property bool featured
            required property bool deleted
            required property bool selected
            required property string debug
            required property string path
            objectName: "photo_" + index
            function openMenu() { photoMenu.popup() }
            function closeMenu() { photoMenu.close() }
            width: grid.cellWidth
            height: grid.cellHeight
            Rectangle {
                objectName: "photoFrame_" + cell.index
                anchors.fill: parent
                anchors.margins: 4
                color: "transparent"
                border.color: cell.selected ? "blue" : "transparent"
                border.width: 6
                Image {
                    id: picture
                    objectName: "photoPicture_" + cell.index
                    anchors.fill: parent
                    anchors.margins: 6
                    asynchronous: viewer.decodeOnWorker
                    cache: false
                    fillMode: Image.PreserveAspectFit
                    // Decoded to fit the cell at the screen's scale, so it is drawn pixel for pixel: unfiltered
                    // drawing costs a copy, where filtering (at a fractional place, or a scale of 0.996 from
                    // a width-only size) resampled every picture at every frame of a scroll on the main thread.
                    sourceSize.width: Math.floor(width * Screen.devicePixelRatio)
                    sourceSize.height: Math.floor(height * Screen.devicePixelRatio)
                    smooth: false
                    source: width <= 0 ? "" : viewer.decodeOnWorker ? cell.thumbnailUrl : cell.url
                    opacity: cell.deleted ? 0.3 : 1
                }
                // A still placeholder: an animated one in every loading cell redraws the grid at every frame.
                SymbolIcon {
                    anchors.centerIn: parent
                    visible: picture.status === Image.Loading
                    symbol: "photo"
                    size: 32
                    opacity: 0.2
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: (mouse) => {
                        if (mouse.button === Qt.RightButton)
                            cell.openMenu()
                        else
                            viewer.vm.clicked(cell.index, viewer.modifiersOf(mouse.modifiers))
                    }
                }
                Menu {
                    id: photoMenu
                    objectName: "photoMenu_" + cell.index
                    MenuItem {
                        objectName: "showPhotoInFileManager"
                        readonly property string filePath: cell.path
                        text: qsTr("Show in File Manager")
                        icon.source: App.icon("questionmark.folder")
                        icon.color: "transparent"
                        onTriggered: App.revealFile(filePath)
                    }
                }
                SymbolIcon {
                    visible: cell.featured
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 10
                    symbol: "heart.fill"
                    size: 22
                }
                ToolButton {
                    objectName: "photoTrash_" + cell.index
                    anchors.bottom: parent.bottom
                    anchors.right: parent.right
                    anchors.rightMargin: 15
                    anchors.bottomMargin: 5
                    icon.source: App.icon(cell.deleted ? "trash.slash.square.fill" : "trash.square.fill")
                    text: cell.deleted ? "Restore" : "Delete"
                    display: icon.source != "" ? AbstractButton.IconOnly : AbstractButton.TextOnly
                    onClicked: viewer.vm.trashClicked(cell.index, viewer.modifiersOf(App.keyboardModifiers()))
                }
                Label {
                    objectName: "photoDebug_" + cell.index
                    visible: viewer.debug
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.margins: 8
                    text: cell.debug
                    color: "white"
                    padding: 2
                    background: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }
                }
            }
        }
    }
    Label {
        objectName: "photoRefusal"
        visible: text.length > 0
        text: viewer.vm ? viewer.vm.refusal : ""
        color: "red"
    }
}
