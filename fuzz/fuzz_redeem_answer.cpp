// The redeem answer from its bytes to the client's argument list: the verdict keeps its properties
// (a failed exchange is unreachable, no status turns a body that is no answer into one, an answer
// object is accepted exactly with status 200, every notice but the server's own is fixed), and accepted details
// are either refused or become arguments none of which holds a newline character, so every argument
// arrives at the client as exactly one line of the hand-off. The certificate option accepts any
// certificate exactly when the answer vouches for none, and otherwise names one to four fingerprints in
// the one form the clients read.
//
// Input layout: byte 0 flags (bit 0: the exchange failed, bit 1: no body, bit 2: status 200,
// bit 3: a transfer folder is given), bytes 1-2 the status (big-endian) when bit 2 is clear,
// bytes 3-18 the screen width and height as two raw doubles, then the body.
#include "connect/connection_details.h"
#include "connect/redeem_request.h"
#include "fuzz/fuzz_check.h"
#include "launch/fixed_args.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <arpa/inet.h>

namespace {

constexpr size_t headerSize = 19;

const QString unreachableNotice = QStringLiteral("连不上服务器，请检查网络后回网站重新点「连接」。");
const QString badContentNotice = QStringLiteral("服务器返回的内容不正确，请联系客服。");

bool holdsNewline(const QString& text)
{
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if ((unit >= 0x000A && unit <= 0x000D) || unit == 0x0085 || unit == 0x2028 || unit == 0x2029)
            return true;
    }
    return false;
}

bool isClientFingerprint(const QString& fingerprint)
{
    if (fingerprint.size() != 95)
        return false;
    for (qsizetype index = 0; index < fingerprint.size(); ++index) {
        const char16_t unit = fingerprint[index].unicode();
        const bool hex = (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f');
        if (index % 3 == 2 ? unit != u':' : !hex)
            return false;
    }
    return true;
}

void checkCertificateOption(const QJsonObject& answer, const ConnectionDetails& details, const QString& option)
{
    const QJsonValue member = answer.value(QLatin1String("certSha256"));
    if (member.isUndefined() || member.isNull()) {
        FUZZ_CHECK(details.certificateFingerprints.isEmpty());
        FUZZ_CHECK(option == QStringLiteral("/cert:ignore"));
        return;
    }
    const QStringList& fingerprints = details.certificateFingerprints;
    FUZZ_CHECK(fingerprints.size() >= 1 && fingerprints.size() <= 4);
    FUZZ_CHECK(fingerprints.size() == (member.isArray() ? member.toArray().size() : 1));
    QString expected = QStringLiteral("/cert:deny");
    for (qsizetype index = 0; index < fingerprints.size(); ++index) {
        FUZZ_CHECK(isClientFingerprint(fingerprints[index]));
        // The same digits as sent, whatever the case and colons.
        const QString sent = member.isArray() ? member.toArray().at(index).toString() : member.toString();
        FUZZ_CHECK(QString(sent).remove(QLatin1Char(':')).toLower()
                   == QString(fingerprints[index]).remove(QLatin1Char(':')));
        expected += QStringLiteral(",fingerprint:sha256:") + fingerprints[index];
    }
    FUZZ_CHECK(option == expected);
}

void checkArguments(const QJsonObject& answer, const ConnectionDetails& details, const QStringList& arguments)
{
    FUZZ_CHECK(safeValue(details.host) && safeValue(details.username));
    FUZZ_CHECK(details.host == answer.value(QLatin1String("host")).toString());
    FUZZ_CHECK(details.password == answer.value(QLatin1String("password")).toString());
    FUZZ_CHECK(details.port >= 1 && details.port <= 65535);

    for (const QString& argument : arguments)
        FUZZ_CHECK(!holdsNewline(argument));
    // The hand-off puts one argument a line: splitting it gives the same list back.
    QString handOff;
    for (const QString& argument : arguments)
        handOff += argument + QLatin1Char('\n');
    QStringList lines = handOff.split(QLatin1Char('\n'));
    lines.removeLast();
    FUZZ_CHECK(lines == arguments);

    const qsizetype own = details.name ? 4 : 3;
    FUZZ_CHECK(arguments.size() == own + 12 || arguments.size() == own + 13);
    // A host with a colon is an IPv6 literal, and it goes in brackets: the client takes the port after them.
    QString server = details.host;
    if (details.host.contains(QLatin1Char(':'))) {
        in6_addr address{};
        FUZZ_CHECK(::inet_pton(AF_INET6, details.host.toLatin1().constData(), &address) == 1);
        server = QLatin1Char('[') + details.host + QLatin1Char(']');
    }
    FUZZ_CHECK(arguments[0] == QStringLiteral("/v:") + server + QLatin1Char(':') + QString::number(details.port));
    FUZZ_CHECK(arguments[1] == QStringLiteral("/u:") + details.username);
    FUZZ_CHECK(arguments[2] == QStringLiteral("/p:") + details.password);
    if (details.name)
        FUZZ_CHECK(arguments[3].startsWith(QStringLiteral("/title:远程电脑 - ")));
    FUZZ_CHECK(arguments[own].startsWith(QStringLiteral("/size:1280x")));
    checkCertificateOption(answer, details, arguments[own + 8]);
}

RedeemVerdict classifiedWith(platform::HttpAnswer exchange, int status, bool failed)
{
    exchange.status = status;
    exchange.failed = failed;
    return classifyRedeemAnswer(exchange);
}

// What holds whatever the checks' order: properties of the verdict and of its neighbours (the same
// exchange with another status or failed), not a second copy of the classification.
void checkVerdictProperties(const platform::HttpAnswer& exchange, const RedeemVerdict& verdict)
{
    using Kind = RedeemVerdict::Kind;
    switch (verdict.kind) {
    case Kind::Unreachable:
        FUZZ_CHECK(verdict.notice == unreachableNotice);
        break;
    case Kind::BadContent:
        FUZZ_CHECK(verdict.notice == badContentNotice);
        break;
    case Kind::FailedStatus:
        FUZZ_CHECK(exchange.status != 200);
        break;
    case Kind::Accepted:
        FUZZ_CHECK(!exchange.failed && exchange.body && exchange.status == 200);
        FUZZ_CHECK(verdict.notice.isEmpty());
        FUZZ_CHECK(QJsonDocument::fromJson(*exchange.body).object() == verdict.answer);
        break;
    }
    // A failed exchange is unreachable whatever came with it.
    FUZZ_CHECK(classifiedWith(exchange, exchange.status, true).kind == Kind::Unreachable);
    const int otherStatus = exchange.status == 200 ? 201 : 200;
    const RedeemVerdict otherVerdict = classifiedWith(exchange, otherStatus, exchange.failed);
    // A body that is no answer stays no answer under any status; an answer object is accepted with
    // 200 and refused with any other status.
    if (verdict.kind == Kind::Unreachable || verdict.kind == Kind::BadContent) {
        FUZZ_CHECK(otherVerdict.kind == verdict.kind && otherVerdict.notice == verdict.notice);
    } else {
        FUZZ_CHECK(otherVerdict.kind == (otherStatus == 200 ? Kind::Accepted : Kind::FailedStatus));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < headerSize)
        return 0;
    const uint8_t flags = data[0];
    platform::HttpAnswer exchange;
    exchange.failed = (flags & 1) != 0;
    exchange.status = (flags & 4) != 0 ? 200 : (data[1] << 8 | data[2]);
    platform::ScreenSize screen;
    std::memcpy(&screen.width, data + 3, sizeof(double));
    std::memcpy(&screen.height, data + 11, sizeof(double));
    if ((flags & 2) == 0)
        exchange.body =
            QByteArray(reinterpret_cast<const char*>(data + headerSize), static_cast<qsizetype>(size - headerSize));
    const std::optional<QString> transferFolder =
        (flags & 8) != 0 ? std::optional<QString>(QStringLiteral("/home/用户/下载/远程电脑传文件")) : std::nullopt;

    const RedeemVerdict verdict = classifyRedeemAnswer(exchange);
    checkVerdictProperties(exchange, verdict);
    if (verdict.kind != RedeemVerdict::Kind::Accepted)
        return 0;

    const std::optional<ConnectionDetails> details = connectionDetailsFrom(verdict.answer);
    if (!details)
        return 0;
    checkArguments(verdict.answer, *details,
                   connectionArguments(*details)
                       + fixedArgsFor(screen, transferFolder, details->certificateFingerprints));
    return 0;
}
