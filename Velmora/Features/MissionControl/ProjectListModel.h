// The sidebar's list of project rows: the filtered projects of ProjectListVM as the mode shows them (active:
// "Needs Action" then "Processing", uploaded projects left out; all: newest first, no sections), with every
// value a row draws, the selection of MainWindowVM and the rows' expanded flags. Row gestures (select,
// expand, review, edit, add to selection, show the folder) are its invokable methods. Main thread only.
#pragma once

#include "VLMAPI/BookingsProvider.h"
#include "Velmora/Features/MissionControl/ProjectListVM.h"
#include "Velmora/Features/Structure/MainWindowVM.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vlm {

class TYObserver;

class ProjectListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool sectioned READ sectioned NOTIFY sectionedChanged)

public:
    enum Role {
        ProjectIdRole = Qt::UserRole + 1,
        NameRole,
        HasBookingRole,
        SectionRole,
        TintRole,
        BadgesRole,
        ExcludedFromTVRole,
        CensoredRole,
        FilmerLineRole,
        ImportedRole,
        StatusLinesRole,
        ExpandedRole,
        SelectedRole,
        ReviewFocusRole,
        EditFocusRole,
        CanEditRole,
        ListStateRole,
        SaveProblemRole,
        WithoutMusicRole,
    };
    enum SelectGesture { Plain = 0, Toggle = 1, Range = 2 };

    using Reveal = std::function<void(const std::filesystem::path&)>;

    ProjectListModel(ProjectListVM* list, MainWindowVM* window, std::shared_ptr<BookingsProvider> bookings,
                     Reveal reveal, QObject* parent = nullptr);
    ~ProjectListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    bool sectioned() const;
    ProjectRef projectAt(int row) const;
    int rowOf(const QUuid& id) const;

    Q_INVOKABLE void select(int row, int gesture);
    Q_INVOKABLE void toggleExpanded(int row);
    Q_INVOKABLE void review(int row);
    Q_INVOKABLE void edit(int row);
    Q_INVOKABLE void addToSelection(int row);
    Q_INVOKABLE void showInFinder(int row);

signals:
    void countChanged();
    // At every change of mode: the rows may stay the same, or as many.
    void sectionedChanged();

private:
    void rebuild();
    void watch(const ProjectRef& project);
    // The clips' censor ranges (the row's censorship mark), watched again when the sources or their clips change.
    void watchClips(const Project* project);
    void projectChanged(const Project* project, bool mayMoveSection);
    // Every row reads those roles again.
    void everyRowChanged(const QList<int>& roles);
    std::vector<ProjectRef> rowsFor() const;

    QPointer<ProjectListVM> m_list;
    QPointer<MainWindowVM> m_window;
    std::shared_ptr<BookingsProvider> m_bookings;
    Reveal m_reveal;
    std::vector<ProjectRef> m_rows;
    std::vector<QMetaObject::Connection> m_watches;
    std::map<const Project*, std::vector<QMetaObject::Connection>> m_clipWatches;
    QSet<QUuid> m_expanded;
    int m_anchor = -1;
    // A filmer list that arrives names the filmers the rows could not name before.
    std::shared_ptr<TYObserver> m_filmersObserver;
};

} // namespace vlm
