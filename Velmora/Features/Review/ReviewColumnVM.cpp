/*
 * Turns each change of the window's review model, or of its project, into the state and signals
 * the column's views read. follow() swaps the project: it drops the old watches, refills the
 * pickers, connects new watches and runs rebuildTabs(), which the project's own signals can also
 * run later. The customer getters keep no copy but read through booking() on each call, so
 * customerChanged is all that views need to stay current.
 */
#include "Velmora/Features/Review/ReviewColumnVM.h"

#include "TYAppKit/AttributedText.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/Endpoints.h"

namespace vlm {

ReviewColumnVM::ReviewColumnVM(MainWindowVM& window, Services services, QObject* parent)
    : QObject(parent), m_window(window), m_services(std::move(services)) {
    connect(&m_window, &MainWindowVM::reviewChanged, this, &ReviewColumnVM::follow);
    // The signal tells only of later changes, so a review model that is already there is taken up
    // here.
    follow();
}

ReviewColumnVM::~ReviewColumnVM() = default;

void ReviewColumnVM::follow() {
    auto* vm = m_window.reviewVM();
    // Only the same non-null model ends here. Null goes on, so losing the model clears tabs,
    // pickers and watches and tells the views.
    if (vm == m_vm.data() && vm)
        return;
    // The lambdas below read m_project, which is about to change: a watch left on the old project
    // would run them against the new one.
    for (auto& c : m_projectWatches)
        disconnect(c);
    m_projectWatches.clear();
    m_vm = vm;
    m_project = vm ? vm->project() : nullptr;
    closeThumbnailPreviews();
    m_pickers.clear();
    if (m_project) {
        if (const auto& sources = m_project->videoSources())
            for (const auto& source : sources->sources())
                m_pickers.push_back(
                    std::make_unique<FilmerPickerVM>(m_project, source->cameraType(), m_services.bookings));
        auto* p = m_project.get();
        for (auto signal : {&Project::bookingChanged, &Project::approvedChanged, &Project::favouriteChanged})
            m_projectWatches.push_back(connect(p, signal, this, &ReviewColumnVM::customerChanged));
        // A new render generation rebuilds the tabs with fresh models; other changes keep them.
        m_projectWatches.push_back(connect(p, &Project::renderedInfoChanged, this, [this] {
            // Compares optionals, so no generation before and none now counts as unchanged. With
            // tabs made for generation A, a change within A only hands the overview its new
            // sources; a move to B, or to none, rebuilds.
            const auto& info = m_project->renderedInfo();
            if ((info ? std::optional<QUuid>(info->uuid) : std::nullopt) != m_tabsRenderId)
                rebuildTabs();
            else if (m_keyPoints && info && info->videoSources)
                m_keyPoints->setSources(info->videoSources);
            emit withoutMusicChanged();
        }));
        // A withdrawn type's movie will not come: its tab goes.
        m_projectWatches.push_back(connect(p, &Project::renderStepObservableChanged, this, [this] {
            if (tabTypesChanged())
                rebuildTabs();
        }));
        m_projectWatches.push_back(connect(p, &Project::videoSourcesChanged, this, &ReviewColumnVM::rebuildTabs));
        m_projectWatches.push_back(connect(p, &Project::bookingChanged, this, &ReviewColumnVM::rebuildTabs));
    }
    rebuildTabs();
    emit projectChanged();
    emit customerChanged();
    emit withoutMusicChanged();
}

bool ReviewColumnVM::tabTypesChanged() const {
    std::vector<RenderType> offered;
    for (const auto& type : m_project ? m_project->renderTypes().value_or(std::vector<RenderType>{})
                                      : std::vector<RenderType>{})
        if (m_services.viewer.renderStep && m_services.viewer.renderStep(*m_project, type))
            offered.push_back(type);
    std::vector<RenderType> shown;
    for (const auto& tab : m_tabs)
        shown.push_back(tab->type());
    // Order counts as well as content: with A and B shown, offering only A differs, and so does B
    // before A.
    return offered != shown;
}

QString ReviewColumnVM::withoutMusicLine() const {
    return m_project ? QString::fromStdString(m_project->withoutMusicLine().value_or("")) : QString();
}

void ReviewColumnVM::rebuildTabs() {
    // Old models may still be read by the views in this turn.
    if (m_activeViewer)
        setActiveViewer(nullptr);
    for (auto& tab : m_tabs) {
        tab->retire();
        // release() gives up ownership first; otherwise the clear() below would destroy the model
        // at once.
        tab.release()->deleteLater();
    }
    m_tabs.clear();
    // Stays empty when the project has no rendered info, which is what the renderedInfoChanged
    // watch compares against.
    m_tabsRenderId.reset();
    if (m_keyPoints)
        m_keyPoints.release()->deleteLater();
    if (m_project) {
        if (const auto& info = m_project->renderedInfo()) {
            m_tabsRenderId = info->uuid;
            if (info->videoSources)
                m_keyPoints = std::make_unique<KeyPointOverviewVM>(
                    info->videoSources, [vm = m_vm](const ClipRef& clip) {
                        // The captured QPointer is null once the review model is gone, so a late
                        // choice of a clip does nothing.
                        if (vm)
                            vm->showEditView(EditItemToShow{clip});
                    });
        }
        // A type for which make() returns null gets no tab, so m_tabs can be shorter than the list
        // of render types but keeps its order.
        for (const auto& type : m_project->renderTypes().value_or(std::vector<RenderType>{}))
            if (auto tab = RenderViewerVM::make(m_project, type, m_services.viewer))
                m_tabs.push_back(std::move(tab));
    }
    emit tabsChanged();
}

QList<QObject*> ReviewColumnVM::tabs() const {
    QList<QObject*> list;
    for (const auto& t : m_tabs)
        list << t.get();
    return list;
}

QList<QObject*> ReviewColumnVM::pickers() const {
    QList<QObject*> list;
    for (const auto& p : m_pickers)
        list << p.get();
    return list;
}

const Booking* ReviewColumnVM::booking() const {
    return m_project && m_project->booking() ? &*m_project->booking() : nullptr;
}

bool ReviewColumnVM::favourite() const { return m_project && m_project->favourite(); }
bool ReviewColumnVM::hasBooking() const { return booking() != nullptr; }
bool ReviewColumnVM::emailMissing() const { return booking() && booking()->emailMissing; }
bool ReviewColumnVM::paid() const { return booking() && booking()->product.has_value(); }

QString ReviewColumnVM::productName() const {
    const auto* b = booking();
    return b && b->product ? QString::fromStdString(b->product->name) : QString();
}

QString ReviewColumnVM::customerName() const {
    const auto* b = booking();
    return b ? QString::fromStdString(b->name) : QString();
}

QString ReviewColumnVM::email() const {
    const auto* b = booking();
    return b && b->email ? QString::fromStdString(*b->email) : QString();
}

namespace {

// Only the label is formatted: for "Name: " the bold range is the first 6 characters. An empty
// value leaves the label standing alone.
QString boldLabelled(const QString& label, const QString& value) {
    AttributedText line(label + value);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    line.updateAttributes(bold, TextRange{0, label.size()});
    return line.toStyledText();
}

} // namespace

QString ReviewColumnVM::nameLine() const { return boldLabelled(QStringLiteral("Name: "), customerName()); }

QString ReviewColumnVM::emailLine() const { return boldLabelled(QStringLiteral("Email: "), email()); }

QUrl ReviewColumnVM::customerPage() const {
    const auto* b = booking();
    return b ? Dependencies::get<EndpointsKey>()->viewJump(b->link) : QUrl();
}

bool ReviewColumnVM::debugBuild() { return Build::isDebug; }

void ReviewColumnVM::clearBooking() {
    // An approved project keeps its customer, and an unset service makes the call do nothing.
    if (m_project && !m_project->approved() && m_services.clearBooking)
        m_services.clearBooking(m_project);
}

void ReviewColumnVM::openThumbnailPreviews() {
    if (!m_project)
        return;
    closeThumbnailPreviews();
    m_thumbnailPreviews = std::make_unique<ThumbnailPreviewsVM>(m_project);
    emit thumbnailPreviewsChanged();
}

void ReviewColumnVM::closeThumbnailPreviews() {
    if (!m_thumbnailPreviews)
        return;
    // The member is null before the signal goes out, so views that read the property again drop
    // the sheet while the object still exists.
    m_thumbnailPreviews.release()->deleteLater();
    emit thumbnailPreviewsChanged();
}

void ReviewColumnVM::setActiveViewer(RenderViewerVM* viewer) {
    if (viewer == m_activeViewer.data())
        return;
    m_activeViewer = viewer;
    emit activeViewerChanged();
}

void ReviewColumnVM::clearActiveViewer(RenderViewerVM* viewer) {
    // If tab B registers before tab A goes, A's call finds B here and leaves it in place.
    if (viewer && viewer == m_activeViewer.data())
        setActiveViewer(nullptr);
}

} // namespace vlm
