// The Status window: one box per status item in the order the StatusVM gives, each shown by the view its
// item names (upgrade, disk space, backup, eviction, announcement, music library, web service, project saves); an
// item with nothing to say draws no box. Closing it stops nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Window {
    id: root
    objectName: "statusWindow"
    required property StatusVM vm
    title: "Status"
    width: 1400
    height: 800
    // The list is at least 300 by 400 inside its margins.
    minimumWidth: 300 + 2 * scroll.anchors.margins
    minimumHeight: 400 + 2 * scroll.anchors.margins
    color: palette.window

    function statusColour(status) { return status === 2 ? "red" : status === 1 ? "orange" : palette.windowText }

    ScrollView {
        id: scroll
        objectName: "statusList"
        anchors.fill: parent
        anchors.margins: 12
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 10
            Repeater {
                model: root.vm ? root.vm.statusItems : []
                delegate: GroupBox {
                    required property var modelData
                    objectName: "statusBox_" + modelData.view
                    Layout.fillWidth: true
                    // An item with nothing to say (a recent system, an announcement that works) draws no box.
                    visible: content.item !== null && content.item.implicitHeight > 0
                    Loader {
                        id: content
                        width: parent.width
                        property var statusItem: modelData
                        sourceComponent: ({ UpgradeView: upgradeView, DiskSpaceView: diskSpaceView,
                                            BackupStatusView: backupStatusView, EvictionView: evictionView,
                                            BonjourPublishingView: bonjourView,
                                            MusicLibraryView: musicView,
                                            WebServiceView: webServiceView,
                                            ProjectSavesView: projectSavesView })[modelData.view]
                    }
                }
            }
        }
    }

    Component {
        id: upgradeView
        // Nothing at all when the system is recent enough: the box stays empty. The height follows the item,
        // not the wrapper's own visibility, which is false while the box is hidden and would keep it hidden.
        Item {
            implicitHeight: statusItem.osUpgradeRequired ? upgrade.implicitHeight : 0
            StatusItemWrapper {
                id: upgrade
                width: parent.width
                visible: statusItem.osUpgradeRequired
                title: "Upgrade Required"
                Label { text: "Please upgrade to Debian 12"; color: "red" }
                Label { text: "(This version of Debian is not supported)"; color: "red" }
            }
        }
    }

    Component {
        id: diskSpaceView
        StatusItemWrapper {
            title: "Free Disk Space"
            DiskGauge {
                visible: statusItem.hasSpace
                Layout.preferredHeight: 120
                Layout.preferredWidth: 120
                title: "System Drive"
                current: statusItem.spaceGB
                maximum: 200
                suffix: "GB"
                needleDegrees: statusItem.needleDegrees
            }
        }
    }

    Component {
        id: backupStatusView
        StatusItemWrapper {
            title: "Backup Drive - Free Space"
            RowLayout {
                Layout.preferredHeight: 120
                DiskGauge {
                    visible: statusItem.hasLeastSpace
                    Layout.preferredHeight: 120
                    Layout.preferredWidth: 120
                    title: "Backup Drive"
                    current: statusItem.gaugeJumps
                    maximum: 200
                    suffix: "Jumps"
                    needleDegrees: statusItem.needleDegrees
                }
                Label {
                    objectName: "backupStatusText"
                    text: statusItem.statusText
                    color: root.statusColour(statusItem.status)
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            Label {
                visible: statusItem.spaceState !== 0
                text: statusItem.spaceStateText
                color: root.statusColour(statusItem.status)
            }
            // running (3): a busy indicator; ready (2) and succeeded (0): "Run now".
            RowLayout {
                visible: statusItem.state === 3
                BusyIndicator { running: visible; implicitWidth: 24; implicitHeight: 24 }
                Label { text: "Running" }
            }
            Label {
                visible: statusItem.state === 0
                text: "Backed up at: " + statusItem.backedUpAt
                font.pixelSize: 11
            }
            Button {
                objectName: "backupRunNow"
                visible: statusItem.state === 0 || statusItem.state === 2
                text: "Run now"
                onClicked: statusItem.runNow()
            }
        }
    }

    Component {
        id: evictionView
        StatusItemWrapper {
            title: "Eviction Status"
            ColumnLayout {
                spacing: 10
                Label { text: "Projects can be deleted once they are uploaded and backed up" }
                Label { visible: statusItem.hasCounts; text: "Non Evictable Count: " + statusItem.nonEvictableProjectCount }
                Label { visible: statusItem.hasCounts; text: "Evictable Count: " + statusItem.evictableProjectCount }
                Label { objectName: "evictionLastRun"; text: statusItem.lastRunText }
                Button {
                    objectName: "evictionRunNow"
                    visible: statusItem.canRunNow
                    enabled: !statusItem.runningEviction
                    text: "Run now"
                    onClicked: statusItem.runNow()
                }
            }
        }
    }

    Component {
        id: bonjourView
        Item {
            implicitHeight: statusItem.publishingFailed ? publishing.implicitHeight : 0
            StatusItemWrapper {
                id: publishing
                width: parent.width
                visible: statusItem.publishingFailed
                title: "Failed to publish video server"
                Label {
                    objectName: "bonjourAdvice"
                    text: statusItem.advice
                    color: "red"
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }

    Component {
        id: musicView
        Item {
            implicitHeight: statusItem.problem !== "" ? music.implicitHeight : 0
            StatusItemWrapper {
                id: music
                width: parent.width
                visible: statusItem.problem !== ""
                title: "Music Library"
                Label {
                    objectName: "musicProblem"
                    text: statusItem.problem
                    // The reason a sync failed may quote the catalogue or the web service.
                    textFormat: Text.PlainText
                    color: "orange"
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }

    Component {
        id: webServiceView
        // Why the bookings, filmers or dropzone record cannot be had; nothing while they can.
        Item {
            implicitHeight: statusItem.problems.length > 0 ? web.implicitHeight : 0
            StatusItemWrapper {
                id: web
                width: parent.width
                visible: statusItem.problems.length > 0
                title: "Web Service"
                Repeater {
                    model: statusItem.problems
                    Label {
                        objectName: "webServiceProblem" + index
                        required property string modelData
                        required property int index
                        text: modelData
                        textFormat: Text.PlainText
                        color: "orange"
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }

    Component {
        id: projectSavesView
        Item {
            implicitHeight: statusItem.problems.length > 0 ? saves.implicitHeight : 0
            StatusItemWrapper {
                id: saves
                width: parent.width
                visible: statusItem.problems.length > 0
                title: "Jumps Not Saved"
                Repeater {
                    model: statusItem.problems
                    delegate: Label {
                        required property string modelData
                        objectName: "projectSaveProblem"
                        text: modelData
                        textFormat: Text.PlainText
                        color: "red"
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                Label {
                    objectName: "projectSavesAdvice"
                    text: statusItem.advice
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }
}
