#include "platform/qt/reading_width.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

#include <cmath>

namespace {

// The CJK font the desktops draw Chinese with, at a fixed size so that widths count in its characters.
QFont chineseFont()
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(14);
    return font;
}

QString repeated(const char* text, int count)
{
    return QString::fromUtf8(text).repeated(count);
}

int widestParagraph(const QString& text, const QFont& font)
{
    qreal widest = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n')))
        widest = qMax(widest, QFontMetricsF(font).horizontalAdvance(paragraph));
    return static_cast<int>(std::ceil(widest));
}

struct WidthCase {
    const char* name;
    QString text;
    // Where the chosen width lies: its own width (one line per paragraph), the full limit, or narrower than
    // the limit by up to a quarter so that a quoted term stays whole.
    enum class Expect { Natural, Limit, Narrowed } expect;
};

class ReadingWidth : public testing::TestWithParam<WidthCase> {};

TEST_P(ReadingWidth, KeepsQuotedTermsWholeWithinTheLimit)
{
    const QFont font = chineseFont();
    ASSERT_TRUE(QFontDatabase::families().contains(font.family())) << "fonts-noto-cjk is not installed";
    const int limit = platform::readableLineWidth(font);
    const int width = platform::readingWidth(GetParam().text, font, limit);
    switch (GetParam().expect) {
    case WidthCase::Expect::Natural:
        EXPECT_EQ(width, widestParagraph(GetParam().text, font));
        EXPECT_LT(width, limit);
        break;
    case WidthCase::Expect::Limit:
        EXPECT_EQ(width, limit);
        break;
    case WidthCase::Expect::Narrowed:
        // The fixture breaks inside a term at the limit, and the width found does not.
        EXPECT_TRUE(platform::breaksInsideQuotedTerm(GetParam().text, font, limit));
        EXPECT_LT(width, limit);
        EXPECT_GE(width, limit * 3 / 4);
        EXPECT_FALSE(platform::breaksInsideQuotedTerm(GetParam().text, font, width));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadingWidth,
    testing::Values(
        WidthCase{"ShortNoticeOnOneLine", QString::fromUtf8("请在网站「我的电脑」里点「连接」。"),
                  WidthCase::Expect::Natural},
        WidthCase{"WidestParagraphCounts", repeated("一", 20) + QStringLiteral("\n") + repeated("一", 5),
                  WidthCase::Expect::Natural},
        // 22 characters, then a term whose second character would end the first line.
        WidthCase{"TermAtTheLineEnd", repeated("一", 22) + QString::fromUtf8("「连接」") + repeated("一", 20),
                  WidthCase::Expect::Narrowed},
        WidthCase{"TermInTheSecondParagraph",
                  QString::fromUtf8("短的。\n") + repeated("一", 22) + QString::fromUtf8("「连接」")
                      + repeated("一", 20),
                  WidthCase::Expect::Narrowed},
        // A host name has no place to break: it wraps anywhere at the limit.
        WidthCase{"LongHostName", QStringLiteral("h").repeated(300) + QStringLiteral(".example"),
                  WidthCase::Expect::Limit},
        // A term longer than a quarter of a line cannot stay whole by narrowing.
        WidthCase{"TermLongerThanAQuarterLine",
                  repeated("一", 10) + QString::fromUtf8("「") + repeated("二", 30) + QString::fromUtf8("」"),
                  WidthCase::Expect::Limit},
        WidthCase{"UnclosedQuote", repeated("一", 10) + QString::fromUtf8("「") + repeated("二", 40),
                  WidthCase::Expect::Limit}),
    [](const testing::TestParamInfo<WidthCase>& row) { return std::string(row.param.name); });

TEST(ReadableLineWidth, FollowsTheFontSize)
{
    QFont small = chineseFont();
    QFont large = small;
    large.setPixelSize(28);
    EXPECT_EQ(platform::readableLineWidth(small), QFontMetrics(small).horizontalAdvance(QChar(0x4E00)) * 24);
    EXPECT_EQ(platform::readableLineWidth(large), 2 * platform::readableLineWidth(small));
}

}  // namespace
