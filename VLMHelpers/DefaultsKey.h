// A typed settings key: name, value type, default and suite. A read gives the stored value decoded into the
// type, or the default when nothing is stored or what is stored does not decode; defaults are registered in
// the suite's volatile layer and never written (except for keys that keep their first default, such as the
// computer's identity). Keys are immutable and may be used from any thread.
#pragma once

#include "TYHelpers/Dependencies.h"
#include "VLMHelpers/UserDefaults.h"

#include <QMetaType>
#include <QUuid>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace vlm {

// How a value type is stored: encode gives the stored form (absent = no entry), decode gives nothing for a
// value that cannot be read as the type.
template <class T>
struct DefaultsCoding;

template <>
struct DefaultsCoding<bool> {
    static std::optional<QVariant> encode(bool v) { return QVariant(v); }
    static std::optional<bool> decode(const QVariant& v);
};
template <>
struct DefaultsCoding<double> {
    static std::optional<QVariant> encode(double v) { return QVariant(v); }
    static std::optional<double> decode(const QVariant& v);
};
template <>
struct DefaultsCoding<float> {
    static std::optional<QVariant> encode(float v) { return QVariant(v); }
    static std::optional<float> decode(const QVariant& v);
};
template <>
struct DefaultsCoding<std::string> {
    static std::optional<QVariant> encode(const std::string& v) { return QVariant(QString::fromStdString(v)); }
    static std::optional<std::string> decode(const QVariant& v);
};
// Upper-case text with hyphens, as the identity is shown and sent everywhere.
template <>
struct DefaultsCoding<QUuid> {
    static std::optional<QVariant> encode(const QUuid& v) {
        return QVariant(v.toString(QUuid::WithoutBraces).toUpper());
    }
    static std::optional<QUuid> decode(const QVariant& v);
};

// An optional record is stored as JSON text; nil is no entry.
template <class T>
struct DefaultsCoding<std::optional<T>> {
    static std::optional<QVariant> encode(const std::optional<T>& v) {
        if (!v)
            return std::nullopt;
        const nlohmann::json j = *v;
        return QVariant(QString::fromStdString(j.dump()));
    }
    static std::optional<std::optional<T>> decode(const QVariant& v) {
        if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        try {
            return std::optional<T>(nlohmann::json::parse(v.toString().toStdString()).template get<T>());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

// An enumeration stored by its raw text; RawText<E> gives `raw(E)` and `parse(text)`.
template <class E>
struct RawText;
template <class E>
concept RawTextEnum = requires(E e, const std::string& s) {
    { RawText<E>::raw(e) } -> std::convertible_to<std::string>;
    { RawText<E>::parse(s) } -> std::same_as<std::optional<E>>;
};
template <RawTextEnum E>
struct DefaultsCoding<E> {
    static std::optional<QVariant> encode(E v) { return QVariant(QString::fromStdString(RawText<E>::raw(v))); }
    static std::optional<E> decode(const QVariant& v) {
        if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        return RawText<E>::parse(v.toString().toStdString());
    }
};

enum class DefaultsSuite {
    standard, // the application's settings
    provider, // the defaults provider's suite (web-service records)
};

struct DefaultsKeyOptions {
    DefaultsSuite suite = DefaultsSuite::standard;
    // The first default read is stored, so it stays the same across launches.
    bool keepFirstDefault = false;
};

template <class T>
class DefaultsKey {
public:
    using Value = T;

    DefaultsKey(const char* name, T defaultValue, DefaultsKeyOptions options = {})
        : m_name(QString::fromLatin1(name)), m_makeDefault([v = std::move(defaultValue)] { return v; }),
          m_options(options) {}
    // A default made anew for each suite the first time the key meets it.
    DefaultsKey(const char* name, std::function<T()> makeDefault, DefaultsKeyOptions options = {})
        : m_name(QString::fromLatin1(name)), m_makeDefault(std::move(makeDefault)), m_options(options) {}

    const QString& name() const { return m_name; }

    std::shared_ptr<UserDefaults> suite() const {
        return m_options.suite == DefaultsSuite::provider ? Dependencies::get<DefaultsProviderKey>()
                                                          : Dependencies::get<UserDefaultsKey>();
    }

    T read() const { return readIn(*suite()); }

    void write(const T& value) const {
        auto s = suite();
        const auto before = Coding::encode(readIn(*s));
        if (const auto encoded = Coding::encode(value))
            s->store(m_name, *encoded);
        else
            s->remove(m_name);
        notifyIfChanged(*s, before);
    }

    // Removes the stored value; the next read gives the default.
    void reset() const {
        auto s = suite();
        const auto before = Coding::encode(readIn(*s));
        s->remove(m_name);
        notifyIfChanged(*s, before);
    }

    // Calls onChange with the new value after each write or reset that changed what the key reads (not with
    // the value at subscription). Ends with the context object or when the connection is disconnected.
    QMetaObject::Connection observe(QObject* context, std::function<void(T)> onChange) const {
        auto s = suite();
        return QObject::connect(s.get(), &UserDefaults::valueChanged, context,
                                [key = *this, s, onChange = std::move(onChange)](const QString& changed) {
                                    if (changed == key.m_name)
                                        onChange(key.readIn(*s));
                                });
    }

private:
    using Coding = DefaultsCoding<T>;

    T readIn(UserDefaults& s) const {
        if (const auto stored = s.stored(m_name)) {
            if (auto decoded = Coding::decode(*stored))
                return std::move(*decoded);
        }
        const T fallback = registeredDefault(s);
        if (m_options.keepFirstDefault) {
            if (const auto encoded = Coding::encode(fallback))
                s.store(m_name, *encoded);
        }
        return fallback;
    }

    T registeredDefault(UserDefaults& s) const {
        if (const auto registered = s.registered(m_name)) {
            if (auto decoded = Coding::decode(*registered))
                return std::move(*decoded);
        }
        T made = m_makeDefault();
        if (const auto encoded = Coding::encode(made)) {
            s.registerDefault(m_name, *encoded);
            // Another thread may have registered first: the suite keeps the first one.
            if (const auto registered = s.registered(m_name)) {
                if (auto decoded = Coding::decode(*registered))
                    return std::move(*decoded);
            }
        }
        return made;
    }

    void notifyIfChanged(UserDefaults& s, const std::optional<QVariant>& before) const {
        const auto after = Coding::encode(readIn(s));
        if (before != after)
            emit s.valueChanged(m_name);
    }

    QString m_name;
    std::function<T()> m_makeDefault;
    DefaultsKeyOptions m_options;
};

} // namespace vlm
