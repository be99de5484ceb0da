#pragma once
// The application's event handler: the website fallback and the dispatch of open requests.

#include "platform/platform.h"

#include <optional>

// What a plain start does: open the website, or tell the user where the links are.
struct WebsiteFallback {
    enum class Action { OpenWebsite, ShowNotice };
    Action action;
    QString address;  // for OpenWebsite
};

// The fallback for a QuenlarkWeb value: a parsable address whose scheme begins with "http" is opened.
WebsiteFallback websiteFallbackFor(const std::optional<QString>& configuredAddress);

class Delegate final : public platform::ApplicationEvents {
public:
    bool handled() const { return handled_; }
    void setHandled(bool handled) { handled_ = handled; }

    // Arms the one-second fallback that sends a plainly started launcher to the website.
    void launchFinished() override;
    // Takes the first item: a file goes to the RDP-file road, anything else to the link check. Never returns.
    void openUrls(const std::vector<platform::OpenItem>& items) override;

private:
    void runFallback();

    bool handled_ = false;
};
