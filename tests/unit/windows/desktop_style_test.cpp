/*
 * Checks how desktop settings are read into a colour scheme and font size, and that the built-in
 * dark palette is legible. The settings functions take raw values as arguments, so the cases need
 * no real desktop, environment variable or file. Unusable input has its own answer, Unknown or
 * std::nullopt, distinct from a real setting. The palette check relies on contrastRatio, which the
 * last test verifies against known figures.
 */
#include "platform/qt/desktop_style.h"

#include <gtest/gtest.h>

namespace {

using platform::ColourScheme;

struct GtkCase {
    const char* name;
    QByteArray gtkTheme;
    QByteArray settingsIni;
    ColourScheme expected;
};

class GtkSettings : public testing::TestWithParam<GtkCase> {};

TEST_P(GtkSettings, GiveTheScheme)
{
    EXPECT_EQ(platform::schemeOfGtkSettings(GetParam().gtkTheme, GetParam().settingsIni), GetParam().expected);
}

// A non-empty theme variable decides alone, by whether it names a dark variant in either letter
// case. Otherwise the [Settings] section is read, where a prefer-dark value of 1 beats a light
// theme name. An explicit 0 means Light, while a key without a value means Unknown. The row with
// \r\n guards the name's ending: a carriage return left on it would hide the "-dark" suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, GtkSettings,
    testing::Values(
        GtkCase{"NothingSet", "", "", ColourScheme::Unknown},
        GtkCase{"ThemeVariableDark", "Adwaita:dark", "", ColourScheme::Dark},
        GtkCase{"ThemeVariableNamedDark", "Yaru-Dark", "", ColourScheme::Dark},
        // The variable is the user's choice for this program and wins over the file.
        GtkCase{"ThemeVariableLight", "Adwaita", "[Settings]\ngtk-application-prefer-dark-theme=1\n",
                ColourScheme::Light},
        GtkCase{"PreferDark", "", "[Settings]\ngtk-application-prefer-dark-theme = true\n", ColourScheme::Dark},
        GtkCase{"PreferDarkOverALightTheme", "",
                "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=1\n", ColourScheme::Dark},
        GtkCase{"DarkThemeName", "", "[Settings]\r\ngtk-theme-name=Adwaita-dark\r\n", ColourScheme::Dark},
        GtkCase{"LightPreference", "", "[Settings]\ngtk-application-prefer-dark-theme=0\n", ColourScheme::Light},
        GtkCase{"OtherSectionIgnored", "", "[Other]\ngtk-application-prefer-dark-theme=1\n", ColourScheme::Unknown},
        GtkCase{"KeyWithoutValue", "", "[Settings]\ngtk-application-prefer-dark-theme\n", ColourScheme::Unknown}),
    [](const testing::TestParamInfo<GtkCase>& row) { return std::string(row.param.name); });

TEST(GtkFontSize, IsTheFontNamesLastWord)
{
    EXPECT_EQ(platform::gtkFontSize("[Settings]\ngtk-font-name=Cantarell 11\n"), 11.0);
    EXPECT_EQ(platform::gtkFontSize("[Settings]\ngtk-font-name = Noto Sans CJK SC Bold 12.5\n"), 12.5);
    // When the key is repeated, the last entry wins.
    EXPECT_EQ(platform::gtkFontSize("[Settings]\ngtk-font-name=Cantarell 10\ngtk-font-name=Cantarell 13\n"), 13.0);
    // A last word that is not a number, or a size of 0, gives no size rather than an unusable one.
    EXPECT_EQ(platform::gtkFontSize("[Settings]\ngtk-font-name=Cantarell\n"), std::nullopt);
    EXPECT_EQ(platform::gtkFontSize("[Settings]\ngtk-font-name=Cantarell 0\n"), std::nullopt);
    EXPECT_EQ(platform::gtkFontSize("[Other]\ngtk-font-name=Cantarell 11\n"), std::nullopt);
    EXPECT_EQ(platform::gtkFontSize(""), std::nullopt);
}

TEST(PortalValue, GivesTheScheme)
{
    EXPECT_EQ(platform::schemeOfPortalValue(0), ColourScheme::Unknown);
    EXPECT_EQ(platform::schemeOfPortalValue(1), ColourScheme::Dark);
    EXPECT_EQ(platform::schemeOfPortalValue(2), ColourScheme::Light);
    // A value outside the known ones counts as no preference instead of being forced to dark or
    // light.
    EXPECT_EQ(platform::schemeOfPortalValue(7), ColourScheme::Unknown);
}

TEST(IsKdeDesktop, OnlyKde)
{
    EXPECT_TRUE(platform::isKdeDesktop("KDE"));
    EXPECT_TRUE(platform::isKdeDesktop("kde"));
    EXPECT_FALSE(platform::isKdeDesktop("ubuntu:GNOME"));
    EXPECT_FALSE(platform::isKdeDesktop("GNOME"));
    EXPECT_FALSE(platform::isKdeDesktop(""));
}

TEST(DarkPalette, TextReadsOnItsBackgrounds)
{
    const QPalette palette = platform::darkPalette();
    // Text role first, then the background it is drawn on; a role added to the palette needs its
    // pair here to be covered.
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window},         {QPalette::Text, QPalette::Base},
        {QPalette::PlaceholderText, QPalette::Base},      {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight}, {QPalette::ToolTipText, QPalette::ToolTipBase}};
    for (const auto& [text, background] : pairs) {
        // 4.5 is the WCAG AA minimum contrast for text of normal size.
        EXPECT_GE(platform::contrastRatio(palette.color(text), palette.color(background)), 4.5)
            << text << " on " << background;
    }
    // Dark indeed: the window's background is far darker than its text.
    EXPECT_LT(palette.color(QPalette::Window).lightness(), 80);
}

TEST(ContrastRatio, MatchesTheGuidelinesFigures)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so white on black
    // gives 1.05 / 0.05 = 21, the largest possible value.
    EXPECT_NEAR(platform::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(platform::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    // Swapping the arguments must not change the result; without ordering by luminance this would
    // come out below 1.
    EXPECT_NEAR(platform::contrastRatio(Qt::white, QColor(0x77, 0x77, 0x77)), 4.48, 0.01);
}

}  // namespace
