/*
 * Narrows an info dictionary entry to its string; an empty string still counts as present.
 */
#include "notice/bundle_configuration.h"

#include "platform/platform.h"

std::optional<QString> plistValue(const QString& key)
{
    const std::optional<QJsonValue> value = platform::infoDictionaryValue(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}
