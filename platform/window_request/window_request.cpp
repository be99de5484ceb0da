/*
 * Turns window requests and their answers into compact JSON and back, and moves those bytes over a
 * descriptor. A request is encoded, sent, read to its end and decoded on the other side; the
 * answer takes the same path back, with the token note added to the finished answer bytes. No
 * message carries a length or an end mark: the end of the stream ends it, so a sender must close
 * its writing side before the reader can go on. The decoders check types before use and fall back
 * to no request, no button or NotShown.
 */
#include "platform/window_request/window_request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Bytes that do not parse give a null document, which is no object either, so broken JSON and a
// top-level array both end as none.
std::optional<QJsonObject> objectOf(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// A missing key reads as an undefined value, which is no string, so absence fails like a wrong
// type; an empty string passes.
bool allStrings(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (!object.value(QLatin1String(key)).isString())
            return false;
    }
    return true;
}

// What a window shows comes from outside (a service's error text, a file's server): bidirectional controls
// would let it show "gnp.exe" as "exe.png", so each becomes a replacement sign.
QString shownText(QString text)
{
    for (QChar& c : text) {
        // Each of these controls is a single UTF-16 unit, so the swap is one for one: the length
        // stays and surrogate pairs are untouched.
        const char16_t unit = c.unicode();
        if (unit == 0x061C || unit == 0x200E || unit == 0x200F || (unit >= 0x202A && unit <= 0x202E)
            || (unit >= 0x2066 && unit <= 0x2069))
            c = QChar::ReplacementCharacter;
    }
    return text;
}

// A missing or non-string member reads as an empty string, so callers that must tell the
// difference run allStrings first.
QString stringOf(const QJsonObject& object, const char* key)
{
    return shownText(object.value(QLatin1String(key)).toString());
}

// A member that may be left out: none inside when it is; none at all when it is there but no string.
std::optional<std::optional<QString>> optionalString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A JSON null is not undefined: it goes on to the string test and fails there, so a null label
    // makes the whole request malformed.
    if (value.isUndefined())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(shownText(value.toString()));
}

}  // namespace

QByteArray encodeWindowRequest(const WindowRequest& request)
{
    if (request.kind == WindowRequest::Kind::Alert) {
        return compact({{QStringLiteral("kind"), QStringLiteral("alert")},
                        {QStringLiteral("messageText"), request.messageText},
                        {QStringLiteral("informativeText"), request.informativeText},
                        {QStringLiteral("buttons"), QJsonArray::fromStringList(request.buttons)},
                        {QStringLiteral("activate"), request.activate}});
    }
    const ConnectQuestion& question = request.question;
    QJsonObject object{{QStringLiteral("kind"), QStringLiteral("question")},
                       {QStringLiteral("messageText"), question.messageText},
                       {QStringLiteral("informativeText"), question.informativeText},
                       {QStringLiteral("connectButton"), question.connectButton},
                       {QStringLiteral("declineButton"), question.declineButton}};
    // An absent label is left out, not written as null, because the decoder takes only absence as
    // "no such field".
    if (question.passwordLabel)
        object.insert(QStringLiteral("passwordLabel"), *question.passwordLabel);
    if (question.userNameLabel)
        object.insert(QStringLiteral("userNameLabel"), *question.userNameLabel);
    return compact(object);
}

std::optional<WindowRequest> decodeWindowRequest(const QByteArray& bytes)
{
    const std::optional<QJsonObject> object = objectOf(bytes);
    if (!object || !allStrings(*object, {"kind", "messageText", "informativeText"}))
        return std::nullopt;
    WindowRequest request;
    const QString kind = stringOf(*object, "kind");
    if (kind == QLatin1String("alert")) {
        const QJsonValue buttons = object->value(QLatin1String("buttons"));
        const QJsonValue activate = object->value(QLatin1String("activate"));
        if (!buttons.isArray() || !activate.isBool())
            return std::nullopt;
        request.kind = WindowRequest::Kind::Alert;
        request.messageText = stringOf(*object, "messageText");
        request.informativeText = stringOf(*object, "informativeText");
        // One button that is no string refuses the request. Skipping it would shift the indexes
        // the answer uses: in ["A", 5, "B"], "B" would turn from 2 into 1.
        for (const QJsonValue button : buttons.toArray()) {
            if (!button.isString())
                return std::nullopt;
            request.buttons.append(shownText(button.toString()));
        }
        request.activate = activate.toBool();
        return request;
    }
    if (kind == QLatin1String("question")) {
        if (!allStrings(*object, {"connectButton", "declineButton"}))
            return std::nullopt;
        const std::optional<std::optional<QString>> passwordLabel = optionalString(*object, "passwordLabel");
        const std::optional<std::optional<QString>> userNameLabel = optionalString(*object, "userNameLabel");
        // Only the outer layer is tested here: it is empty for a malformed label, while an empty
        // inner one is a valid request without that field.
        if (!passwordLabel || !userNameLabel)
            return std::nullopt;
        request.kind = WindowRequest::Kind::Question;
        // The values go in by position and the first four are all strings, so a swapped pair would
        // still compile.
        request.question = {stringOf(*object, "messageText"),
                            stringOf(*object, "informativeText"),
                            stringOf(*object, "connectButton"),
                            stringOf(*object, "declineButton"),
                            *passwordLabel,
                            *userNameLabel};
        return request;
    }
    return std::nullopt;
}

QByteArray encodeAlertAnswer(const AlertAnswer& answer)
{
    QJsonObject object;
    // Without a button the answer is an empty object, which decodeAlertAnswer reads back as no
    // button.
    if (answer.button)
        object.insert(QStringLiteral("button"), *answer.button);
    return compact(object);
}

AlertAnswer decodeAlertAnswer(const QByteArray& bytes, qsizetype buttonCount)
{
    const std::optional<QJsonObject> object = objectOf(bytes);
    if (!object)
        return {};
    const QJsonValue button = object->value(QLatin1String("button"));
    // An alert without buttons has the one default button, index 0.
    const qsizetype shown = qMax<qsizetype>(buttonCount, 1);
    // toInt gives 0 for a number that is no whole int, so 1.5 compares unequal to 0 and is
    // refused. With two buttons 1 passes, while 2 and -1 do not.
    if (!button.isDouble() || button.toDouble() != static_cast<double>(button.toInt()) || button.toInt() < 0
        || button.toInt() >= shown)
        return {};
    return {button.toInt()};
}

QByteArray encodeConnectAnswer(const ConnectAnswer& answer)
{
    if (answer.choice == ConnectAnswer::Choice::NotShown)
        return compact({{QStringLiteral("choice"), QStringLiteral("not shown")}});
    // Every choice left but Connect is written as a decline, so the password and user name go out
    // only with a connect.
    if (answer.choice != ConnectAnswer::Choice::Connect)
        return compact({{QStringLiteral("choice"), QStringLiteral("decline")}});
    return compact({{QStringLiteral("choice"), QStringLiteral("connect")},
                    {QStringLiteral("password"), answer.password},
                    {QStringLiteral("userName"), answer.userName}});
}

ConnectAnswer decodeConnectAnswer(const QByteArray& bytes)
{
    const std::optional<QJsonObject> object = objectOf(bytes);
    // A decline is settled first because it needs no other member; the test below would turn it
    // into NotShown.
    if (object && stringOf(*object, "choice") == QLatin1String("decline"))
        return {ConnectAnswer::Choice::Decline, {}, {}};
    if (!object || stringOf(*object, "choice") != QLatin1String("connect")
        || !allStrings(*object, {"password", "userName"}))
        return {ConnectAnswer::Choice::NotShown, {}, {}};
    return {ConnectAnswer::Choice::Connect, stringOf(*object, "password"), stringOf(*object, "userName")};
}

QByteArray withActivationTokenUsed(const QByteArray& answer)
{
    // An unreadable answer becomes an object holding just the note, which still decodes as no
    // button or NotShown.
    QJsonObject object = objectOf(answer).value_or(QJsonObject{});
    object.insert(QStringLiteral("activationTokenUsed"), true);
    return compact(object);
}

bool activationTokenUsed(const QByteArray& answer)
{
    const std::optional<QJsonObject> object = objectOf(answer);
    // A note that is missing or no boolean counts as unused.
    return object && object->value(QLatin1String("activationTokenUsed")).toBool(false);
}

QByteArray receiveToEnd(int descriptor)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // A read error ends the loop like the end of the stream and keeps what came so far; an
        // object cut short does not parse, so the decoders refuse it.
        if (count <= 0)
            return bytes;
        bytes.append(buffer, count);
    }
}

bool sendAll(int descriptor, const QByteArray& bytes)
{
    qsizetype sent = 0;
    // One call may take only part: if 4096 of 10000 bytes go, the next starts at 4096 with 5904
    // left. Empty input succeeds without a call.
    while (sent < bytes.size()) {
        // A side that went away before reading must not take this process with it by SIGPIPE; a descriptor that
        // is no socket (a pipe given by hand) is written plainly.
        ssize_t count =
            ::send(descriptor, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (count < 0 && errno == ENOTSOCK)
            count = ::write(descriptor, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent));
        // Tests the result of whichever call ran last, so an interrupted write is retried as well.
        if (count < 0 && errno == EINTR)
            continue;
        // A count of zero fails too, since it would otherwise loop without progress. Part of the
        // bytes may already be out when this returns false.
        if (count <= 0)
            return false;
        sent += count;
    }
    return true;
}

}  // namespace platform
