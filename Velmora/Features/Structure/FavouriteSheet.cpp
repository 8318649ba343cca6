#include "Velmora/Features/Structure/FavouriteSheet.h"

#include <QPointer>

namespace vlm {

FavouriteCommentVM::FavouriteCommentVM(ProjectRef project, QObject* parent)
    : QObject(parent), m_project(std::move(project)),
      m_comment(QString::fromStdString(m_project->favouriteComment().value_or(""))) {}

void FavouriteCommentVM::setComment(const QString& comment) {
    if (comment == m_comment)
        return;
    m_comment = comment;
    emit commentChanged();
}

QString FavouriteCommentVM::projectName() const { return QString::fromStdString(m_project->name()); }

void FavouriteCommentVM::save() {
    if (m_closed)
        return;
    m_project->setFavouriteComment(m_comment.toStdString());
    close();
}

void FavouriteCommentVM::close() {
    if (std::exchange(m_closed, true))
        return;
    emit closed();
}

namespace {
// The window may still be drawing the sheet when it closes: the model goes once the event loop is back.
void deleteLaterSheet(FavouriteCommentVM* vm) {
    if (vm)
        vm->deleteLater();
}
} // namespace

FavouriteSheet::FavouriteSheet(QObject* parent) : QObject(parent) {}

FavouriteSheet::~FavouriteSheet() = default;

void FavouriteSheet::toggleFavourite(const ProjectRef& project) {
    if (!project)
        return;
    if (project->favourite()) {
        project->setFavourite(false);
        project->sendFavourite();
        return;
    }
    project->setFavourite(true);
    // A sheet still open for another project goes first (and sends for it).
    if (m_sheet)
        m_sheet->close();
    m_sheet = {new FavouriteCommentVM(project), &deleteLaterSheet};
    connect(m_sheet.get(), &FavouriteCommentVM::closed, this, &FavouriteSheet::sheetClosed);
    emit sheetChanged();
}

void FavouriteSheet::sheetClosed() {
    if (!m_sheet)
        return;
    const auto project = m_sheet->project();
    m_sheet.reset();
    emit sheetChanged();
    project->sendFavourite();
}

} // namespace vlm
