/*
 * Turns the stored filmer id and the bookings' list into what the picker shows, working it out
 * anew on each call instead of caching it. A change of the list or of the stored id runs
 * refresh(), which first lets the project note the filmer's name and then emits changed() so the
 * view reads again. pick() goes the other way and writes to the project, whose own signal leads
 * back to refresh().
 */
#include "Velmora/Features/Review/FilmerPickerVM.h"

namespace vlm {

FilmerPickerVM::FilmerPickerVM(ProjectRef project, CameraType camera, std::shared_ptr<BookingsProvider> bookings,
                               QObject* parent)
    : QObject(parent), m_project(std::move(project)), m_camera(camera), m_bookings(std::move(bookings)) {
    auto* p = m_project.get();
    connect(p,
            m_camera == CameraType::handcam ? &Project::filmerSelfieIdChanged
                                            : &Project::filmerVideographerIdChanged,
            this, &FilmerPickerVM::refresh);
    connect(p, &Project::approvedChanged, this, &FilmerPickerVM::changed);
    // The provider is held by an interface that need not be a QObject, so its signals are
    // connected by name, and only when the cast succeeds. The second signal is optional: it is
    // looked up first because connecting to a missing one would fail with a warning.
    if (auto* observable = dynamic_cast<QObject*>(m_bookings.get())) {
        connect(observable, SIGNAL(filmersChanged()), this, SLOT(refresh()));
        if (observable->metaObject()->indexOfSignal("unavailableReasonChanged()") >= 0)
            connect(observable, SIGNAL(unavailableReasonChanged()), this, SLOT(refresh()));
    }
    // The list may already be there, with no signal to come for it.
    keepName();
}

void FilmerPickerVM::refresh() {
    keepName();
    emit changed();
}

// An id the list does not hold leaves the name noted earlier untouched.
void FilmerPickerVM::keepName() {
    const auto id = selected();
    if (!id)
        return;
    for (const auto& f : offered())
        if (f.id == *id)
            m_project->noteFilmerName(f.id, f.name);
}

std::optional<std::string> FilmerPickerVM::keptName() const {
    const auto id = selected();
    // Tests the whole list, not offered(): a list with people but nobody for this camera still
    // counts as a list, so no kept name is shown.
    if (!id || (m_bookings && !m_bookings->filmers().empty()))
        return std::nullopt;
    return m_project->filmerName(*id);
}

QString FilmerPickerVM::unavailableText() const {
    if (!m_bookings || !offered().empty())
        return {};
    const auto text = vlm::unavailableText(*m_bookings, "Filmers");
    return text ? QString::fromStdString(*text) : QString();
}

QString FilmerPickerVM::label() const {
    return m_camera == CameraType::handcam ? QStringLiteral("Selfie") : QStringLiteral("Videographer");
}

std::vector<Filmer> FilmerPickerVM::offered() const {
    const auto all = m_bookings ? m_bookings->filmers() : std::vector<Filmer>{};
    return m_camera == CameraType::handcam ? tandemInstructors(all) : videographers(all);
}

std::optional<std::int64_t> FilmerPickerVM::selected() const {
    return m_camera == CameraType::handcam ? m_project->filmerSelfieId() : m_project->filmerVideographerId();
}

QStringList FilmerPickerVM::names() const {
    // currentIndex() and pick() rely on this order: 0 is the placeholder, 1 to n the offered
    // filmers, n + 1 a kept name. With three filmers, index 2 is list[1].
    QStringList list{QStringLiteral("-Pick Filmer-")};
    for (const auto& f : offered())
        list << QString::fromStdString(f.name);
    if (const auto kept = keptName())
        list << QString::fromStdString(*kept);
    return list;
}

int FilmerPickerVM::currentIndex() const {
    const auto id = selected();
    if (!id)
        return 0;
    const auto list = offered();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == *id)
            return static_cast<int>(i) + 1;
    return keptName() ? static_cast<int>(list.size()) + 1 : 0;
}

void FilmerPickerVM::pick(int index) {
    const auto list = offered();
    // A kept name after the list stands for the filmer already stored.
    if (index < 0 || index > static_cast<int>(list.size()))
        return;
    const std::optional<std::int64_t> id =
        index == 0 ? std::nullopt : std::optional<std::int64_t>(list[static_cast<std::size_t>(index) - 1].id);
    // Choosing the stored filmer again writes nothing.
    if (id == selected())
        return;
    // Refused for an approved jump; the picker then shows the stored value again.
    if (!m_project->pickFilmer(m_camera, id))
        emit changed();
}

} // namespace vlm
