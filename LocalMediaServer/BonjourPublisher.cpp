/*
 * Announces the media server over DNS-SD and tracks how that went. The publisher hands a service
 * to its announcer and shares a locked state with two late callers, the announcer's outcome and a
 * 20-second timeout; a change of status then reaches the observer. The Avahi announcer registers
 * the service through an entry group, tries another name on a collision and learns the result in
 * callbacks on its poll thread. The fake keeps what it was given and lets a test deliver the
 * outcome by hand.
 */
#include "LocalMediaServer/BonjourPublisher.h"

#include "LocalMediaServer/VidServer.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

namespace vlm {

// MARK: - Avahi

struct AvahiAnnouncer::Impl {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    Service service;
    std::string name;
    // Null once delivered or stopped, so it also tells whether anyone still waits for an answer.
    Outcome outcome;

    // Emptied before the call, so one publish gets one answer: a failure that follows an
    // established group finds nothing to call.
    void report(bool published, const std::string& detail) {
        if (auto o = std::exchange(outcome, nullptr))
            o(published, detail);
    }

    // Runs with the poll lock held or on the poll thread. Success is not reported here; it arrives
    // later in groupCallback. After a rename the group already exists and is filled again.
    void addService() {
        if (!group)
            group = avahi_entry_group_new(client, &Impl::groupCallback, this);
        if (!group)
            return report(false, avahi_strerror(avahi_client_errno(client)));
        AvahiStringList* txt = nullptr;
        // Each call returns the new head of the list, so the result has to replace txt.
        for (const auto& [key, value] : service.txt)
            txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
        const int rc = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                            name.c_str(), service.type.c_str(), nullptr, nullptr,
                                                            service.port, txt);
        avahi_string_list_free(txt);
        // A name already taken on this machine shows up here at once; one taken by another host
        // arrives as a collision in groupCallback. Both end in rename().
        if (rc == AVAHI_ERR_COLLISION)
            return rename();
        // The add call returns its error code directly, while a failed commit is looked up through
        // the client.
        if (rc < 0 || avahi_entry_group_commit(group) < 0)
            report(false, avahi_strerror(rc < 0 ? rc : avahi_client_errno(client)));
    }

    // Takes the next free-looking name and registers again, for example "den", then "den #2", then
    // "den #3", until one is accepted. The reset empties the group, which would otherwise still
    // hold the entry under the old name.
    void rename() {
        char* next = avahi_alternative_service_name(name.c_str());
        name = next;
        avahi_free(next);
        avahi_entry_group_reset(group);
        addService();
    }

    static void groupCallback(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        // Avahi can call this from inside avahi_entry_group_new, before addService() has the
        // returned pointer, and rename() needs the group.
        self->group = g;
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED)
            self->report(true, self->name + "." + self->service.type + ".local.");
        else if (state == AVAHI_ENTRY_GROUP_COLLISION)
            self->rename();
        else if (state == AVAHI_ENTRY_GROUP_FAILURE)
            self->report(false, avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g))));
    }

    static void clientCallback(AvahiClient* c, AvahiClientState state, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        // The first call comes from inside avahi_client_new, before publish() has stored the
        // client.
        self->client = c;
        if (state == AVAHI_CLIENT_FAILURE)
            self->report(false, avahi_strerror(avahi_client_errno(c)));
    }

    // The order matters: the thread stops first so that no callback runs during the freeing, the
    // client goes next, and the poll it is attached to goes last. Stopping waits for the poll
    // thread, so this must not run on that thread. Repeated calls do nothing, as the pointers are
    // null by then.
    void teardown() {
        if (poll)
            avahi_threaded_poll_stop(poll);
        if (client)
            avahi_client_free(client); // frees its groups too
        client = nullptr;
        group = nullptr;
        if (poll)
            avahi_threaded_poll_free(poll);
        poll = nullptr;
    }
};

AvahiAnnouncer::AvahiAnnouncer() : m_impl(std::make_unique<Impl>()) {}

AvahiAnnouncer::~AvahiAnnouncer() { m_impl->teardown(); }

void AvahiAnnouncer::publish(const Service& service, Outcome outcome) {
    auto& impl = *m_impl;
    // Ends the previous announcement first, so its callbacks cannot run while the service and
    // outcome are replaced.
    impl.teardown();
    impl.service = service;
    impl.outcome = std::move(outcome);
    impl.poll = avahi_threaded_poll_new();
    int error = 0;
    if (impl.poll)
        impl.client = avahi_client_new(avahi_threaded_poll_get(impl.poll), AvahiClientFlags(0), &Impl::clientCallback,
                                       &impl, &error);
    if (!impl.client) {
        VLM_LOGW(std::string("Avahi daemon is not reachable, the server is not announced on the network: ") +
                 avahi_strerror(error));
        impl.teardown();
        return impl.report(false, avahi_strerror(error));
    }
    impl.name = service.name.empty() ? avahi_client_get_host_name(impl.client) : service.name;
    // The poll thread starts only after the service is queued, so callbacks from its loop find
    // client, name and group in place.
    avahi_threaded_poll_lock(impl.poll);
    impl.addService();
    avahi_threaded_poll_unlock(impl.poll);
    avahi_threaded_poll_start(impl.poll);
}

void AvahiAnnouncer::stop() {
    m_impl->outcome = nullptr;
    m_impl->teardown();
}

// MARK: - Fake

void FakeServiceAnnouncer::publish(const Service& service, Outcome outcome) {
    std::lock_guard lock(m_mutex);
    m_published.push_back(service);
    m_outcome = std::move(outcome);
    m_active = true;
}

// Forgets the waiting outcome, so a report() after this returns false; the list of published
// services is kept.
void FakeServiceAnnouncer::stop() {
    std::lock_guard lock(m_mutex);
    m_active = false;
    m_outcome = nullptr;
    ++m_stops;
}

bool FakeServiceAnnouncer::report(bool published, const std::string& detail) {
    Outcome outcome;
    {
        // Only the exchange is under the lock. The outcome runs outside it, as it may call back
        // into this object, whose mutex is not recursive.
        std::lock_guard lock(m_mutex);
        outcome = std::exchange(m_outcome, nullptr);
    }
    if (!outcome)
        return false;
    outcome(published, detail);
    return true;
}

std::vector<ServiceAnnouncer::Service> FakeServiceAnnouncer::published() const {
    std::lock_guard lock(m_mutex);
    return m_published;
}

bool FakeServiceAnnouncer::active() const {
    std::lock_guard lock(m_mutex);
    return m_active;
}

int FakeServiceAnnouncer::stops() const {
    std::lock_guard lock(m_mutex);
    return m_stops;
}

// MARK: - Publisher

struct BonjourPublisher::State {
    std::mutex mutex;
    Status status = Status::unknown;
    std::string failure;
    // Counts the starts, so that a timeout can tell whether it still belongs to the current one.
    std::uint64_t generation = 0;
    std::function<void(Status)> observer;

    void set(Status s, std::string reason = {}) {
        std::function<void(Status)> notify;
        {
            std::lock_guard lock(mutex);
            // Setting the same status again changes nothing: the first failure's reason stays and
            // the observer is not called.
            if (status == s)
                return;
            status = s;
            failure = std::move(reason);
            // Copied here and called after the lock is released, so the observer may itself ask
            // for the status or the reason.
            notify = observer;
        }
        if (notify)
            notify(s);
    }
};

BonjourPublisher::BonjourPublisher(std::shared_ptr<ServiceAnnouncer> announcer)
    : m_state(std::make_shared<State>()), m_announcer(std::move(announcer)), m_clock(Dependencies::get<ClockKey>()) {}

BonjourPublisher::~BonjourPublisher() { m_announcer->stop(); }

void BonjourPublisher::startService(std::uint16_t port, const QUuid& computerId) {
    const std::string id = computerId.toString(QUuid::WithoutBraces).toUpper().toStdString();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_state->mutex);
        generation = ++m_state->generation;
    }
    // Each start reports its own outcome: an old "published" must not stand for a new announcement.
    m_state->set(Status::unknown);
    VLM_LOGI("Publishing VidServer: " + id);
    ServiceAnnouncer::Service service{bonjour::serviceType, "", port,
                                      {{bonjour::apiVersionKey, JumpsResponse::apiVersion}, {bonjour::vidServerIdKey, id}}};
    // The outcome and the timeout may come after the publisher is gone; a weak reference lets them
    // notice and do nothing.
    std::weak_ptr<State> weak = m_state;
    m_announcer->publish(service, [weak](bool published, const std::string& detail) {
        auto state = weak.lock();
        if (!state)
            return;
        if (published) {
            VLM_LOGI("Service published successfully: " + detail);
            state->set(Status::published);
        } else {
            state->set(Status::failed, detail);
            VLM_LOGE("Failed to publish service: " + detail);
        }
    });
    m_timeouts.push_back(m_clock->schedule(publishTimeout, [weak, generation] {
        auto state = weak.lock();
        if (!state)
            return;
        {
            std::lock_guard lock(state->mutex);
            // Acts only if this very start is still unanswered. When a second start follows 15
            // seconds after the first, the first timeout fires 5 seconds into it, sees generation
            // 2 instead of its own 1 and leaves.
            if (state->status != Status::unknown || state->generation != generation)
                return;
        }
        state->set(Status::failed, "no answer within 20 seconds");
        VLM_LOGE("Failed to publish service within 20 seconds");
    }));
    // The ninth start drops the oldest timer. Its generation has long passed, so its timeout would
    // have done nothing anyway.
    if (m_timeouts.size() > 8)
        m_timeouts.erase(m_timeouts.begin());
}

void BonjourPublisher::stopService() { m_announcer->stop(); }

BonjourPublisher::Status BonjourPublisher::bonjourStatus() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->status;
}

std::string BonjourPublisher::failureReason() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->status == Status::failed ? m_state->failure : std::string();
}

// Compares the whole text, so a reason passed here must be the stored one with nothing added.
bool BonjourPublisher::daemonNotRunning(const std::string& reason) {
    return reason == avahi_strerror(AVAHI_ERR_NO_DAEMON);
}

// Does not report the present status, only later changes. A notification already under way may
// still reach the previous observer.
void BonjourPublisher::setStatusObserver(std::function<void(Status)> observer) {
    std::lock_guard lock(m_state->mutex);
    m_state->observer = std::move(observer);
}

} // namespace vlm
