#include "Velmora/Features/Imports/ImportListVM.h"

#include "Velmora/Models/Importer/Importer.h"
#include "Velmora/Models/Importer/MainHardDrive.h"

#include <QCoroTask>

namespace vlm {

namespace {

bool sameIds(const std::vector<ImportFolderRef>& a, const std::vector<ImportFolderRef>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i]->id() != b[i]->id())
            return false;
    return true;
}

} // namespace

ImportListVM::ImportListVM() {
    m_imports = ImportFolder::unallocatedFolders();
}

ImportListVM::ImportListVM(Empty) {}

void ImportListVM::setErrorMessage(std::optional<AlertMessage> value) {
    m_errorMessage = std::move(value);
    emit errorMessageChanged();
}

void ImportListVM::setAutoImportTemporarilyDisabled(bool value) {
    if (m_autoImportTemporarilyDisabled == value)
        return;
    m_autoImportTemporarilyDisabled = value;
    emit autoImportTemporarilyDisabledChanged();
}

void ImportListVM::setImports(std::vector<ImportFolderRef> value) {
    const bool same = sameIds(m_imports, value);
    m_imports = std::move(value);
    if (!same)
        emit importsChanged();
}

void ImportListVM::setShowImportSplitter(ImportFolderRef value) {
    const bool same = (!value && !m_showImportSplitter) ||
                      (value && m_showImportSplitter && value->id() == m_showImportSplitter->id());
    m_showImportSplitter = std::move(value);
    if (!same)
        emit showImportSplitterChanged();
}

void ImportListVM::setShowImportPicker(bool value) {
    if (m_showImportPicker == value)
        return;
    m_showImportPicker = value;
    emit showImportPickerChanged();
}

void ImportListVM::setShowImportChoice(bool value) {
    if (m_showImportChoice == value)
        return;
    m_showImportChoice = value;
    emit showImportChoiceChanged();
}

void ImportListVM::add(std::shared_ptr<ImportFolder> importFolder) {
    m_imports.push_back(std::move(importFolder));
    emit importsChanged();
}

void ImportListVM::remove(std::shared_ptr<ImportFolder> importFolder) {
    std::erase_if(m_imports, [&](const ImportFolderRef& f) { return f->id() == importFolder->id(); });
    emit importsChanged();
}

namespace {

// Why a manual import made nothing, in the window's words.
QString nothingToImport(const std::vector<std::filesystem::path>& chosen) {
    std::error_code ec;
    if (chosen.size() == 1 && std::filesystem::is_directory(chosen.front(), ec)) {
        auto folder = chosen.front();
        if (folder.filename().empty())
            folder = folder.parent_path();
        return QStringLiteral("No movies or photos were found in \"%1\" (nor in a camera card's DCIM folder inside it).")
            .arg(QString::fromStdString(folder.filename().string()));
    }
    return QStringLiteral("None of the chosen files and folders holds a movie or photo the importer takes.");
}

} // namespace

QCoro::Task<void> ImportListVM::loadClipsDirectly(
    std::function<std::optional<std::vector<std::filesystem::path>>()> choosePaths) {
    if (const auto free = MainHardDrive::diskFreeSpace(); free && *free < MainHardDrive::minimumFreeBytesForImport) {
        setErrorMessage(AlertMessage{QStringLiteral("Insufficent space on this computer"),
                                     QStringLiteral("Please check that your backup drive has space to offload projects."),
                                     QStringLiteral("OK"), std::nullopt, nullptr});
        co_return;
    }
    const auto chosen = choosePaths ? choosePaths() : std::nullopt;
    if (!chosen || chosen->empty())
        co_return;
    Importer importer(TYProgress::make(0, 0), *chosen, this);
    std::optional<std::string> failure;
    try {
        auto importing = importer.doImport();
        const auto copied = co_await std::move(importing);
        if (copied.empty()) {
            setErrorMessage(AlertMessage{QStringLiteral("Nothing to Import"), nothingToImport(*chosen)});
            co_return;
        }
    } catch (const Importer::Fail& fail) {
        failure = fail.description();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure)
        setErrorMessage(AlertMessage{QStringLiteral("Import Failed"), QString::fromStdString(*failure), QStringLiteral("OK"), std::nullopt,
                                     nullptr});
}

bool ImportListVM::fullyAnalysed(ImportFolder& folder) {
    if (folder.files().empty() || !folder.imported() || !folder.qrCheckComplete())
        return false;
    std::int64_t analysed = 0;
    for (const auto& file : folder.files())
        analysed += file->analysed() ? 1 : 0;
    folder.analysisProgress()->setRequired(std::int64_t(folder.files().size()));
    folder.analysisProgress()->setDone(analysed);
    return analysed == std::int64_t(folder.files().size());
}

bool ImportListVM::isProcessingImports() {
    for (const auto& folder : m_imports)
        if (!fullyAnalysed(*folder))
            return true;
    return false;
}

} // namespace vlm
