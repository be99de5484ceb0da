#include "app/delegate.h"

#include "connect/connect.h"
#include "notice/bundle_configuration.h"
#include "notice/notice.h"
#include "rdpfile/rdpfile.h"

#include <QUrl>

WebsiteFallback websiteFallbackFor(const std::optional<QString>& configuredAddress)
{
    if (configuredAddress) {
        // StrictMode makes a malformed address invalid instead of letting QUrl repair it, so it
        // ends in the notice.
        const QUrl url(*configuredAddress, QUrl::StrictMode);
        // QUrl lower-cases the scheme, so the case-sensitive prefix test looks at the text itself.
        if (url.isValid() && !url.scheme().isEmpty() && configuredAddress->startsWith(QLatin1String("http")))
            return {WebsiteFallback::Action::OpenWebsite, *configuredAddress};
    }
    return {WebsiteFallback::Action::ShowNotice, {}};
}

void Delegate::launchFinished()
{
    // The timer keeps a plain this, so the delegate must outlive it.
    platform::runOnMainAfter(1000, [this] { runFallback(); });
}

void Delegate::runFallback()
{
    if (handled_)
        return;
    const WebsiteFallback fallback = websiteFallbackFor(plistValue(QStringLiteral("QuenlarkWeb")));
    if (fallback.action == WebsiteFallback::Action::OpenWebsite) {
        platform::traceStep(QStringLiteral("website fallback: nothing opened, opening %1").arg(fallback.address));
        platform::openUrl(fallback.address);
        platform::exitProcess(0);
    }
    platform::traceStep(QStringLiteral("website fallback: nothing opened and no usable QuenlarkWeb"));
    alertAndQuit(QStringLiteral("请在网站「我的电脑」里点「连接」。"));
}

void Delegate::openUrls(const std::vector<platform::OpenItem>& items)
{
    handled_ = true;
    // openConnectionLink must not return here, since front() on an empty list is undefined.
    if (items.empty())
        openConnectionLink(std::nullopt);
    const platform::OpenItem& first = items.front();
    if (first.kind == platform::OpenItem::Kind::File)
        openRdpFile(first.value);
    openConnectionLink(first.value);
}
