/*
 * Unwraps type-erased values by exact type, without converting between types, and sorts names in
 * an English, number-aware order.
 */
#include "TYHelpers/Collections.h"

#include <QCollator>
#include <QLocale>
#include <QString>

namespace vlm {

std::optional<std::string> anyString(const std::any& value) {
    // The pointer form of any_cast gives null on a mismatch instead of throwing. A stored const
    // char* therefore yields nothing.
    if (const auto* s = std::any_cast<std::string>(&value))
        return *s;
    if (const auto* q = std::any_cast<QString>(&value))
        return q->toStdString();
    return std::nullopt;
}

std::optional<std::int64_t> anyInt(const std::any& value) {
    if (const auto* i = std::any_cast<int>(&value))
        return *i;
    if (const auto* l = std::any_cast<std::int64_t>(&value))
        return *l;
    return std::nullopt;
}

std::optional<std::string> anyString(const QVariant& value) {
    if (value.typeId() == QMetaType::QString)
        return value.toString().toStdString();
    return std::nullopt;
}

std::optional<std::int64_t> anyInt(const QVariant& value) {
    // Checked first because toLongLong() would also convert doubles and numeric strings; those
    // yield nothing here.
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    return std::nullopt;
}

std::vector<std::string> sortedFinderwise(std::vector<std::string> list) {
    // The application runs in English whatever the system says.
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    // Puts "file2" before "file10". Names that differ only in case compare equal and keep their
    // input order.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), [&](const std::string& a, const std::string& b) {
        return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
    });
    return list;
}

} // namespace vlm
