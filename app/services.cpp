/*
 * Ends the launcher with a notice, or reads one string from the bundle configuration.
 */
#include "app/services.h"

#include "platform/platform.h"

void alertAndQuit(const QString& text)
{
    platform::ensureApplication();
    platform::activateIgnoringOtherApps();
    platform::runAlert(QStringLiteral("远程电脑"), text, {});
    platform::exitProcess(1);
}

std::optional<QString> plistValue(const QString& key)
{
    const std::optional<QJsonValue> value = platform::infoDictionaryValue(key);
    // A number or boolean counts as absent, so callers handle a single case.
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}
