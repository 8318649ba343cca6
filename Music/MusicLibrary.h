// The music library as the windows see it: the catalogue variants in the music folder grouped into one group
// per piece of music (slug), reloaded whenever the downloader says the folder changed. Main thread only.
#pragma once

#include "VLMAPI/MusicVariant.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class MusicStore;
class TYObserver;

struct MusicGroup {
    std::string slug;
    // Shortest first.
    std::vector<MusicVariant> variants;

    // The first variant's title, or the slug of an empty group.
    std::string title() const { return variants.empty() ? slug : variants.front().title; }
    bool operator==(const MusicGroup&) const = default;
};

class MusicLibrary final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int groupCount READ groupCount NOTIFY groupsChanged)

public:
    // Loads the folder on the next turn of the event loop, then follows "MusicDownloader.libraryChanged".
    explicit MusicLibrary(std::shared_ptr<const MusicStore> store, QObject* parent = nullptr);
    ~MusicLibrary() override;

    const std::vector<MusicGroup>& groups() const { return m_groups; }
    int groupCount() const { return int(m_groups.size()); }
    const MusicStore& store() const { return *m_store; }
    // Reads the folder now.
    void reload();
    // The variant's audio file when it is in the folder.
    std::optional<std::filesystem::path> audioURL(const MusicVariant& variant) const;

    // Groups by slug in slug order, each group's variants by duration (stable).
    static std::vector<MusicGroup> grouped(const std::vector<MusicVariant>& variants);

signals:
    // Only when the groups differ from the ones held.
    void groupsChanged();

private:
    void setGroups(std::vector<MusicGroup> groups);

    std::shared_ptr<const MusicStore> m_store;
    std::vector<MusicGroup> m_groups;
    std::shared_ptr<TYObserver> m_changeObserver;
};

} // namespace vlm
