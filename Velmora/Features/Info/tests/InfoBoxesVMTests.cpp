// When each notice box of the info column shows, on the real status, permission and import models: paused
// uploads and "Enable Uploads", the status warning and its colour, the permission rows, the import box's
// title, the support group and its QR code, and the computer id.
#include "Velmora/Features/Info/InfoBoxesVM.h"

#include "DZInfo/DZInfoManager.h"
#include "TYHelpers/Dependencies.h"
#include "VLMHelpers/Defaults.h"
#include "VLMHelpers/UserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vlm {
namespace {

// A status item whose level the test sets.
class PlainItem final : public StatusItem {
public:
    QString view() const override { return QStringLiteral("DiskSpaceView"); }
};

class InfoBoxesTest : public ::testing::Test {
protected:
    std::shared_ptr<UserDefaults> suite = UserDefaults::makeTemporary();
    Dependencies::Override<UserDefaultsKey> suiteOverride{suite};
    std::shared_ptr<DummyDZInfo> dz = std::make_shared<DummyDZInfo>();
    Dependencies::Override<DZInfoProviderKey> dzOverride{dz};
    PlainItem first;
    PlainItem second;
    // Holds the addresses of the two items, which are therefore declared before it and destroyed
    // after it.
    StatusVM status{{&first, &second}};
    RemovableVolumeAccess access = RemovableVolumeAccess::granted;
    BonjourStatus bonjour = BonjourStatus::published;
    // The functions read the fixture's variables when they are called, so a value set later in a
    // test counts at the next probe.
    PermissionsVM permissions{[this] { return access; }, [this] { return bonjour; }};
    ImportListVM imports{ImportListVM::Empty{}};

    // The result points into the fixture and must not outlive it. It is built directly in the
    // caller's variable, which a QObject needs because it can't be copied or moved; returning a
    // named local would not compile.
    InfoBoxesVM boxes() {
        InfoBoxesVM::Sources s;
        s.status = &status;
        s.permissions = &permissions;
        s.imports = &imports;
        s.bonjour = [this] { return bonjour; };
        return InfoBoxesVM(s);
    }
};

TEST_F(InfoBoxesTest, NothingToTellShowsOnlyTheSupportBox) {
    auto vm = boxes();
    EXPECT_FALSE(vm.musicVisible());
    EXPECT_FALSE(vm.uploadsPaused());
    EXPECT_FALSE(vm.statusVisible());
    EXPECT_FALSE(vm.permissionsVisible());
    EXPECT_FALSE(vm.importsVisible());
    EXPECT_TRUE(vm.supportGroupUrl().isEmpty());
    ASSERT_EQ(vm.helpLinks().size(), 3);
    // Each row's title links to its page; the "&" of "Filming & Editing" is shown, not read as markup.
    const auto filming = vm.helpLinks()[2].toMap();
    EXPECT_EQ(filming["title"].toString(), "Filming & Editing");
    // The title is plain text but the link is markup, so only the link's text has the ampersand
    // escaped.
    EXPECT_EQ(filming["text"].toString(),
              "<a href=\"" + filming["url"].toString() + "\">Filming &amp; Editing</a>");
}

TEST_F(InfoBoxesTest, EnableUploadsClearsTheSettingAndTheBoxFollowsIt) {
    auto vm = boxes();
    // Watches from before the write, since the setting is changed behind the model's back and the
    // box must announce it unasked.
    QSignalSpy spy(&vm, &InfoBoxesVM::changed);
    Defaults::pauseUploads.write(true);
    EXPECT_TRUE(vm.uploadsPaused());
    EXPECT_GE(spy.count(), 1);
    vm.enableUploads();
    EXPECT_FALSE(Defaults::pauseUploads.read());
    EXPECT_FALSE(vm.uploadsPaused());
}

TEST_F(InfoBoxesTest, TheStatusBoxTakesTheWorstItemsColour) {
    auto vm = boxes();
    struct Case {
        StatusLevel a, b;
        bool shown;
        QString colour;
    };
    // An error outranks a warning whichever item has it: warning with error gives red. With both
    // items ok the box is hidden and its colour rests at orange.
    for (const auto& c : std::vector<Case>{{StatusLevel::ok, StatusLevel::ok, false, "orange"},
                                           {StatusLevel::warning, StatusLevel::ok, true, "orange"},
                                           {StatusLevel::warning, StatusLevel::error, true, "red"},
                                           {StatusLevel::ok, StatusLevel::error, true, "red"}}) {
        SCOPED_TRACE(int(c.a) * 10 + int(c.b));
        // One model serves all the cases, so each also tests a change from the case before. The
        // last one lowers the first item from warning to ok while the second stays at error, and
        // the colour stays red.
        first.setStatus(c.a);
        second.setStatus(c.b);
        EXPECT_EQ(vm.statusVisible(), c.shown);
        EXPECT_EQ(vm.statusColour(), c.colour);
    }
}

TEST_F(InfoBoxesTest, EachPermissionRowHasItsOwnRule) {
    struct Case {
        const char* name;
        RemovableVolumeAccess access;
        BonjourStatus bonjour;
        bool serverOn;
        bool volumes, network;
    };
    // The network row needs both a failed announcement and the server switched on: the first case
    // has the failure with the server off and shows only the volumes row. Undetermined access and
    // an unknown announcement are not failures and show nothing.
    const std::vector<Case> cases{
        {"volumes denied, server off, announcement failed", RemovableVolumeAccess::denied, BonjourStatus::failed, false, true, false},
        {"server on, announcement failed", RemovableVolumeAccess::granted, BonjourStatus::failed, true, false, true},
        {"both", RemovableVolumeAccess::denied, BonjourStatus::failed, true, true, true},
        {"all well", RemovableVolumeAccess::granted, BonjourStatus::published, true, false, false},
        {"undetermined", RemovableVolumeAccess::undetermined, BonjourStatus::unknown, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        access = c.access;
        bonjour = c.bonjour;
        Defaults::vidServerEnabled.write(c.serverOn);
        // Granted access is final for a process: each case probes with a model of its own.
        PermissionsVM fresh([&] { return c.access; }, [&] { return c.bonjour; });
        // The access is read by this probe, so it runs before the boxes are asked about the
        // volumes row.
        fresh.checkRemovableVolumeAccess();
        // The status and import models are left out, so the boxes must also work with only some of
        // their sources.
        InfoBoxesVM::Sources sources;
        sources.permissions = &fresh;
        sources.bonjour = [&] { return c.bonjour; };
        InfoBoxesVM vm(sources);
        EXPECT_EQ(vm.volumesRowVisible(), c.volumes);
        EXPECT_EQ(vm.localNetworkRowVisible(), c.network);
        EXPECT_EQ(vm.permissionsVisible(), c.volumes || c.network);
    }
}

TEST_F(InfoBoxesTest, TheImportBoxSaysWhetherFoldersAreStillOnTheirWay) {
    auto vm = boxes();
    EXPECT_FALSE(vm.importsVisible());
    auto file = ImportFile::make("2026-12-17 Jump", "GX010001.MP4");
    auto folder = ImportFolder::makeExisting("2026-12-17 Jump");
    // The folder is still on its way here, neither imported nor checked, which gives the
    // "Processing" title.
    folder->setFiles({file});
    imports.add(folder);
    EXPECT_TRUE(vm.importsVisible());
    EXPECT_EQ(vm.importsTitle(), "Processing Imports");
    EXPECT_EQ(vm.importsSymbol(), "gear");

    // All three steps are needed for the folder to count as checked: it is fully copied, its file
    // has no QR code, and the analysis has ended. A failed analysis is an end too, so the staff
    // are asked to split the folder rather than left waiting.
    folder->setImported(true);
    file->setQrState(ImportFile::QrState::none());
    file->setAnalysisState(ImportFile::AnalysisState::failed());
    ASSERT_TRUE(folder->qrCheckComplete());
    EXPECT_EQ(vm.importsTitle(), "Please Split Imports");
    EXPECT_EQ(vm.importsSymbol(), "folder.fill.badge.questionmark");
}

TEST_F(InfoBoxesTest, TheSupportGroupsCodeHoldsItsLink) {
    auto vm = boxes();
    EXPECT_TRUE(vm.supportQrCode().isNull());
    const QString link = "https://chat.example.com/group/abc123";
    // The link arrives after the model was built, so the address and the code must follow the info
    // instead of being read once at the start.
    dz->modifyInfo([&](DZInfo& info) { info.whatsappUsersGroupUrl = QUrl(link); });
    EXPECT_EQ(vm.supportGroupUrl(), link);
    const auto code = vm.supportQrCode();
    ASSERT_FALSE(code.isNull());
    EXPECT_EQ(code.width(), 600);
    EXPECT_EQ(code.height(), 600);
}

TEST_F(InfoBoxesTest, TheComputerIdIsTheStoredOneInUpperCase) {
    const QUuid id = QUuid::createUuid();
    Defaults::computerId.write(id);
    auto vm = boxes();
    // Qt writes a UUID in lower case, hence the conversion. Without braces it has 32 hexadecimal
    // digits and 4 hyphens, the 36 characters checked below.
    EXPECT_EQ(vm.computerId(), id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(vm.computerId().size(), 36);
}

} // namespace
} // namespace vlm
