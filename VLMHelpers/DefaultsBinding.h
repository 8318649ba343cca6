// A two-way binding of one typed settings key for a view control (a switch, a picker, a slider): `value` reads
// and writes the key in its stored form (bool, number, or the raw text of an enumeration), and valueChanged
// fires whenever the key changes, from this binding or anywhere else. Main thread.
#pragma once

#include "VLMHelpers/DefaultsKey.h"

#include <QObject>
#include <QVariant>

#include <functional>

namespace vlm {

class DefaultsBinding : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString key READ key CONSTANT)
public:
    template <class T>
    static DefaultsBinding* make(const DefaultsKey<T>& key, QObject* parent = nullptr) {
        Access access;
        access.name = key.name();
        access.read = [key] { return DefaultsCoding<T>::encode(key.read()).value_or(QVariant()); };
        access.write = [key](const QVariant& v) {
            auto decoded = DefaultsCoding<T>::decode(v);
            if (!decoded)
                return false;
            key.write(*decoded);
            return true;
        };
        access.reset = [key] { key.reset(); };
        auto* binding = new DefaultsBinding(std::move(access), parent);
        key.observe(binding, [binding](const T&) { emit binding->valueChanged(); });
        return binding;
    }

    QString key() const { return m_access.name; }
    QVariant value() const { return m_access.read(); }
    // A value of the wrong kind (a text for a switch, an unknown case) is ignored.
    void setValue(const QVariant& value);
    Q_INVOKABLE void reset() { m_access.reset(); }

signals:
    void valueChanged();

private:
    struct Access {
        QString name;
        std::function<QVariant()> read;
        std::function<bool(const QVariant&)> write;
        std::function<void()> reset;
    };
    DefaultsBinding(Access access, QObject* parent) : QObject(parent), m_access(std::move(access)) {}

    Access m_access;
};

} // namespace vlm
