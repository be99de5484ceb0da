/*
 * Checks what websiteFallbackFor() decides for a configured address: open it as the website, or
 * show a notice instead. Rows pair an optional address with the expected action, and one test body
 * runs them.
 */
#include "app/delegate.h"

#include <gtest/gtest.h>

namespace {

struct FallbackCase {
    const char* name;
    std::optional<QString> configured;
    WebsiteFallback::Action expected;
};

class WebsiteFallbackTest : public testing::TestWithParam<FallbackCase> {};

TEST_P(WebsiteFallbackTest, DecidesBetweenWebsiteAndNotice)
{
    const WebsiteFallback fallback = websiteFallbackFor(GetParam().configured);
    EXPECT_EQ(fallback.action, GetParam().expected);
    // The address is compared only when it is to be opened. A row expecting OpenWebsite must
    // therefore configure one, as dereferencing an absent value is undefined.
    if (GetParam().expected == WebsiteFallback::Action::OpenWebsite) {
        EXPECT_EQ(fallback.address, *GetParam().configured);
    }
}

using Action = WebsiteFallback::Action;

INSTANTIATE_TEST_SUITE_P(
    Addresses, WebsiteFallbackTest,
    testing::Values(FallbackCase{"Https", QStringLiteral("https://www.example.com/computers"), Action::OpenWebsite},
                    FallbackCase{"Http", QStringLiteral("http://www.example.com/"), Action::OpenWebsite},
                    FallbackCase{"SchemeOnlyBeginsWithHttp", QStringLiteral("httpx://host/"), Action::OpenWebsite},
                    FallbackCase{"Ftp", QStringLiteral("ftp://files.example.com/"), Action::ShowNotice},
                    FallbackCase{"UpperCaseScheme", QStringLiteral("HTTPS://www.example.com/"), Action::ShowNotice},
                    FallbackCase{"BareHostName", QStringLiteral("www.example.com"), Action::ShowNotice},
                    FallbackCase{"PathBeginningWithHttp", QStringLiteral("httpdocs/index.html"), Action::ShowNotice},
                    FallbackCase{"Empty", QStringLiteral(""), Action::ShowNotice},
                    FallbackCase{"Unparsable", QStringLiteral("https://exa mple.com/"), Action::ShowNotice},
                    FallbackCase{"Absent", std::nullopt, Action::ShowNotice}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
