// The thumbnail previews sheet: for every render type of the jump, the generated photo the thumbnail
// calculator suggests as its poster. It only looks: the suggestions are worked out afresh when the sheet opens,
// and nothing in the project changes. The list stays empty until they are ready. Main thread.
#pragma once

#include "Velmora/Models/Project/Project.h"

#include <QObject>
#include <QVariantList>

namespace vlm {

class ThumbnailPreviewsVM : public QObject {
    Q_OBJECT
    // One map per render type, in the project's order: title, and image (a file address, empty without one).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY rowsChanged)

public:
    explicit ThumbnailPreviewsVM(ProjectRef project, QObject* parent = nullptr);
    ~ThumbnailPreviewsVM() override;

    QVariantList rows() const { return m_rows; }
    bool loading() const { return m_loading; }

signals:
    void rowsChanged();

private:
    QCoro::Task<void> load();

    ProjectRef m_project;
    QVariantList m_rows;
    bool m_loading = true;
    // Cleared when the sheet goes, so a calculation that ends later changes nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vlm
