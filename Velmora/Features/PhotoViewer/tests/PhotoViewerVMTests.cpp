// The photo viewer's model on a folder of photo files named as the photos step names them: selection by
// click, Shift and Ctrl, delete and restore by name, the featured section, adding stills and the reload.
#include "Velmora/Features/Info/tests/Eventually.h"
#include "Velmora/Features/PhotoViewer/PhotoThumbnails.h"
#include "Velmora/Features/PhotoViewer/PhotoViewerVM.h"
#include "Velmora/Models/Photos/PhotoFilename.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include "TYObserver/NotificationCenter.h"
#include "VLMHelpers/FilePath.h"
#include "tests/support/Fifo.h"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vlm {
namespace {

// Reads a photos folder as the application's photo processing does; processes nothing.
class FolderPhotos final : public StillsPhotoProcessing {
public:
    std::vector<GeneratedPhoto> photos(const std::filesystem::path& folder) const override {
        return GeneratedPhoto::photos(folder, false);
    }
    QCoro::Task<ManualPhotoResult> process(std::vector<ImportFileRef>, std::optional<ImageRenderConfig>,
                                           std::filesystem::path, std::shared_ptr<TYProgress>) override {
        throw std::runtime_error("not in these tests");
        co_return ManualPhotoResult{};
    }
};

class PhotoViewerTest : public test::ProjectEnv, public ::testing::Test {
protected:
    Dependencies::Override<StillsPhotoProcessingKey> folderPhotos{std::make_shared<FolderPhotos>()};
    std::filesystem::path photoFolder() const { return dir.path() / "photos"; }

    // Photo i: clip index i, featured when listed in `featured`.
    void writePhotos(int count, std::set<int> featured = {}) {
        std::filesystem::create_directories(photoFolder());
        for (int i = 0; i < count; ++i) {
            ProvidesPhotoFilename name;
            name.clipIndex = i;
            name.clipType = ClipType::freefall;
            name.requestedSeconds = 1;
            name.featured = featured.count(i) > 0;
            QImage image(8, 6, QImage::Format_RGB32);
            image.fill(Qt::blue);
            ASSERT_TRUE(image.save(QString::fromStdString((photoFolder() / (name.photoFilename() + ".jpg")).string())));
        }
    }
    ProjectRef project(bool stills) {
        auto source = stills ? StillsMediaSource::make({ImportFile::make("2026-12-17 Stills", "IMG_0001.JPG")}) : nullptr;
        auto manager = StillsSourceManager::make(source);
        manager->setExtractedPhotoDirectory(photoFolder());
        return Project::make(nullptr, manager, std::string("Photos"), std::nullopt);
    }
    std::shared_ptr<PhotoViewerVM> viewer(const ProjectRef& p) {
        auto vm = PhotoViewerVM::make(p);
        loads = 0;
        QObject::connect(vm.get(), &PhotoViewerVM::reloaded, [this] { ++loads; });
        EXPECT_TRUE(test::eventually([&] { return loads > 0; }));
        return vm;
    }
    static std::set<std::filesystem::path> paths(const std::vector<GeneratedPhoto>& photos, std::vector<int> at) {
        std::set<std::filesystem::path> out;
        for (int i : at)
            out.insert(photos[std::size_t(i)].imagePath());
        return out;
    }
    static QVariant row(const std::shared_ptr<PhotoViewerVM>& vm, int at, PhotoGridModel::Role role) {
        return vm->grid()->data(vm->grid()->index(at), role);
    }
    int loads = 0;
};

TEST_F(PhotoViewerTest, ClickShiftAndCtrlSelect) {
    writePhotos(6);
    auto vm = viewer(project(false));
    ASSERT_EQ(vm->count(), 6);
    const auto& all = vm->photos();

    vm->clicked(0, PhotoViewerVM::none);
    vm->clicked(3, PhotoViewerVM::shift);
    EXPECT_EQ(vm->selectedPhotos(), paths(all, {0, 1, 2, 3}));
    // Back to B: a range only adds.
    vm->clicked(1, PhotoViewerVM::shift);
    EXPECT_EQ(vm->selectedPhotos(), paths(all, {0, 1, 2, 3}));
    // Ctrl removes a selected one and adds an unselected one.
    vm->clicked(2, PhotoViewerVM::command);
    EXPECT_EQ(vm->selectedPhotos(), paths(all, {0, 1, 3}));
    vm->clicked(5, PhotoViewerVM::command);
    EXPECT_EQ(vm->selectedPhotos(), paths(all, {0, 1, 3, 5}));
    // A plain click starts again.
    vm->clicked(4, PhotoViewerVM::none);
    EXPECT_EQ(vm->selectedPhotos(), paths(all, {4}));
}

TEST_F(PhotoViewerTest, AShiftClickBeforeAnyClickIsAPlainOne) {
    writePhotos(3);
    auto vm = viewer(project(false));
    vm->clicked(2, PhotoViewerVM::shift);
    EXPECT_EQ(vm->selectedPhotos(), paths(vm->photos(), {2}));
    auto other = viewer(project(false));
    other->clicked(1, PhotoViewerVM::shift | PhotoViewerVM::command);
    EXPECT_EQ(other->selectedPhotos(), paths(other->photos(), {1}));
}

TEST_F(PhotoViewerTest, TheTrashButtonDeletesAndRestoresByName) {
    writePhotos(4);
    auto p = project(false);
    auto vm = viewer(p);
    const auto& all = vm->photos();
    auto deletedNames = [&] { return p->stillsSources()->deletedPhotos(); };

    // A and B selected: the trash on B deletes both.
    vm->clicked(0, PhotoViewerVM::none);
    vm->clicked(1, PhotoViewerVM::command);
    vm->trashClicked(1, PhotoViewerVM::none);
    EXPECT_EQ(deletedNames(), (std::set<std::string>{all[0].photoName(), all[1].photoName()}));

    // The trash on an unselected C selects and deletes C alone.
    vm->trashClicked(2, PhotoViewerVM::none);
    EXPECT_EQ(vm->selectedPhotos(), paths(all, {2}));
    EXPECT_EQ(deletedNames().size(), 3u);

    // A deleted, D kept, both selected: the trash on A restores both; on D it deletes both.
    vm->clicked(0, PhotoViewerVM::none);
    vm->clicked(3, PhotoViewerVM::command);
    vm->trashClicked(0, PhotoViewerVM::none);
    EXPECT_EQ(deletedNames(), (std::set<std::string>{all[1].photoName(), all[2].photoName()}));
    vm->trashClicked(3, PhotoViewerVM::none);
    EXPECT_EQ(deletedNames(), (std::set<std::string>{all[0].photoName(), all[1].photoName(), all[2].photoName(),
                                                     all[3].photoName()}));

    // Deleted photos stay listed and on disk, dimmed; the header counts them and says how many are deleted.
    EXPECT_EQ(vm->count(), 4);
    EXPECT_EQ(vm->header(), "All - 4 (4 deleted)");
    QSignalSpy headerRedrawn(vm.get(), &PhotoViewerVM::headerChanged);
    vm->clicked(0, PhotoViewerVM::none);
    vm->trashClicked(0, PhotoViewerVM::none);
    EXPECT_EQ(headerRedrawn.count(), 1);
    EXPECT_EQ(vm->header(), "All - 4 (3 deleted)");
    for (const auto& photo : all)
        EXPECT_TRUE(std::filesystem::exists(photo.imagePath()));
    EXPECT_FALSE(row(vm, 0, PhotoGridModel::deleted).toBool());
    EXPECT_TRUE(row(vm, 1, PhotoGridModel::deleted).toBool());
}

TEST_F(PhotoViewerTest, TheFeaturedSectionShowsOnlyFeaturedPhotos) {
    writePhotos(5, {1, 3});
    auto vm = viewer(project(false));
    EXPECT_EQ(vm->header(), "All - 5");
    EXPECT_EQ(vm->grid()->rowCount(), 5);
    vm->setShowFeatured(true);
    EXPECT_EQ(vm->header(), "Featured - 2");
    ASSERT_EQ(vm->grid()->rowCount(), 2);
    EXPECT_EQ(row(vm, 0, PhotoGridModel::name).toString().toStdString(), vm->photos()[1].photoName());
    // A range in the featured section is measured on the featured list.
    vm->clicked(0, PhotoViewerVM::none);
    vm->clicked(1, PhotoViewerVM::shift);
    EXPECT_EQ(vm->selectedPhotos(), paths(vm->photos(), {1, 3}));
}

TEST_F(PhotoViewerTest, ItReloadsOnlyForItsOwnProject) {
    writePhotos(2);
    auto p = project(false);
    auto vm = viewer(p);
    loads = 0;
    auto other = project(false);
    postNotification("PhotosStepDidGeneratePhotos", other.get());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(loads, 0);
    writePhotos(3);
    postNotification("PhotosStepDidGeneratePhotos", p.get());
    ASSERT_TRUE(test::eventually([&] { return loads == 1; }));
    EXPECT_EQ(vm->count(), 3);
}

TEST_F(PhotoViewerTest, AddingStillsNeedsAStillCameraSource) {
    writePhotos(1);
    auto without = project(false);
    auto vm = viewer(without);
    EXPECT_FALSE(vm->addPhotos({ImportFile::make("2026-12-17 Stills", "IMG_0002.JPG")}));
    EXPECT_FALSE(vm->refusal().isEmpty());
    EXPECT_TRUE(services->processorLog->restarts.empty());

    auto with = project(true);
    auto stillsVM = viewer(with);
    EXPECT_TRUE(stillsVM->addPhotos({ImportFile::make("2026-12-17 Stills", "IMG_0002.JPG")}));
    EXPECT_EQ(with->stillsSources()->source()->files().size(), 2u);
    ASSERT_TRUE(test::eventually([&] { return !services->processorLog->restarts.empty(); }));
    EXPECT_EQ(services->processorLog->restarts.back(), std::make_pair(ProcessStepType::photos, std::string("manual: photos added")));

    stillsVM->removeManualPhotos();
    EXPECT_EQ(with->stillsSources()->source(), nullptr);
    ASSERT_TRUE(test::eventually([&] { return services->processorLog->restarts.size() == 2; }));
    EXPECT_EQ(services->processorLog->restarts.back().second, "manual: manual photos removed");
}

// Files picked that are not pictures are left out and named; the pictures among them are added.
TEST_F(PhotoViewerTest, AddingLeavesOutFilesThatAreNotPictures) {
    writePhotos(1);
    auto with = project(true);
    auto vm = viewer(with);
    const auto file = [](const char* name) { return ImportFile::make("2026-12-17 Stills", name); };
    struct Case {
        const char* name;
        std::vector<ImportFileRef> files;
        bool added;
        std::size_t filesAfter;
        QString refusal;
    };
    const Case cases[] = {
        {"only other files: nothing added", {file("GX010001.MP4"), file("notes.txt")}, false, 1,
         "Not a picture, not added: GX010001.MP4, notes.txt"},
        {"pictures and a movie: the pictures", {file("IMG_0002.JPG"), file("clip.mov"), file("IMG_0003.png")}, true, 3,
         "Not a picture, not added: clip.mov"},
        {"pictures only: no sentence", {file("IMG_0004.jpeg")}, true, 4, ""},
    };
    std::size_t restarts = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(vm->addPhotos(c.files), c.added) << c.name;
        EXPECT_EQ(with->stillsSources()->source()->files().size(), c.filesAfter) << c.name;
        EXPECT_EQ(vm->refusal(), c.refusal) << c.name;
        if (c.added)
            ++restarts;
        ASSERT_TRUE(test::eventually([&] { return services->processorLog->restarts.size() == restarts; })) << c.name;
    }
    for (const auto& f : with->stillsSources()->source()->files())
        EXPECT_TRUE(isImageFileType(f->path())) << f->path();
}

TEST_F(PhotoViewerTest, TheLastPhotoClickedIsToldWhenItChanges) {
    writePhotos(3);
    auto vm = viewer(project(false));
    QSignalSpy changes(vm.get(), &PhotoViewerVM::lastSelectedChanged);
    EXPECT_FALSE(vm->lastSelectedPhoto());
    vm->clicked(1, PhotoViewerVM::none);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(vm->lastSelectedPhoto()->imagePath(), vm->photos()[1].imagePath());
    vm->clicked(1, PhotoViewerVM::none); // the same photo again
    EXPECT_EQ(changes.count(), 1);
    vm->trashClicked(2, PhotoViewerVM::none);
    EXPECT_EQ(changes.count(), 2);
    vm->clicked(0, PhotoViewerVM::shift);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(vm->lastSelectedPhoto()->imagePath(), vm->photos()[0].imagePath());
}

// The preview's address reads the photo itself, never its small side file, and only from an allowed folder.
TEST_F(PhotoViewerTest, APhotoAddressReadsThePhotoItself) {
    writePhotos(1);
    auto vm = viewer(project(false));
    const auto photo = vm->photos()[0].imagePath();
    auto thumb = photo;
    thumb += ".thm";
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(small.save(QString::fromStdString(thumb.string()), "JPG"));
    const int token = photoThumbnails::allow(photoFolder());
    const auto id = [](const QString& address) { return address.mid(QStringLiteral("image://photos/").size()); };

    const auto whole = photoThumbnails::read(id(photoThumbnails::photoAddress(token, photo)), QSize(0, 0));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), QSize(600, 450)) << "the 8x6 blue photo, fitted to the default width";
    EXPECT_GT(qBlue(whole->pixel(300, 225)), 200);
    const auto side = photoThumbnails::read(id(photoThumbnails::address(token, photo)), QSize(0, 0));
    ASSERT_TRUE(side);
    EXPECT_GT(qRed(side->pixel(300, 225)), 200) << "the grid's address reads the side file";

    // A name outside the folder or a token nobody was given reads nothing.
    EXPECT_FALSE(photoThumbnails::read(id(photoThumbnails::photoAddress(token, "missing.jpg")), QSize(0, 0)));
    EXPECT_FALSE(photoThumbnails::read(QStringLiteral("9999/") + id(photoThumbnails::photoAddress(token, photo)).section('/', 1),
                                       QSize(0, 0)));
    EXPECT_FALSE(photoThumbnails::read(QString::number(token) + QStringLiteral("/Li4/photo"), QSize(0, 0))) << "\"..\"";
}

// The provider reads regular files in the allowed folder itself and pictures of a camera's size only: a link
// to a picture elsewhere is not shown, a FIFO (which would hold a provider thread for good) or a folder reads
// nothing at once, a side file that is not a regular file gives way to the photo, and a picture whose header
// claims more pixels than any camera's photo is refused before it is decoded.
TEST_F(PhotoViewerTest, OnlyRegularFilesInTheFolderAndPicturesOfACameraSizeAreRead) {
    const auto folder = photoFolder();
    const auto outside = dir.path() / "outside";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(outside);
    const auto save = [](const QImage& image, const std::filesystem::path& path, const char* format) {
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format)) << path;
    };
    QImage blue(8, 6, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QImage red(8, 6, QImage::Format_RGB32);
    red.fill(Qt::red);
    save(red, outside / "elsewhere.jpg", "JPG");
    for (const char* name : {"photo.jpg", "side.jpg", "fifoside.jpg", "small.jpg"})
        save(blue, folder / name, "JPG");
    save(red, folder / "small.jpg.thm", "JPG");
    std::filesystem::create_symlink(outside / "elsewhere.jpg", folder / "link.jpg");
    std::filesystem::create_symlink(outside / "elsewhere.jpg", folder / "side.jpg.thm");
    std::filesystem::create_directory(folder / "folder.jpg");
    const test::Fifo pipe(folder / "pipe.jpg");
    const test::Fifo sidePipe(folder / "fifoside.jpg.thm");
    {
        // 132 megapixels: the decoder would read it at an eighth of its size, still seconds of work.
        QImage huge(12000, 11000, QImage::Format_Grayscale8);
        huge.fill(128);
        save(huge, folder / "huge.jpg", "JPG");
    }
    const int token = photoThumbnails::allow(folder);
    const auto id = [](const QString& address) { return address.mid(QStringLiteral("image://photos/").size()); };

    enum class Shown { nothing, blue, red };
    struct Case {
        const char* name;
        bool whole;
        Shown shown;
    };
    for (const auto& c : std::vector<Case>{{"photo.jpg", false, Shown::blue},
                                           {"small.jpg", false, Shown::red},
                                           {"small.jpg", true, Shown::blue},
                                           {"link.jpg", false, Shown::nothing},
                                           {"link.jpg", true, Shown::nothing},
                                           {"side.jpg", false, Shown::blue},
                                           {"pipe.jpg", false, Shown::nothing},
                                           {"pipe.jpg", true, Shown::nothing},
                                           {"fifoside.jpg", false, Shown::blue},
                                           {"folder.jpg", false, Shown::nothing},
                                           {"huge.jpg", true, Shown::nothing},
                                           {"huge.jpg", false, Shown::nothing}}) {
        SCOPED_TRACE(std::string(c.name) + (c.whole ? " whole" : " for the grid"));
        const auto address = c.whole ? photoThumbnails::photoAddress(token, c.name) : photoThumbnails::address(token, c.name);
        std::optional<QImage> image;
        const auto& fifo = std::string(c.name) == "fifoside.jpg" ? sidePipe : pipe;
        EXPECT_TRUE(fifo.endsWithin([&] { image = photoThumbnails::read(id(address), QSize(80, 60)); }))
            << "the read waited on a FIFO";
        EXPECT_EQ(image.has_value(), c.shown != Shown::nothing);
        if (!image || c.shown == Shown::nothing)
            continue;
        EXPECT_EQ(image->size(), QSize(80, 60));
        const QRgb middle = image->pixel(40, 30);
        EXPECT_GT(c.shown == Shown::blue ? qBlue(middle) : qRed(middle), 200);
    }
}

// What the grid's cells are told: a click or the trash changes the rows' flags in place (the grid keeps its
// cells and their pictures), a reload or a change of section replaces the rows in one go.
TEST_F(PhotoViewerTest, TheGridKeepsItsRowsWhenTheSelectionOrTheDeletedSetChanges) {
    writePhotos(6, {1, 4});
    auto vm = viewer(project(false));
    auto* grid = vm->grid();
    ASSERT_EQ(grid->rowCount(), 6);
    QSignalSpy resets(grid, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(grid, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(grid, &QAbstractItemModel::dataChanged);
    auto selected = [&] {
        std::vector<int> out;
        for (int i = 0; i < grid->rowCount(); ++i)
            if (row(vm, i, PhotoGridModel::selected).toBool())
                out.push_back(i);
        return out;
    };
    auto lastRoles = [&] { return changes.last().at(2).value<QList<int>>(); };

    vm->clicked(1, PhotoViewerVM::none);
    vm->clicked(3, PhotoViewerVM::shift);
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(lastRoles(), QList<int>{PhotoGridModel::selected});

    vm->trashClicked(2, PhotoViewerVM::none);
    EXPECT_TRUE(row(vm, 1, PhotoGridModel::deleted).toBool());
    EXPECT_TRUE(row(vm, 3, PhotoGridModel::deleted).toBool());
    EXPECT_FALSE(row(vm, 0, PhotoGridModel::deleted).toBool());
    bool toldDeleted = false;
    for (const auto& change : changes)
        toldDeleted = toldDeleted || change.at(2).value<QList<int>>() == QList<int>{PhotoGridModel::deleted};
    EXPECT_TRUE(toldDeleted);
    EXPECT_EQ(resets.size(), 0) << "a click rebuilt the grid";

    // The featured section: one reset, its own rows, the selection shown on them.
    vm->setShowFeatured(true);
    EXPECT_EQ(resets.size(), 1);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(row(vm, 1, PhotoGridModel::name).toString().toStdString(), vm->photos()[4].photoName());
    EXPECT_EQ(selected(), (std::vector<int>{0}));
    EXPECT_TRUE(row(vm, 0, PhotoGridModel::featured).toBool());

    // New photos from the photos step: one reset, never a row at a time.
    writePhotos(9, {1, 4});
    vm->setShowFeatured(false);
    postNotification("PhotosStepDidGeneratePhotos", vm->project().get());
    ASSERT_TRUE(test::eventually([&] { return grid->rowCount() == 9; }));
    EXPECT_EQ(resets.size(), 3);
    EXPECT_EQ(inserts.size(), 0);
}

// Pictures written with a colour of their own, so a read tells which file it came from.
class PhotoThumbnailsTest : public PhotoViewerTest {
protected:
    static void write(const std::filesystem::path& file, QSize size, Qt::GlobalColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPG"));
    }
    static QColor centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }
};

TEST_F(PhotoThumbnailsTest, APictureIsTheSideFileOrThePhotoFittedExactlyToItsCell) {
    const auto folder = photoFolder();
    std::filesystem::create_directories(folder);
    write(folder / "wide.jpg", {1920, 1080}, Qt::blue);
    write(folder / "small.jpg", {64, 36}, Qt::blue);
    write(folder / "sided.jpg", {1920, 1080}, Qt::blue);
    write(folder / "sided.jpg.thm", {600, 338}, Qt::red);
    const int token = photoThumbnails::allow(folder);
    EXPECT_EQ(photoThumbnails::allow(folder), token) << "a folder keeps its token";

    struct Case {
        const char* what;
        const char* file;
        QSize bound;
        QSize size;
        QColor colour;
    };
    const Case cases[] = {
        {"a full photo shrinks to the cell's height", "wide.jpg", {215, 120}, {213, 120}, Qt::blue},
        {"and to the cell's width", "wide.jpg", {300, 300}, {300, 168}, Qt::blue},
        {"a small picture grows to fill the cell", "small.jpg", {256, 144}, {256, 144}, Qt::blue},
        {"the side file is read when there is one", "sided.jpg", {215, 120}, {213, 120}, Qt::red},
        {"without a size: 600 wide", "wide.jpg", {}, {600, 337}, Qt::blue},
    };
    for (const auto& c : cases) {
        const auto address = photoThumbnails::address(token, c.file);
        ASSERT_TRUE(address.startsWith("image://photos/")) << address.toStdString();
        const auto image = photoThumbnails::read(address.mid(int(strlen("image://photos/"))), c.bound);
        ASSERT_TRUE(image.has_value()) << c.what;
        EXPECT_EQ(image->size(), c.size) << c.what;
        const auto colour = centre(*image);
        EXPECT_LT(std::abs(colour.red() - QColor(c.colour).red()) + std::abs(colour.blue() - QColor(c.colour).blue()), 40)
            << c.what;
    }
}

TEST_F(PhotoThumbnailsTest, OnlyFilesInAnAllowedFolderAreRead) {
    const auto folder = photoFolder();
    std::filesystem::create_directories(folder / "inner");
    write(folder / "inner" / "a.jpg", {64, 36}, Qt::blue);
    write(dir.path() / "outside.jpg", {64, 36}, Qt::blue);
    std::filesystem::create_directories(folder / "inner");
    const int token = photoThumbnails::allow(folder / "inner");
    auto name = [](const std::string& n) {
        return QString::fromLatin1(QByteArray::fromStdString(n).toBase64(QByteArray::Base64UrlEncoding |
                                                                         QByteArray::OmitTrailingEquals));
    };
    const QString t = QString::number(token);
    struct Case {
        const char* what;
        QString id;
        bool read;
    };
    const Case cases[] = {
        {"a photo of the folder", t + "/" + name("a.jpg"), true},
        {"a missing file", t + "/" + name("b.jpg"), false},
        {"the folder above", t + "/" + name("../../outside.jpg"), false},
        {"a path", t + "/" + name(dir.path().string() + "/outside.jpg"), false},
        {"the folder itself", t + "/" + name(".."), false},
        {"a token never given", QString::number(token + 1000) + "/" + name("a.jpg"), false},
        {"no token", name("a.jpg"), false},
        {"a name that is no base64", t + "/a.jpg!", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(photoThumbnails::read(c.id, {64, 64}).has_value(), c.read) << c.what;
}

TEST_F(PhotoViewerTest, EachRowsPictureAddressReadsThatPhoto) {
    writePhotos(3);
    auto vm = viewer(project(false));
    for (int i = 0; i < 3; ++i) {
        const auto address = row(vm, i, PhotoGridModel::thumbnailUrl).toString();
        const QString prefix = "image://photos/";
        ASSERT_TRUE(address.startsWith(prefix));
        EXPECT_EQ(photoThumbnails::read(address.mid(prefix.size()), {8, 6}).value_or(QImage()).size(), QSize(8, 6));
        EXPECT_EQ(row(vm, i, PhotoGridModel::fileName).toString().toStdString(),
                  vm->photos()[std::size_t(i)].imagePath().filename().string());
    }
}

// Still-camera files in a folder of their own: each a plain picture of its own width, so a sample tells which
// file it came from.
class SampleStillsTest : public PhotoViewerTest {
protected:
    Dependencies::Override<ImportFolderProviderKey> imports{std::make_shared<FixedFolderProvider>(dir.path() / "imports")};

    ProjectRef stillsProject(const std::vector<ImportFile::QrState>& states) {
        std::vector<ImportFileRef> files;
        for (std::size_t i = 0; i < states.size(); ++i) {
            auto file = ImportFile::make("2026-12-17 Stills", "IMG_000" + std::to_string(i) + ".JPG");
            std::filesystem::create_directories(file->path().parent_path());
            QImage image(int(100 + i), 50, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            EXPECT_TRUE(image.save(QString::fromStdString(file->path().string()), "JPG"));
            file->setQrState(states[i]);
            files.push_back(file);
        }
        auto manager = StillsSourceManager::make(StillsMediaSource::make(files));
        manager->setExtractedPhotoDirectory(photoFolder());
        return Project::make(nullptr, manager, std::string("Stills"), std::nullopt);
    }
    static PhotoViewerVM::Samples samples(const std::shared_ptr<PhotoViewerVM>& vm) {
        std::optional<PhotoViewerVM::Samples> out;
        [](std::shared_ptr<PhotoViewerVM> vm, std::optional<PhotoViewerVM::Samples>& out) -> QCoro::Task<void> {
            out = co_await vm->sampleStills();
        }(vm, out);
        EXPECT_TRUE(test::eventually([&] { return out.has_value(); }));
        return out.value_or(PhotoViewerVM::Samples{});
    }
    static std::optional<int> width(const std::optional<QImage>& image) {
        return image ? std::optional<int>(image->width()) : std::nullopt;
    }
};

TEST_F(SampleStillsTest, SamplesAreTakenHalfWayAndThreeQuartersThroughTheFilesWithoutACode) {
    using Q = ImportFile::QrState;
    struct Case {
        const char* name;
        std::vector<Q> states;
        std::optional<int> first, second;
    };
    const Case cases[] = {
        {"four plain files: the third and the fourth", {Q::none(), Q::none(), Q::none(), Q::none()}, 102, 103},
        {"one plain file: it twice", {Q::none()}, 100, 100},
        {"a card shot and unexamined files are left out",
         {Q::qr("card"), Q::none(), Q::undetermined(), Q::failed(), Q::none()}, 104, 104},
        {"no plain file", {Q::qr("card"), Q::undetermined()}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto [first, second] = samples(viewer(stillsProject(c.states)));
        EXPECT_EQ(width(first), c.first) << c.name;
        EXPECT_EQ(width(second), c.second) << c.name;
    }
    const auto [first, second] = samples(viewer(project(false)));
    EXPECT_FALSE(first || second) << "without a still camera";
}

TEST_F(SampleStillsTest, SamplesAreAtMost600PixelsAndAMissingFileLeavesTheOtherFirst) {
    auto p = stillsProject({ImportFile::QrState::none(), ImportFile::QrState::none(), ImportFile::QrState::none()});
    const auto& files = p->stillsSources()->source()->files();
    QImage big(1800, 1200, QImage::Format_RGB32);
    big.fill(Qt::gray);
    ASSERT_TRUE(big.save(QString::fromStdString(files[2]->path().string()), "JPG"));
    std::filesystem::remove(files[1]->path()); // the half-way pick
    const auto [first, second] = samples(viewer(p));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->width(), 600);
    EXPECT_FALSE(second.has_value());
}

TEST_F(PhotoViewerTest, SavingTheProcessingOverrideStoresItAndRedoesThePhotos) {
    writePhotos(1);
    auto p = project(true);
    auto vm = viewer(p);
    auto own = ImageRenderConfig::neutral();
    own.picSaturation = 0.5;
    vm->saveProcessingOverride(own);
    EXPECT_TRUE(vm->processing());
    EXPECT_EQ(p->overrideProcessingSettings(), own);
    ASSERT_TRUE(test::eventually([&] { return !services->processorLog->restarts.empty(); }));
    EXPECT_EQ(services->processorLog->restarts.back(),
              std::make_pair(ProcessStepType::photos, std::string("manual: image processing override changed")));

    // The next reload (the photos step's notice) ends the spinner.
    postNotification("PhotosStepDidGeneratePhotos", p.get());
    ASSERT_TRUE(test::eventually([&] { return !vm->processing(); }));
    vm->saveProcessingOverride(std::nullopt);
    EXPECT_FALSE(p->overrideProcessingSettings().has_value());
}

} // namespace
} // namespace vlm
