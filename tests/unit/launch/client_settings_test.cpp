#include "launch/client_settings.h"

#include <gtest/gtest.h>

namespace {

// The launcher's form of the two members alone: indented, keys sorted.
const QByteArray twoMembersOnly = "{\n"
                                  "    \"SDL_ConnectionDialog\": false,\n"
                                  "    \"UseLocalMouseScrollDirection\": true\n"
                                  "}\n";

struct MergeCase {
    const char* name;
    std::optional<QByteArray> current;  // none: no file
    QByteArray expectedFile;            // the bytes the file must then hold: indented, keys sorted
};

class SettingsMergeTest : public testing::TestWithParam<MergeCase> {};

// Compares the exact bytes first, then feeds them back in. If the second merge gave bytes again,
// the file would be rewritten at each launch.
TEST_P(SettingsMergeTest, OwnsTwoMembersAndKeepsTheRest)
{
    const std::optional<QByteArray> merged = mergedClientSettings(GetParam().current);
    // An absent result means that nothing needs writing, so a row whose input is already in the
    // launcher's form would stop here; such inputs have their own test below.
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(*merged, GetParam().expectedFile);
    // Always the launcher's own form, so the next launch sees nothing to change.
    EXPECT_EQ(mergedClientSettings(*merged), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsMergeTest,
    testing::Values(
        MergeCase{"NoFile", std::nullopt, twoMembersOnly}, MergeCase{"EmptyFile", QByteArray(""), twoMembersOnly},
        MergeCase{"EmptyObject", QByteArray("{}"), twoMembersOnly},
        MergeCase{"OtherMembersAndFalseScrollKept", QByteArray(R"({"UseLocalMouseScrollDirection": false, "Zoom": 2,
                                 "Nested": {"b": [1, "二", null], "a": true}, "SDL_ConnectionDialog": true})"),
                  QByteArray(R"json({
    "Nested": {
        "a": true,
        "b": [
            1,
            "二",
            null
        ]
    },
    "SDL_ConnectionDialog": false,
    "UseLocalMouseScrollDirection": false,
    "Zoom": 2
}
)json")},
        MergeCase{"TrueScrollKept", QByteArray(R"({"UseLocalMouseScrollDirection": true})"), twoMembersOnly},
        MergeCase{"NumberScrollKept", QByteArray(R"({"UseLocalMouseScrollDirection": 0})"), QByteArray(R"json({
    "SDL_ConnectionDialog": false,
    "UseLocalMouseScrollDirection": 0
}
)json")},
        MergeCase{"StringScrollReplaced", QByteArray(R"({"UseLocalMouseScrollDirection": "false", "x": "y"})"),
                  QByteArray(R"json({
    "SDL_ConnectionDialog": false,
    "UseLocalMouseScrollDirection": true,
    "x": "y"
}
)json")},
        MergeCase{"NullScrollReplaced", QByteArray(R"({"UseLocalMouseScrollDirection": null})"), twoMembersOnly},
        MergeCase{"ObjectScrollReplaced", QByteArray(R"({"UseLocalMouseScrollDirection": {}})"), twoMembersOnly},
        MergeCase{"DialogStringReplaced", QByteArray(R"({"SDL_ConnectionDialog": "yes"})"), twoMembersOnly},
        MergeCase{"ArrayReplaced", QByteArray(R"([{"UseLocalMouseScrollDirection": false}])"), twoMembersOnly},
        MergeCase{"ScalarReplaced", QByteArray("false"), twoMembersOnly},
        MergeCase{"InvalidJsonReplaced", QByteArray(R"({"UseLocalMouseScrollDirection": false,)"), twoMembersOnly},
        MergeCase{"TrailingGarbageReplaced", QByteArray(R"({"UseLocalMouseScrollDirection": false} x)"),
                  twoMembersOnly},
        MergeCase{"InvalidUtf8Replaced",
                  QByteArray("{\"Zoom\\\xc3"
                             "C\": true, \"UseLocalMouseScrollDirection\": false}"),
                  twoMembersOnly},
        MergeCase{"CompactFormRewritten",
                  QByteArray(R"({"SDL_ConnectionDialog":false,"UseLocalMouseScrollDirection":true})"), twoMembersOnly}),
    [](const testing::TestParamInfo<MergeCase>& row) { return std::string(row.param.name); });

TEST(SettingsMerge, NoFileGivesExactlyTheTwoMembersSorted)
{
    EXPECT_EQ(mergedClientSettings(std::nullopt), twoMembersOnly);
}

TEST(SettingsMerge, FileAlreadyInTheLauncherFormIsLeftAsItIs)
{
    EXPECT_EQ(mergedClientSettings(twoMembersOnly), std::nullopt);
    // The false scroll value survives, so these bytes differ from twoMembersOnly: the launcher's
    // form is not one fixed text. value() throws if the merge had nothing to write, which fails
    // the test.
    const QByteArray withFalseScroll =
        mergedClientSettings(QByteArray(R"({"UseLocalMouseScrollDirection":false})")).value();
    EXPECT_EQ(mergedClientSettings(withFalseScroll), std::nullopt);
}

// Names Qt's reader gives back otherwise than it wrote them: each read of the launcher's own file would
// make other bytes again, so the file gets the two members alone and the next launch leaves it.
class NamesTheReaderChangesTest : public testing::TestWithParam<QByteArray> {};

TEST_P(NamesTheReaderChangesTest, GiveTheTwoMembersTheNextLaunchLeavesAlone)
{
    const std::optional<QByteArray> merged = mergedClientSettings(GetParam());
    EXPECT_EQ(merged, twoMembersOnly);
    EXPECT_EQ(mergedClientSettings(merged), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NamesTheReaderChangesTest,
    testing::Values(
        // The reader drops the mark from the name but sorts by it: "\uFEFFUa" after "Use...", "Ua" before.
        QByteArray("{\"\xef\xbb\xbfUa\": 1}"),
        // Found by the fuzz target: a mark, a stray escape and raw NULs in names.
        QByteArray("{\"\xef\xbb\xbf"
                   "b\\e2024\": 1, \"s6:U\0s\0e\0a\": \"\\0\"}",
                   37)));

// One extra line feed after the closing brace is enough to count as another form.
TEST(SettingsMerge, SameObjectWithExtraWhitespaceIsRewritten)
{
    // The bytes decide, not the object: a file in another form is brought into the launcher's.
    const QByteArray spaced = twoMembersOnly + "\n";
    EXPECT_EQ(mergedClientSettings(spaced), twoMembersOnly);
}

}  // namespace
