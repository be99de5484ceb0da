/*
 * Checks how a notice is divided into a headline and the text beneath it. A short, single-line
 * first paragraph becomes the headline and the blank line after it is dropped. When the opening
 * does not qualify, the given title takes its place and the text stays whole below, leading line
 * feeds included.
 */
#include "platform/qt/notice_parts.h"

#include <gtest/gtest.h>

namespace {

const QString title = QString::fromUtf8("远程电脑");

struct PartsCase {
    const char* name;
    QString text;
    platform::NoticeParts expected;
};

class NoticeParts : public testing::TestWithParam<PartsCase> {};

TEST_P(NoticeParts, SplitAtTheFirstBlankLine)
{
    const platform::NoticeParts parts = platform::noticeParts(title, GetParam().text);
    // The halves are compared separately so that a failure shows which one is wrong.
    EXPECT_EQ(parts.primary, GetParam().expected.primary);
    EXPECT_EQ(parts.secondary, GetParam().expected.secondary);
}

// Forty-five characters on one line, so it is turned down as a headline for its length alone; the
// 17-character sentence in OneShortSentence is accepted.
const QString longParagraph = QString::fromUtf8("服务出错了").repeated(9);

INSTANTIATE_TEST_SUITE_P(
    Texts, NoticeParts,
    testing::Values(
        PartsCase{"SentenceThenRest",
                  QString::fromUtf8("连不上远程电脑。\n\n请等一两分钟。\n\n关掉代理。"),
                  {QString::fromUtf8("连不上远程电脑。"), QString::fromUtf8("请等一两分钟。\n\n关掉代理。")}},
        PartsCase{"OneShortSentence",
                  QString::fromUtf8("请在网站「我的电脑」里点「连接」。"),
                  {QString::fromUtf8("请在网站「我的电脑」里点「连接」。"), QString()}},
        // A service's own text: one long paragraph stays whole beneath the title.
        PartsCase{"LongParagraph",
                  longParagraph + QStringLiteral("\n\nmore"),
                  {title, longParagraph + QStringLiteral("\n\nmore")}},
        PartsCase{"FirstParagraphOfTwoLines",
                  QString::fromUtf8("第一行\n第二行\n\n其余"),
                  {title, QString::fromUtf8("第一行\n第二行\n\n其余")}},
        PartsCase{"StartsWithABlankLine", QString::fromUtf8("\n\n其余"), {title, QString::fromUtf8("\n\n其余")}},
        PartsCase{"Empty", QString(), {title, QString()}},
        // Only the first blank line divides: the rest keeps its own, and a third line feed stays in it.
        PartsCase{"ThreeLineFeeds",
                  QString::fromUtf8("短句。\n\n\n其余"),
                  {QString::fromUtf8("短句。"), QString::fromUtf8("\n其余")}}),
    [](const testing::TestParamInfo<PartsCase>& row) { return std::string(row.param.name); });

}  // namespace
