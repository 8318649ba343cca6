/*
 * Formats durations in fixed US English form, whatever the user's locale, and logs them when info
 * is enabled.
 */
#include "TYHelpers/LogTime.h"

#include "Platform/Log/Log.h"

#include <QLocale>

namespace vlm {

std::string formatSeconds(double seconds) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const float value = static_cast<float>(seconds);
    QString text = english.toString(static_cast<double>(value), 'f', 2);
    if (text.contains(english.decimalPoint())) {
        // Runs only after a decimal point was found, so "100" would keep its zeros; "2.00" becomes
        // "2." and then "2".
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(english.decimalPoint()))
            text.chop(english.decimalPoint().size());
    }
    // A tiny negative such as -0.001 rounds to "-0.00" and is trimmed to "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text.toStdString();
}

void logElapsed(const std::string& label, Clock::Duration elapsed) {
    if (!(log::Dispatcher::shared().globalLevel() & log::Info))
        return;
    VLM_LOGI("Time: " + label + " - " + formatSeconds(std::chrono::duration<double>(elapsed).count()));
}

} // namespace vlm
