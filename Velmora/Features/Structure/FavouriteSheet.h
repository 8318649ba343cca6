// Marking a jump as a favourite: the toggle of the edit and review toolbars and the sheet that asks "What did
// you love?". Un-marking sends at once; marking opens the sheet for that project, whose comment starts from the
// stored one. "Save" stores the comment as typed; however the sheet goes, the favourite state (and, for a
// favourite, the stored comment) is sent for the jump once. Main thread.
#pragma once

#include "Velmora/Models/Project/Project.h"

#include <QObject>
#include <QString>

#include <memory>

namespace vlm {

class FavouriteCommentVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY commentChanged)
    Q_PROPERTY(QString projectName READ projectName CONSTANT)

public:
    explicit FavouriteCommentVM(ProjectRef project, QObject* parent = nullptr);

    const ProjectRef& project() const { return m_project; }
    QString comment() const { return m_comment; }
    void setComment(const QString& comment);
    QString projectName() const;

    // Stores the comment exactly as typed (an empty text stays an empty text), then closes.
    Q_INVOKABLE void save();
    // Closes without storing anything.
    Q_INVOKABLE void close();

signals:
    void commentChanged();
    void closed();

private:
    ProjectRef m_project;
    QString m_comment;
    bool m_closed = false;
};

class FavouriteSheet : public QObject {
    Q_OBJECT
    // The open sheet's model; null while no sheet is open.
    Q_PROPERTY(vlm::FavouriteCommentVM* sheet READ sheet NOTIFY sheetChanged)

public:
    explicit FavouriteSheet(QObject* parent = nullptr);
    ~FavouriteSheet() override;

    FavouriteCommentVM* sheet() const { return m_sheet.get(); }
    void toggleFavourite(const ProjectRef& project);

signals:
    void sheetChanged();

private:
    void sheetClosed();

    std::unique_ptr<FavouriteCommentVM, void (*)(FavouriteCommentVM*)> m_sheet{nullptr, nullptr};
};

} // namespace vlm
