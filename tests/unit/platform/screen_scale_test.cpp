/*
 * Checks how the text of the X resources turns into a scale factor. Each row pairs one resource
 * text with the factor expected; the value comes from the Xft.dpi line alone, wherever it stands
 * among the others.
 */
#include "platform/linux/screen_scale.h"

#include <gtest/gtest.h>

namespace {

struct ScaleCase {
    const char* name;
    QByteArray resources;
    double pixelsPerPoint;
};

class ScreenScaleTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScreenScaleTest, ComesFromXftDpi)
{
    EXPECT_DOUBLE_EQ(platform::pixelsPerPointFromResources(GetParam().resources), GetParam().pixelsPerPoint);
}

// The factor is the dpi divided by 96, so 144 gives 1.5 and 192 gives 2. A missing, unreadable or
// zero value falls back to 1, and the name must match in full: Xft.dpiX with 192 still gives 1.
INSTANTIATE_TEST_SUITE_P(
    Resources, ScreenScaleTest,
    testing::Values(ScaleCase{"None", "", 1}, ScaleCase{"Unscaled", "Xft.dpi:\t96\n", 1},
                    // What gsd-xsettings sets for XWayland at GNOME's scale 2, among its other resources.
                    ScaleCase{"GnomeDouble", "Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n",
                              2},
                    ScaleCase{"OneAndAHalf", "Xft.dpi: 144\n", 1.5},
                    ScaleCase{"OtherResourcesOnly", "Xcursor.theme:\tAdwaita\n", 1},
                    ScaleCase{"NotANumber", "Xft.dpi:\thigh\n", 1}, ScaleCase{"Zero", "Xft.dpi:\t0\n", 1},
                    ScaleCase{"SimilarName", "Xft.dpiX:\t192\n", 1}),
    [](const testing::TestParamInfo<ScaleCase>& row) { return std::string(row.param.name); });

}  // namespace
