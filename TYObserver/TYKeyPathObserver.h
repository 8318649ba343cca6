// Watches one property of one QObject (its NOTIFY signal) and calls a block with the change, synchronously
// on the thread that made the change. Holds the observed object weakly: once it has gone, activate() and
// deactivate() do nothing. Registered at most once at a time; the registration ends with the observer.
#pragma once

#include "TYObserver/TYObserves.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>

namespace vlm {

// The change handed to the block: "new" and "old" values as the options ask, "kind" 1 (a setting).
namespace KeyValueChangeKey {
inline const QString kind = QStringLiteral("kind");
inline const QString newValue = QStringLiteral("new");
inline const QString oldValue = QStringLiteral("old");
} // namespace KeyValueChangeKey

enum KeyValueObservingOption : unsigned { observeNew = 1, observeOld = 2, observeInitial = 4, observePrior = 8 };

class TYKeyPathObserver final : public QObject, public TYObserves {
    Q_OBJECT
public:
    using Block = std::function<void(const std::optional<QVariantMap>& change)>;

    // keyPath names a property of `object` that has a NOTIFY signal; the initial option calls the block at
    // registration. Any other key path logs a warning and never registers. The prior option is not
    // available here: a NOTIFY signal only comes after the change.
    TYKeyPathObserver(std::string keyPath, QObject* object, unsigned options, bool activate, Block block);
    ~TYKeyPathObserver() override;

    TYKeyPathObserver& activate() override;
    void deactivate() override;
    bool isRegistered() const { return static_cast<bool>(m_connection); }

    const std::string& keyPath() const { return m_keyPath; }
    unsigned options() const { return m_options; }
    Block block;
    std::string description() const;

private slots:
    void propertyChanged();

private:
    std::optional<QVariant> read() const;

    std::string m_keyPath;
    unsigned m_options;
    QPointer<QObject> m_object;
    QMetaObject::Connection m_connection;
    QVariant m_lastValue;
};

} // namespace vlm
