/*
 * Pins how the client's settings file is brought into the launcher's form and when doing so would
 * lose something. mergedClientSettings takes the file's bytes, or none, and gives the bytes to
 * write, or nothing when the file is already right. mergeKeepsEveryValue answers for the same
 * bytes whether the other values survive that rewriting. The central rule is that the output
 * settles: merging it again must find nothing to do, and it must itself count as keeping every
 * value. Many rows exist for texts that the JSON reader alters on the way in.
 */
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

// The two members follow different rules. The dialog member is set to false whatever it held. The
// scroll member is kept if it is a boolean or a number, so false and 0 stay, and becomes true if
// it is missing, a string, null or an object. Other members survive with their nesting, sorted at
// each level. Input that is not a valid JSON object gives the two members alone, even when a
// scroll setting can be read in it.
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
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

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

// The bytes EF BB BF are the mark in UTF-8. Placed by its marked name, the member would be written
// last but without the mark; the next launch would then read "Ua", sort it before "Use..." because
// a comes before s, and rewrite the file.
TEST(SettingsMerge, NameThatBeganWithAByteOrderMarkIsWrittenInTheOrderTheNextLaunchReads)
{
    // The reader drops the mark from the name but sorts by it: "\uFEFFUa" after "Use...", "Ua" before.
    const std::optional<QByteArray> merged = mergedClientSettings(QByteArray("{\"\xef\xbb\xbfUa\": 1}"));
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(mergedClientSettings(*merged), std::nullopt) << merged->constData();
}

// The length of 37 bytes is given because the names hold raw NUL bytes, at which a plain C string
// would end. It counts up to and including the closing brace and must be adjusted if the text
// changes.
TEST(SettingsMerge, NamesTheReaderChangesTwiceStillGiveBytesTheNextLaunchLeavesAlone)
{
    // Found by the fuzz target: a mark, a stray escape and raw NULs in names take more than one round
    // through the reader to settle.
    const QByteArray current("{\"\xef\xbb\xbf"
                             "b\\e2024\": 1, \"s6:U\0s\0e\0a\": \"\\0\"}",
                             37);
    const std::optional<QByteArray> merged = mergedClientSettings(current);
    ASSERT_TRUE(merged.has_value());
    // Prints hex on failure, since the bytes may hold a NUL that would cut the message short.
    EXPECT_EQ(mergedClientSettings(*merged), std::nullopt) << merged->toHex().constData();
}

// One extra line feed after the closing brace is enough to count as another form.
TEST(SettingsMerge, SameObjectWithExtraWhitespaceIsRewritten)
{
    // The bytes decide, not the object: a file in another form is brought into the launcher's.
    const QByteArray spaced = twoMembersOnly + "\n";
    EXPECT_EQ(mergedClientSettings(spaced), twoMembersOnly);
}

// ---- Whether the old bytes must be kept ---------------------------------------------------

struct KeepCase {
    const char* name;
    QByteArray current;
    bool keepsEveryValue;  // false: the merge would change or lose what the file says
};

class SettingsKeepTest : public testing::TestWithParam<KeepCase> {};

// Asks about the input alone and writes nothing. The answer covers what the user's file says, so
// replacing the launcher's own two members does not count as a loss.
TEST_P(SettingsKeepTest, TellsAFileTheReaderWouldChange)
{
    EXPECT_EQ(mergeKeepsEveryValue(GetParam().current), GetParam().keepsEveryValue);
}

// nestedArrays(2) gives {"Deep": [[]]}. The object around the arrays adds a level, so a depth of
// 1024 makes 1025 levels in all.
QByteArray nestedArrays(int depth)
{
    return "{\"Deep\": " + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

// Numbers are judged by value and not by spelling: 1E2 may come back as 100. 9007199254740993 is
// 2^53 + 1, which a double cannot hold, yet it is kept, as are integers up to the 64-bit limits.
// 12345678901234567890 lies beyond those limits and the nearest double is 12345678901234567168, so
// it counts as changed, while 100000000000000000000 is exact as a double and passes. Likewise
// 2.5e-324 would round to the smallest double, 5e-324.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsKeepTest,
    testing::Values(
        // Nothing in them to lose.
        KeepCase{"EmptyFile", "", true}, KeepCase{"WhitespaceOnly", " \n\t", true},
        KeepCase{"LauncherForm", twoMembersOnly, true},
        // What the merge rewrites in its own form, with the same values.
        KeepCase{"OtherMembersCompact", R"({"Zoom":2,"Nested":{"b":[1,"二",null],"a":true},"x":false})", true},
        KeepCase{"LauncherMembersToBeReplaced", R"({"UseLocalMouseScrollDirection":"no","SDL_ConnectionDialog":1})",
                 true},
        KeepCase{"NumbersInOtherSpellings", R"({"a": 1.0, "b": 1E2, "c": -0, "d": 0.5e1, "e": 2.50})", true},
        KeepCase{"ShortestDoubles", R"({"a": 0.1, "b": 0.30000000000000004, "c": 1.7976931348623157e308})", true},
        KeepCase{"SmallestDouble", R"({"a": 5e-324})", true},
        KeepCase{"LargestIntegers", R"({"a": 9223372036854775807, "b": -9223372036854775808})", true},
        KeepCase{"IntegerPastDoublePrecision", R"({"a": 9007199254740993})", true},
        KeepCase{"LargeRoundNumber", R"({"a": 100000000000000000000})", true},
        KeepCase{"EscapesOfPlainCharacters", R"({"\u0041": "\/\u4e8c\ud83d\ude00\n"})", true},
        KeepCase{"LoneSurrogateEscape", R"({"a": "\ud800"})", true}, KeepCase{"NulEscape", R"({"a": "\u0000x"})", true},
        KeepCase{"ByteOrderMark", "\xef\xbb\xbf{\"a\": 1}", true},
        KeepCase{"NestingTheReaderTakes", nestedArrays(1000), true},
        // The reader would change a value.
        KeepCase{"TwentyDigitInteger", R"({"a": 12345678901234567890})", false},
        KeepCase{"BelowTheSmallestDouble", R"({"a": 2.5e-324})", false},
        KeepCase{"Underflow", R"({"a": 1e-400})", false}, KeepCase{"Overflow", R"({"a": 1e400})", false},
        KeepCase{"MoreDigitsThanADouble", R"({"a": 0.1000000000000000055511151231257827})", false},
        KeepCase{"LenientEscape", R"({"a": "\x"})", false},
        // The reader drops it from a name, which then names another member.
        KeepCase{"ByteOrderMarkInAName",
                 "{\"\xef\xbb\xbf"
                 "b\": 1}",
                 false},
        KeepCase{"ByteOrderMarkBeforeAnEscapeInAName", "{\"\xef\xbb\xbf\\u0085b\": 1}", false},
        KeepCase{"NameGivenTwice", R"({"a": 1, "a": 2})", false},
        KeepCase{"LauncherNameGivenTwice", R"({"SDL_ConnectionDialog": 1, "SDL_ConnectionDialog": 2})", false},
        KeepCase{"DeeperThanTheReaderTakes", nestedArrays(1024), false},
        // The reader would take nothing, or no object.
        KeepCase{"InvalidJson", R"({"a": 1,)", false}, KeepCase{"TrailingGarbage", R"({"a": 1} x)", false},
        KeepCase{"InvalidUtf8", "{\"a\": \"\xc3\x28\"}", false}, KeepCase{"TopLevelArray", "[1, 2]", false},
        KeepCase{"TopLevelNull", "null", false}, KeepCase{"PlainNotes", "remember the milk\n", false}),
    [](const testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.name); });

// Joins the two functions: whatever goes in, here an object, an array and plain text, what comes
// out must be a file that a later merge can rewrite without loss. The array and the text are
// themselves replaced, so just the output is asked about.
TEST(SettingsKeep, TheLaunchersOwnOutputAlwaysKeepsEveryValue)
{
    for (const QByteArray& current :
         {QByteArray(R"({"a": 1.0, "b": "\ud800", "c": [1e2, {"d": null}]})"), QByteArray("[1]"), QByteArray("x")}) {
        const std::optional<QByteArray> merged = mergedClientSettings(current);
        // None of the three inputs is in the launcher's form, so each must give bytes; the next
        // line dereferences them.
        ASSERT_TRUE(merged.has_value()) << current.constData();
        EXPECT_TRUE(mergeKeepsEveryValue(*merged)) << merged->constData();
    }
}

}  // namespace
