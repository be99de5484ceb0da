// The settings-file merge on arbitrary file bytes: the result is a JSON object that sets the two
// members the launcher owns, keeps every other member with its value wherever Qt's reader reads its
// own writing of the file back alike, and is settled: merging it again says "unchanged", so the next
// start never puts the launcher's own file aside over the user's.
#include "fuzz/fuzz_check.h"
#include "launch/client_settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>
#include <QUtf8StringView>

#include <cstddef>
#include <cstdint>
#include <utility>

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

// The members as the reader gives them, in its order, each name as key() spells it: the reader keeps
// some names in another form than it gives them back (a leading U+FEFF), so its own lookups by name
// are no oracle.
QList<std::pair<QString, QJsonValue>> membersOf(const QJsonObject& object)
{
    QList<std::pair<QString, QJsonValue>> members;
    for (auto member = object.begin(); member != object.end(); ++member)
        members.append({member.key(), member.value()});
    return members;
}

// True when the object reads back as itself once written.
bool readsBackAlike(const QJsonObject& object)
{
    return membersOf(objectIn(QJsonDocument(object).toJson())) == membersOf(object);
}

bool isOwned(const QString& name)
{
    return name == scrollMember || name == dialogMember;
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
    const QJsonValue scroll = result.value(scrollMember);
    FUZZ_CHECK(scroll.isBool() || scroll.isDouble());

    // What the launcher means to write: the file's members with its own two set. Where the reader
    // gives that object back alike once written, nothing gives the merge cause to drop a member.
    const QJsonValue scrollBefore = before.value(scrollMember);
    const bool scrollKept = scrollBefore.isBool() || scrollBefore.isDouble();
    QJsonObject intended = before;
    intended.insert(scrollMember, scrollKept ? scrollBefore : QJsonValue(true));
    intended.insert(dialogMember, false);
    if (readsBackAlike(intended)) {
        FUZZ_CHECK(scroll == intended.value(scrollMember));
        const QList<std::pair<QString, QJsonValue>> held = membersOf(before);
        const QList<std::pair<QString, QJsonValue>> kept = membersOf(result);
        for (const auto& member : held)
            FUZZ_CHECK(isOwned(member.first) || kept.contains(member));
        for (const auto& member : kept)
            FUZZ_CHECK(isOwned(member.first) || held.contains(member));
    }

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
