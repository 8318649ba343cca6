/*
 * Keeps the splitter and picker sheets in step with the import list. The list's change signals
 * open, replace or close a sheet; a sheet's own close signal is passed back to the list, so both
 * sides end up agreeing. Sheets and previews stay owned by C++ while QML shows them, and the
 * previews are cleared just before a sheet opens with no other one up.
 */
#include "Velmora/Features/App/ImportSheets.h"

#include "TYHelpers/Dependencies.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMHelpers/FilePath.h"

#include <QQmlEngine>
#include <QUrl>

namespace vlm {

ImportSheets::ImportSheets(ImportListVM* list, std::shared_ptr<ImportConverter> converter, DrivesVM* drives,
                           MTPCamerasVM* cameras, std::shared_ptr<FileReveal> reveal, QObject* parent)
    : QObject(parent), m_list(list), m_converter(std::move(converter)), m_reveal(std::move(reveal)),
      m_drives(std::make_unique<DriveStatusModel>(drives)), m_cameras(std::make_unique<CameraStatusModel>(cameras)) {
    if (m_list) {
        connect(m_list.data(), &ImportListVM::showImportSplitterChanged, this, &ImportSheets::followSplitter);
        // openPicker() and closePicker() also write this flag, which leads back here; the m_picker
        // tests end that loop.
        connect(m_list.data(), &ImportListVM::showImportPickerChanged, this, [this] {
            if (m_list && m_list->showImportPicker() && !m_picker)
                openPicker();
            else if (m_list && !m_list->showImportPicker() && m_picker)
                closePicker();
        });
    }
    // Picks up a folder the list already asked for before the signal was connected.
    followSplitter();
}

ImportSheets::~ImportSheets() = default;

void ImportSheets::followSplitter() {
    const auto folder = m_list ? m_list->showImportSplitter() : nullptr;
    if (m_splitter && folder && m_splitter->vm()->folder() == folder)
        return;
    // A running make-jumps task keeps its model; the sheet's list goes.
    if (m_splitter)
        m_splitter.release()->deleteLater();
    if (folder && m_converter) {
        dropPreviewsIfIdle();
        m_splitter = std::make_unique<ImportSplitterRows>(ImportSplitterVM::make(folder, m_converter));
        QQmlEngine::setObjectOwnership(m_splitter.get(), QQmlEngine::CppOwnership);
        connect(m_splitter.get(), &ImportSplitterRows::dismissed, this, &ImportSheets::closeSplitter);
    }
    // The old sheet is only queued for deletion, since its own dismissed signal may have led here;
    // views switch to the new pointer, or null, before it goes.
    emit splitterChanged();
}

void ImportSheets::closeSplitter() {
    if (m_list)
        m_list->setShowImportSplitter(nullptr);
}

void ImportSheets::openPicker() {
    if (m_picker)
        return;
    dropPreviewsIfIdle();
    auto converter = m_converter;
    m_picker = std::make_unique<ImportPickerSheet>(
        std::nullopt,
        [converter](std::vector<ImportFileRef> files) {
            if (!converter || files.empty())
                return;
            // The converter and files are parameters, not captures: a coroutine copies its
            // parameters into its frame, while captures would die with this temporary lambda at
            // the first suspension.
            [](std::shared_ptr<ImportConverter> converter, std::vector<ImportFileRef> files) -> QCoro::Task<void> {
                auto making = converter->makeProjectFrom(std::move(files), std::nullopt,
                                                         ImportConverter::Origin::previousImports);
                try {
                    co_await std::move(making);
                } catch (const std::exception&) {
                    // The converter has shown its alert.
                }
            }(converter, std::move(files));
        },
        Dependencies::get<BookingsProviderKey>());
    QQmlEngine::setObjectOwnership(m_picker.get(), QQmlEngine::CppOwnership);
    connect(m_picker.get(), &ImportPickerSheet::closed, this, [this] { closePicker(); });
    if (m_list)
        m_list->setShowImportPicker(true);
    emit pickerChanged();
}

void ImportSheets::closePicker() {
    if (!m_picker)
        return;
    // Released first, so m_picker is null when the flag change below comes back; deleted later,
    // because the picker's own closed signal may still be running.
    m_picker.release()->deleteLater();
    if (m_list)
        m_list->setShowImportPicker(false);
    emit pickerChanged();
}

void ImportSheets::dropPreviewsIfIdle() {
    if (!m_splitter && !m_picker)
        m_previews.clear();
}

ImportVideoPreviewVM* ImportSheets::videoPreview(const QString& folderName, const QString& fileName) {
    auto file = ImportFile::make(folderName.toStdString(), fileName.toStdString());
    if (!isVideoFileType(file->path()))
        return nullptr;
    // operator[] adds an empty entry for a new path, filled just below; the same path gets the
    // same model until the previews are cleared.
    auto& vm = m_previews[file->path().string()];
    if (!vm) {
        vm = ImportVideoPreviewVM::make(file);
        // QML takes over a parentless object returned from an invokable and may delete it; the
        // map's shared_ptr must stay the owner.
        QQmlEngine::setObjectOwnership(vm.get(), QQmlEngine::CppOwnership);
    }
    return vm.get();
}

QString ImportSheets::fileUrl(const QString& folderName, const QString& fileName) const {
    const auto path = ImportFile::make(folderName.toStdString(), fileName.toStdString())->path();
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString();
}

void ImportSheets::reveal(const QString& folderName, const QString& fileName) const {
    if (m_reveal)
        m_reveal->reveal(ImportFile::make(folderName.toStdString(), fileName.toStdString())->path());
}

} // namespace vlm
