// The Review column of the project the window shows: the toolbar, the jump's problem list, the filmer pickers and
// the customer box, one tab per render type and the photos tab, and the approval alerts and questions.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Velmora.Shell

Item {
    id: column

    // A tab whose title shrinks before it is cut, so that many tabs share a narrow column.
    component FittedTab: TabButton {
        id: tab
        property string symbol
        contentItem: RowLayout {
            spacing: 4
            IconImage {
                source: App.icon(tab.symbol)
                sourceSize: Qt.size(16, 16)
                color: tab.palette.buttonText
            }
            Label {
                Layout.fillWidth: true
                text: tab.text
                font: tab.font
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: 6
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
    objectName: "reviewColumn"
    clip: true
    readonly property var model: App.reviewColumn
    readonly property var vm: model ? model.vm : null
    readonly property bool approved: vm !== null && vm.approved

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 6
        spacing: 10
        visible: column.vm !== null

        // Toolbar.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Label {
                objectName: "detailTitle"
                text: App.mainWindowVM.title
                textFormat: Text.PlainText
                font.pointSize: 16
                // A long name shrinks before it is cut.
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: 10
                elide: Text.ElideRight
                // Shrinks before the buttons do.
                Layout.fillWidth: true
                Layout.preferredWidth: 100
            }
            ReviewToolButton {
                objectName: "review_approve"
                text: qsTr("Approve"); symbol: "checkmark.seal"
                tip: qsTr("Approve the Jump. This will start the upload process")
                enabled: !column.approved
                onClicked: column.vm.approve()
            }
            ReviewToolButton {
                objectName: "review_unlock"
                text: qsTr("Unlock"); symbol: "lock.open"
                tip: qsTr("Unlock the Jump. This allows you to edit settings and re-generate")
                enabled: column.approved
                onClicked: column.vm.unlock()
            }
            ReviewToolButton {
                objectName: "favouriteToggle"
                text: qsTr("Favourite")
                symbol: column.model && column.model.favourite ? "suit.heart.fill" : "suit.heart"
                tip: qsTr("Mark as Favourite")
                onClicked: App.toggleFavouriteOfDisplayed()
            }
            ReviewToolButton {
                objectName: "review_edit"
                text: qsTr("Edit"); symbol: "scissors"; tip: qsTr("Edit window")
                onClicked: column.vm.edit()
            }
            ReviewToolButton {
                objectName: "closeDetail"
                text: qsTr("Close"); symbol: "x.circle"; tip: qsTr("Close the Review view")
                onClicked: column.vm.close()
            }
        }

        // The jump's problems, each with the control that helps fix it; nothing when it has none.
        ProblemListBox {
            objectName: "reviewProblemList"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            problems: column.vm ? column.vm.problems : []
            onActionClicked: (index) => column.vm.runProblemAction(index)
        }

        ReviewInfoRow {
            Layout.fillWidth: true
            Layout.maximumWidth: column.width - 20
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            model: column.model
            approved: column.approved
        }

        // The movies made with the clips' own sound for want of music; made again once music comes.
        Label {
            objectName: "reviewWithoutMusic"
            visible: text.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 6
            text: column.model ? column.model.withoutMusicLine : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: 9
        }
        TabBar {
            id: tabs
            objectName: "reviewTabs"
            Layout.fillWidth: true
            // Many tabs scroll inside the column instead of widening it.
            Layout.preferredWidth: 0
            Repeater {
                model: column.model ? column.model.tabs : []
                FittedTab {
                    objectName: "reviewTab_" + index
                    text: modelData.title
                    symbol: "film"
                }
            }
            FittedTab { objectName: "reviewTab_photos"; text: qsTr("Photos"); symbol: "photo" }
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex
            Repeater {
                model: column.model ? column.model.tabs : []
                ReviewRenderViewer {
                    viewer: modelData
                    review: column.vm
                    shown: StackLayout.isCurrentItem
                }
            }
            // The photos tab: the jump's photo grid over the bar, which offers to add and remove photos added by
            // hand and to preview the last photo clicked.
            ColumnLayout {
                id: photosPage
                spacing: 0
                // The photos' debug text, switched by the bar's debug button; off for each new project.
                property bool debug: false
                PhotoViewer {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // The grid scrolls: it takes the room left, never more.
                    Layout.preferredHeight: 0
                    clip: true
                    // Only the shown tab loads pictures.
                    vm: parent.StackLayout.isCurrentItem ? App.reviewPhotos.photoViewer : null
                    debug: photosPage.debug
                }
                MenuSeparator { Layout.fillWidth: true; Layout.bottomMargin: 10 }
                ReviewButtonBar {
                    Layout.fillWidth: true
                    // Approve keeps clear of the window's edge.
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    Layout.bottomMargin: 6
                    review: column.vm
                    photos: App.reviewPhotos
                    canRemovePhotos: App.reviewPhotos.hasManualPhotos
                    onRemovePhotosRequested: removeManualPhotosQuestion.open()
                    debug: photosPage.debug
                    onDebugToggled: photosPage.debug = !photosPage.debug
                }
            }
        }
    }

    // A new project, or new tabs (a new render), start from the first tab.
    onVmChanged: {
        tabs.currentIndex = 0
        photosPage.debug = false
    }
    Connections {
        target: column.model
        function onTabsChanged() { tabs.currentIndex = 0 }
    }
    Connections {
        target: column.vm
        function onLinkRequested(url) { Qt.openUrlExternally(url) }
    }

    AlertDialog { slot: column.vm ? column.vm.approvalError : null }
    OverrideImageProcessView { host: App.reviewPhotos }
    // Add: the image imports to pick from.
    ImportPickerSheetView { picker: App.reviewPhotos.addPicker }

    // Preview: the last photo clicked, large, read off the main thread; Escape, a click outside or the close
    // button closes it.
    Popup {
        objectName: "photoPreview"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(Overlay.overlay ? Overlay.overlay.width - 80 : 900, 1100)
        height: Math.min(Overlay.overlay ? Overlay.overlay.height - 80 : 700, 800)
        visible: App.reviewPhotos.preview !== ""
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Escape reaches a popup only while it has the focus.
        focus: true
        onClosed: App.reviewPhotos.closePreview()
        ColumnLayout {
            anchors.fill: parent
            RowLayout {
                Label { text: App.reviewPhotos.previewName; textFormat: Text.PlainText; font.bold: true; Layout.fillWidth: true }
                Label {
                    objectName: "photoPreviewDeleted"
                    visible: App.reviewPhotos.previewDeleted
                    text: qsTr("Deleted: this photo is left out of the jump")
                    color: "red"
                    font.bold: true
                }
                CloseButton { objectName: "closePhotoPreview"; onClicked: App.reviewPhotos.closePreview() }
            }
            Image {
                objectName: "photoPreviewPicture"
                Layout.fillWidth: true
                Layout.fillHeight: true
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
                // Decoded at the size it is drawn.
                sourceSize.width: Math.floor(width * Screen.devicePixelRatio)
                sourceSize.height: Math.floor(height * Screen.devicePixelRatio)
                source: width > 0 && height > 0 ? App.reviewPhotos.preview : ""
            }
        }
    }

    Dialog {
        id: removeManualPhotosQuestion
        objectName: "removeManualPhotosQuestion"
        modal: true
        anchors.centerIn: Overlay.overlay
        title: qsTr("Remove Manual Photos?")
        closePolicy: Popup.CloseOnEscape
        Label { text: qsTr("This will remove all manual photos, and re-generate from the clips.") }
        footer: DialogButtonBox {
            Button {
                objectName: "removeManualPhotosOK"
                text: qsTr("OK")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onAccepted: App.reviewPhotos.removeManualPhotos()
    }
    ReviewThumbnailPreviews {}

    Dialog {
        objectName: "reUploadQuestion"
        modal: true
        anchors.centerIn: Overlay.overlay
        visible: column.vm !== null && column.vm.showReUploadAlert
        title: qsTr("Re-Upload This Jump?")
        closePolicy: Popup.CloseOnEscape
        Label { text: qsTr("This jump has already been uploaded.") }
        footer: DialogButtonBox {
            Button {
                objectName: "reUploadButton"
                text: qsTr("Re-Upload")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: column.vm.reApprove()
            }
            Button {
                objectName: "leaveExistingButton"
                text: qsTr("Leave Existing Upload")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onRejected: if (column.vm && column.vm.showReUploadAlert) column.vm.leaveExisting()
    }

    Dialog {
        objectName: "unlockQuestion"
        modal: true
        anchors.centerIn: Overlay.overlay
        visible: column.vm !== null && column.vm.showUnlockAlert
        title: qsTr("Unlock This Jump?")
        closePolicy: Popup.CloseOnEscape
        Label {
            text: qsTr("This will un-approve the jump, and stop any current uploads.\nIf the upload has already completed, that will remain live.")
        }
        footer: DialogButtonBox {
            Button {
                objectName: "unlockButton"
                text: qsTr("Unlock")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: column.vm.confirmUnlock()
            }
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
        onRejected: if (column.vm) column.vm.showUnlockAlert = false
    }
}
