/*
 * Checks that jsonValuesOf turns a JSON text into bytes that are equal for two texts exactly when
 * their values are. One table pairs texts and says whether their results must match. A second
 * holds texts that must give no result at all, and a last test brackets how deep arrays may nest.
 */
#include "launch/json_values.h"

#include <gtest/gtest.h>

namespace {

struct SameValuesCase {
    const char* name;
    QByteArray left;
    QByteArray right;
    bool same;
};

class JsonValuesTest : public testing::TestWithParam<SameValuesCase> {};

TEST_P(JsonValuesTest, EqualExactlyWhenTheValuesAre)
{
    const std::optional<QByteArray> left = jsonValuesOf(GetParam().left);
    const std::optional<QByteArray> right = jsonValuesOf(GetParam().right);
    // A refused text ends the test here, because dereferencing an empty optional below would be
    // undefined.
    ASSERT_TRUE(left.has_value()) << GetParam().left.constData();
    ASSERT_TRUE(right.has_value()) << GetParam().right.constData();
    EXPECT_EQ(*left == *right, GetParam().same);
}

// Numbers compare by exact decimal value, not as doubles: 1.5e3 equals 1500, but
// 12345678901234567890 differs from 12345678901234567000 although both round to the same double.
// Member order is ignored, yet a repeated member counts. The names become gtest test names, so
// they must stay unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonValuesTest,
    testing::Values(SameValuesCase{"Whitespace", R"({"a":[1,2]})", " {\n \"a\" : [ 1 , 2 ] }\r\n", true},
                    SameValuesCase{"MemberOrder", R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
                    SameValuesCase{"ArrayOrder", "[1,2]", "[2,1]", false},
                    SameValuesCase{"NameGivenTwice", R"({"a":1,"a":1})", R"({"a":1})", false},
                    SameValuesCase{"IntegerAndDecimal", "[10]", "[10.000]", true},
                    SameValuesCase{"Exponents", "[1.5e3, 15E2, 1500e0, 0.0015e+6]", "[1500,1500,1500,1500]", true},
                    SameValuesCase{"NegativeExponent", "[0.001]", "[1e-3]", true},
                    SameValuesCase{"SignedZeros", "[0, -0, 0.0, 0e99999999999999]", "[0,0,0,0]", true},
                    SameValuesCase{"Sign", "[1]", "[-1]", false},
                    SameValuesCase{"LastDigit", "[12345678901234567890]", "[12345678901234567000]", false},
                    SameValuesCase{"TinyDifference", "[0.1]", "[0.1000000000000000055511151231257827]", false},
                    SameValuesCase{"EscapedAndPlain", R"(["\u4e8c\/\"A"])", R"(["二/\"\u0041"])", true},
                    SameValuesCase{"SurrogatePairAndCharacter", R"(["\ud83d\ude00"])", "[\"\xf0\x9f\x98\x80\"]", true},
                    SameValuesCase{"LoneSurrogates", R"(["\ud800"])", R"(["\udc00"])", false},
                    SameValuesCase{"StringAndNumber", R"(["1"])", "[1]", false},
                    SameValuesCase{"StringBoundaries", R"(["ab","c"])", R"(["a","bc"])", false},
                    SameValuesCase{"NestedBoundaries", "[[1],[]]", "[[],[1]]", false},
                    SameValuesCase{"Literals", "[true,false,null]", "[true,false,null]", true},
                    SameValuesCase{"NullAndFalse", "[null]", "[false]", false},
                    SameValuesCase{"ByteOrderMark", "\xef\xbb\xbf{}", "{}", true}),
    [](const testing::TestParamInfo<SameValuesCase>& info) { return std::string(info.param.name); });

class NotStrictJsonTest : public testing::TestWithParam<const char*> {};

TEST_P(NotStrictJsonTest, GivesNone)
{
    EXPECT_EQ(jsonValuesOf(QByteArray(GetParam())), std::nullopt) << GetParam();
}

// The huge exponent is refused on 1, while 0e99999999999999 in the table above is read, since zero
// stays zero at any exponent. Without a name generator gtest numbers these cases, so a text
// inserted midway renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Texts, NotStrictJsonTest,
                         testing::Values("", " ", "{", "{\"a\":1,}", "[1,]", "[01]", "[+1]", "[.5]", "[1.]", "[1e]",
                                         "[-]", "[NaN]", "[tru]", "['a']", "[\"\\x\"]", "[\"\\u12\"]", "[\"\\u12g4\"]",
                                         "[\"a\tb\"]", "[\"\xc3\x28\"]", "[\"open]", "{1:2}", "{\"a\" 1}", "[1] [2]",
                                         "[1e1234567890]", "// note\n{}"));

TEST(JsonValues, NestingBeyondAnyReaderGivesNone)
{
    // 1000 levels must be read and 5000 refused; the exact limit between them is left open.
    EXPECT_TRUE(jsonValuesOf(QByteArray(1000, '[') + QByteArray(1000, ']')).has_value());
    EXPECT_EQ(jsonValuesOf(QByteArray(5000, '[') + QByteArray(5000, ']')), std::nullopt);
}

}  // namespace
