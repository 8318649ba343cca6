/*
 * Shows the imports of an ImportListVM as table rows with stage, progress, filmer and error. The
 * model keeps its own copy of the folder list, replaced as a whole by rebuild when the list
 * signals a change. After each rebuild, watch connects to the folders and their progress objects,
 * whose signals make the views read the rows again. Row actions check the row number and pass the
 * folder, or its path, on.
 */
#include "Velmora/Features/Imports/ImportRowsModel.h"

namespace vlm {

namespace importRow {

QString stageText(ImportFolder::State state) {
    // There is no default, so a compiler that checks enum switches can point out a state added
    // later without a text.
    switch (state) {
    case ImportFolder::State::empty:
        return QStringLiteral("Undetermined");
    case ImportFolder::State::importing:
        return QStringLiteral("Importing");
    case ImportFolder::State::processingQRs:
        return QStringLiteral("Processing QRs");
    case ImportFolder::State::analysing:
        return QStringLiteral("Analysing");
    case ImportFolder::State::ready:
        return QStringLiteral("Ready");
    }
    return {};
}

// Only the three working stages have a progress; for empty and ready the null result becomes -1 in
// ProgressRole.
std::shared_ptr<TYProgress> stageProgress(ImportFolder& folder, ImportFolder::State state) {
    switch (state) {
    case ImportFolder::State::importing:
        return folder.copyProgress();
    case ImportFolder::State::processingQRs:
        return folder.qrProgress();
    case ImportFolder::State::analysing:
        return folder.analysisProgress();
    default:
        return nullptr;
    }
}

// Only the first QR info counts, even if a later one names a filmer. The checks run in this order
// because front may not be called on an empty list.
std::optional<std::string> filmerName(const ImportFolder& folder, const BookingsProvider& bookings) {
    const auto& infos = folder.qrInfos();
    if (!infos || infos->empty() || !infos->front().filmerId)
        return std::nullopt;
    if (const auto filmer = bookings.filmer(*infos->front().filmerId))
        return filmer->name;
    return std::nullopt;
}

} // namespace importRow

ImportRowsModel::ImportRowsModel(ImportListVM* list, std::shared_ptr<BookingsProvider> bookings, Reveal reveal,
                                 QObject* parent)
    : QAbstractListModel(parent), m_list(list), m_bookings(std::move(bookings)), m_reveal(std::move(reveal)) {
    if (m_list)
        connect(m_list.data(), &ImportListVM::importsChanged, this, &ImportRowsModel::rebuild);
    // Takes in the imports already in the list, for which no signal will come.
    rebuild();
}

void ImportRowsModel::watch() {
    // A folder may stay in the list across a rebuild; without dropping the old connections it
    // would signal once more after each one.
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    const auto changed = [this] {
        // A signal does not tell which row it belongs to, so the whole table is reported. Signals
        // that arrive while data reads a state are ignored, as reporting them would send the views
        // back into data.
        if (!m_reading && !m_folders.empty())
            emit dataChanged(index(0), index(int(m_folders.size()) - 1));
    };
    for (const auto& folder : m_folders) {
        auto* f = folder.get();
        for (auto signal : {&ImportFolder::conversionErrorChanged, &ImportFolder::importedChanged,
                            &ImportFolder::kindChanged, &ImportFolder::filesChanged, &ImportFolder::qrInfosChanged})
            m_watches.push_back(connect(f, signal, this, changed));
        for (const auto& progress : {f->copyProgress(), f->qrProgress(), f->analysisProgress()})
            if (progress)
                m_watches.push_back(connect(progress.get(), &TYProgress::progressChanged, this, changed));
    }
}

void ImportRowsModel::rebuild() {
    // The old size is taken before the list is replaced. If one folder gives way to another, the
    // rows are reset but countChanged is not sent.
    const int before = int(m_folders.size());
    beginResetModel();
    m_folders = m_list ? m_list->imports() : std::vector<ImportFolderRef>{};
    endResetModel();
    // Must follow the replacement, since watch connects to whatever m_folders holds.
    watch();
    if (before != int(m_folders.size()))
        emit countChanged();
}

int ImportRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_folders.size());
}

QVariant ImportRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_folders.size()))
        return {};
    auto& folder = *m_folders[std::size_t(index.row())];
    // Covers the state call alone: a change signal the folder sends during it finds the flag set
    // and reports no rows.
    m_reading = true;
    const auto state = folder.state();
    m_reading = false;
    switch (role) {
    case FolderNameRole:
        return QString::fromStdString(folder.folderName());
    case DateRole:
        return QString::fromStdString(folder.importDateDescription());
    case KindIconRole:
        return QString::fromStdString(ImportFolder::image(folder.kind()));
    case FilmerRole: {
        const auto name = m_bookings ? importRow::filmerName(folder, *m_bookings) : std::nullopt;
        return name ? QString::fromStdString(*name) : QString();
    }
    case StageRole:
        return importRow::stageText(state);
    case StateRole:
        return int(state);
    case ProgressRole: {
        const auto progress = importRow::stageProgress(folder, state);
        // A negative value tells the view that there is no progress to draw, which 0 could not,
        // being a stage that has just begun.
        return progress ? double(progress->progress()) : -1.0;
    }
    case ErrorRole:
        return folder.conversionError() ? QString::fromStdString(*folder.conversionError()) : QString();
    case ReadyRole:
        return state == ImportFolder::State::ready;
    default:
        return {};
    }
}

QHash<int, QByteArray> ImportRowsModel::roleNames() const {
    // Views find the roles by these names, so a renamed one must be changed in the views as well.
    return {{FolderNameRole, "folderName"}, {DateRole, "dateText"},   {KindIconRole, "kindIcon"},
            {FilmerRole, "filmer"},         {StageRole, "stage"},     {StateRole, "stageState"},
            {ProgressRole, "progress"},     {ErrorRole, "conversionError"}, {ReadyRole, "ready"}};
}

// The row comes from a view and is checked against the model's own copy of the list; a row outside
// it does nothing.
void ImportRowsModel::split(int row) {
    if (m_list && row >= 0 && row < int(m_folders.size()))
        m_list->setShowImportSplitter(m_folders[std::size_t(row)]);
}

void ImportRowsModel::showInFileManager(int row) {
    // Without a reveal callback the call does nothing.
    if (m_reveal && row >= 0 && row < int(m_folders.size()))
        m_reveal(m_folders[std::size_t(row)]->path());
}

} // namespace vlm
