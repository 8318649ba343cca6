/*
 * Decodes stored values into the types a settings key can have. Values may arrive typed or as
 * text, so each decoder accepts both where that makes sense; an empty result makes DefaultsKey use
 * its default.
 */
#include "VLMHelpers/DefaultsKey.h"

#include <cmath>

namespace vlm {

namespace {
bool isText(const QVariant& v) {
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
}
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}
// The file form keeps numbers as text; anything that is not a whole finite number is no number.
std::optional<double> number(const QVariant& v) {
    if (isNumber(v))
        return v.toDouble();
    if (!isText(v))
        return std::nullopt;
    bool ok = false;
    // The whole text must parse, so "12px" is refused. Qt also reads "inf" and "nan" as numbers,
    // hence the finite check.
    const double d = v.toString().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}
} // namespace

std::optional<bool> DefaultsCoding<bool>::decode(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isText(v)) {
        const QString s = v.toString();
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
    }
    // Numbers are not switches: a stored 1 or the text "1" gives nothing, as does "True".
    return std::nullopt;
}

std::optional<double> DefaultsCoding<double>::decode(const QVariant& v) {
    return number(v);
}

std::optional<float> DefaultsCoding<float>::decode(const QVariant& v) {
    if (const auto d = number(v))
        return static_cast<float>(*d);
    return std::nullopt;
}

std::optional<std::string> DefaultsCoding<std::string>::decode(const QVariant& v) {
    if (!isText(v))
        return std::nullopt;
    return v.toString().toStdString();
}

std::optional<QUuid> DefaultsCoding<QUuid>::decode(const QVariant& v) {
    if (!isText(v))
        return std::nullopt;
    const QString s = v.toString();
    // Only the 36-character form with hyphens (braces tolerated); QUuid alone would also take other shapes.
    const QUuid id = QUuid::fromString(s);
    // Text that does not parse gives a null id. The lengths are 36 for the bare form and 38 with
    // braces.
    if (id.isNull() || (s.size() != 36 && s.size() != 38))
        return std::nullopt;
    return id;
}

} // namespace vlm
