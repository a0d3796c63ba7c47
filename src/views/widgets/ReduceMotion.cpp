/*
 * Looks for a switched-off animation setting in the user's GTK 4 and GTK 3 settings files; either
 * one is enough to ask for less motion, and the GTK 3 file is read only when the first does not
 * decide.
 */
#include "views/widgets/ReduceMotion.h"

#include <QSettings>
#include <QStandardPaths>

namespace ReduceMotion {

namespace {

bool animationsDisabledIn(const QString& settingsFile)
{
    const QSettings settings(settingsFile, QSettings::IniFormat);
    const QVariant value = settings.value(QStringLiteral("Settings/gtk-enable-animations"));
    // A missing file or key leaves animations on.
    if (!value.isValid())
        return false;
    const QString text = value.toString().trimmed().toLower();
    return text == QStringLiteral("false") || text == QStringLiteral("0");
}

bool read()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return animationsDisabledIn(config + QStringLiteral("/gtk-4.0/settings.ini"))
        || animationsDisabledIn(config + QStringLiteral("/gtk-3.0/settings.ini"));
}

} // namespace

bool isOn()
{
    static const bool on = read();
    return on;
}

} // namespace ReduceMotion
