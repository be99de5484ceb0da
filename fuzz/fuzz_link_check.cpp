// The link check on arbitrary text: a link is either refused or yields a token of 16 to 200
// characters of the token alphabet, and that token survives a round trip through a canonical link.
// The input is read twice: as UTF-8 (what a desktop hands over) and as raw UTF-16 code units, so
// lone surrogates and odd code units reach the splitter too.
#include "connect/link_check.h"
#include "connect/url_split.h"
#include "fuzz/fuzz_check.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const QString tokenAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");

void checkLink(const QString& link)
{
    const std::optional<QString> token = tokenFromLink(link);
    if (!token)
        return;
    FUZZ_CHECK(token->size() >= 16 && token->size() <= 200);
    for (const QChar c : *token)
        FUZZ_CHECK(tokenAlphabet.contains(c));

    // A link that yields a token has a host, and that host is exactly "connect".
    const std::optional<UrlParts> parts = splitUrl(link);
    FUZZ_CHECK(parts && parts->host == QLatin1String("connect"));

    // The token is all the road takes from the link: the plain form of the link gives it back.
    FUZZ_CHECK(tokenFromLink(QStringLiteral("quenlark://connect?t=") + *token) == token);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkLink(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    QString units(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, size / 2 * sizeof(char16_t));
    checkLink(units);
    return 0;
}
