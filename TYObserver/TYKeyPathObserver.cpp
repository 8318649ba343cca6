/*
 * Finds a property by name at run time and connects its NOTIFY signal to a slot that rereads the
 * value and builds the change map. The last value seen is kept as state: activate() sets it, and
 * each signal reports it as the old value before replacing it. The connection handle also serves
 * as the registered flag, which stops a second activate() from connecting twice.
 */
#include "TYObserver/TYKeyPathObserver.h"

#include "Platform/Log/Log.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <cstdio>

namespace vlm {

TYKeyPathObserver::TYKeyPathObserver(std::string keyPath, QObject* object, unsigned options, bool activateNow,
                                     Block block_)
    : block(std::move(block_)), m_keyPath(std::move(keyPath)), m_options(options), m_object(object) {
    if (activateNow && m_object)
        activate();
}

TYKeyPathObserver::~TYKeyPathObserver() { deactivate(); }

std::optional<QVariant> TYKeyPathObserver::read() const {
    if (!m_object)
        return std::nullopt;
    // Absent means only that the object has gone; a property holding an invalid QVariant still
    // gives a value.
    return m_object->property(m_keyPath.c_str());
}

TYKeyPathObserver& TYKeyPathObserver::activate() {
    if (!m_object || m_connection)
        return *this;
    const QMetaObject* meta = m_object->metaObject();
    int index = meta->indexOfProperty(m_keyPath.c_str());
    QMetaProperty property = index >= 0 ? meta->property(index) : QMetaProperty();
    if (!property.isValid() || !property.hasNotifySignal()) {
        VLM_LOGW("KeyPathObserver: " + m_keyPath + " is not an observable property of " +
                 meta->className());
        return *this;
    }
    // The slot takes no arguments, so it fits a NOTIFY signal with or without parameters.
    QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("propertyChanged()"));
    m_connection = QObject::connect(m_object, property.notifySignal(), this, slot, Qt::DirectConnection);
    // Read before the initial call, so the first change already has an old value to report.
    m_lastValue = property.read(m_object);
    // The initial change can carry the new value but never an old one, whatever the options say.
    if (m_options & observeInitial) {
        QVariantMap change{{KeyValueChangeKey::kind, 1}};
        if (m_options & observeNew)
            change.insert(KeyValueChangeKey::newValue, m_lastValue);
        if (block)
            block(change);
    }
    return *this;
}

void TYKeyPathObserver::deactivate() {
    if (!m_object || !m_connection)
        return;
    QObject::disconnect(m_connection);
    // Resets the handle so that a later activate() can connect again.
    m_connection = {};
}

void TYKeyPathObserver::propertyChanged() {
    auto value = read();
    if (!value)
        return;
    QVariantMap change{{KeyValueChangeKey::kind, 1}};
    if (m_options & observeNew)
        change.insert(KeyValueChangeKey::newValue, *value);
    if (m_options & observeOld)
        change.insert(KeyValueChangeKey::oldValue, m_lastValue);
    // Stored after the change map is built and before the block runs. Going from 1 to 5 reports
    // old 1 and new 5; if the block then sets 7, the nested call reports old 5.
    m_lastValue = *value;
    if (block)
        block(change);
}

std::string TYKeyPathObserver::description() const {
    std::string objectText = "nil";
    if (m_object) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s(%p)", m_object->metaObject()->className(),
                      static_cast<void*>(m_object.data()));
        objectText = buffer;
    }
    // The options appear as their combined number: new and old together print as 3.
    return "KeyPathObserver: " + m_keyPath + " - object: " + objectText + " - options:" + std::to_string(m_options);
}

} // namespace vlm
