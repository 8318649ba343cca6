// The "Projects" box: Review, Edit, Delete, Unlink and Merge for the projects selected in the sidebar, the
// action a single project needs next on yellow, and the hint below.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

InfoComponent {
    id: box
    objectName: "projectsInfoBox"
    property var vm: App.projectsInfo
    readonly property color highlight: Qt.rgba(1.0, 212 / 255, 0.0, 1.0)
    label: "Projects"
    symbol: "photo.on.rectangle.angled"

    // An icon above its title, small, as the toolbar draws its labels.
    component InfoAction: ToolButton {
        property string symbol
        property bool marked: false
        display: AbstractButton.TextUnderIcon
        icon.source: App.icon(symbol)
        font.pixelSize: 11
        padding: 3
        background: Rectangle {
            radius: 7
            color: parent.marked ? box.highlight : "transparent"
            border.width: parent.visualFocus ? 1 : 0
        }
        palette.buttonText: marked ? "black" : box.palette.buttonText
    }

    RowLayout {
        spacing: 3
        Label {
            objectName: "noProjectsSelected"
            visible: !box.vm.hasSelection
            text: "No projects selected"
        }
        InfoAction {
            objectName: "infoReview"
            visible: box.vm.hasSelection
            text: "Review"
            symbol: "eye"
            enabled: box.vm.canReview
            marked: box.vm.reviewHighlighted
            onClicked: box.vm.review()
        }
        InfoAction {
            objectName: "infoEdit"
            visible: box.vm.hasSelection
            Layout.rightMargin: 20
            text: "Edit"
            symbol: "scissors"
            enabled: box.vm.canEdit
            marked: box.vm.editHighlighted
            onClicked: box.vm.edit()
        }
        InfoAction {
            objectName: "infoPhotos"
            visible: box.vm.hasSelection
            text: "Photos"
            symbol: "photo"
            enabled: box.vm.canReview
            onClicked: box.vm.showPhotos()
        }
        InfoAction {
            objectName: "infoDelete"
            visible: box.vm.hasSelection
            text: "Delete"
            symbol: "trash"
            onClicked: box.vm.requestDelete()
        }
        InfoAction {
            objectName: "infoUnlink"
            visible: box.vm.hasSelection
            text: "Unlink"
            symbol: "person.slash.fill"
            enabled: box.vm.canUnlink
            onClicked: box.vm.requestUnlink()
        }
        InfoAction {
            objectName: "infoMerge"
            visible: box.vm.hasSelection
            text: "Merge"
            symbol: "arrow.trianglehead.merge"
            enabled: box.vm.canMerge
            onClicked: box.vm.requestMerge()
        }
    }
    Label {
        objectName: "selectionHint"
        visible: text.length > 0
        text: box.vm.selectionHint
        font.pixelSize: 11
        opacity: 0.7
    }

    DeleteProjectsSheet { vm: box.vm.deleteSheet }
    MergeProjectsSheet { vm: box.vm.mergeSheet }
    AlertDialog { slot: box.vm.unlinkAlert }
    PhotoViewerSheet { vm: box.vm.photoViewer; onCloseRequested: box.vm.closePhotos() }
}
