// The settings-file merge on arbitrary file bytes: the result is a JSON object that keeps every
// member the launcher does not own with its value, sets the two it owns, and is idempotent: merging
// its own output says "unchanged", and never calls for the old bytes to be kept.
#include "fuzz/fuzz_check.h"
#include "launch/client_settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUtf8StringView>

#include <cstddef>
#include <cstdint>

namespace {

const QString scrollMember = QStringLiteral("UseLocalMouseScrollDirection");
const QString dialogMember = QStringLiteral("SDL_ConnectionDialog");

// The object the file held; empty when it held none. JSON is UTF-8, so other bytes hold no object.
QJsonObject objectIn(const QByteArray& bytes)
{
    if (!QUtf8StringView(bytes).isValidUtf8())
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError && document.isObject() ? document.object() : QJsonObject();
}

void checkMerge(const std::optional<QByteArray>& current)
{
    const std::optional<QByteArray> merged = mergedClientSettings(current);
    // None means the file already holds the right bytes.
    FUZZ_CHECK(merged || current);
    const QByteArray written = merged ? *merged : *current;

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(written, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject());
    const QJsonObject result = document.object();
    const QJsonObject before = current ? objectIn(*current) : QJsonObject();

    FUZZ_CHECK(result.value(dialogMember) == QJsonValue(false));
    const QJsonValue scrollBefore = before.value(scrollMember);
    if (scrollBefore.isBool() || scrollBefore.isDouble())
        FUZZ_CHECK(result.value(scrollMember) == scrollBefore);
    else
        FUZZ_CHECK(result.value(scrollMember) == QJsonValue(true));

    // Where the reader changes what the file says (a U+FEFF in a name, say), the merge cannot keep it
    // and must say so, so that the old bytes stay beside the new file.
    if (!current || mergeKeepsEveryValue(*current)) {
        for (auto member = before.begin(); member != before.end(); ++member) {
            if (member.key() == scrollMember || member.key() == dialogMember)
                continue;
            FUZZ_CHECK(result.contains(member.key()));
            FUZZ_CHECK(result.value(member.key()) == member.value());
        }
        for (auto member = result.begin(); member != result.end(); ++member)
            FUZZ_CHECK(member.key() == scrollMember || member.key() == dialogMember || before.contains(member.key()));
    }

    FUZZ_CHECK(mergeKeepsEveryValue(written));
    FUZZ_CHECK(!mergedClientSettings(written));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkMerge(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (size == 0)
        checkMerge(std::nullopt);
    return 0;
}
