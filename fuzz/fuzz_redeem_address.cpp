// The API address rule on arbitrary text: an address the rule lets through is, as the HTTP client
// itself reads it, either https or http to exactly 127.0.0.1, so no token ever travels in clear to
// another host.
#include "connect/redeem_request.h"
#include "fuzz/fuzz_check.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString address = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!redeemAddressAllowed(address))
        return 0;
    // The request is made from QUrl(address, StrictMode); that is the reading that counts.
    const QUrl url(address, QUrl::StrictMode);
    FUZZ_CHECK(url.isValid());
    FUZZ_CHECK(url.scheme() == QLatin1String("https")
               || (url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1")));
    return 0;
}
