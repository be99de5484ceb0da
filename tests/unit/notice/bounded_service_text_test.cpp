/*
 * Checks how text from the service is cut before it is shown: at most 500 UTF-16 units and at most
 * twenty lines, whichever is reached first, with an ellipsis added only when something was left
 * out. The helpers build numbered lines with a chosen separator, and the table compares complete
 * results, so both the place of the cut and its mark are tested.
 */
#include "notice/notice.h"

#include <gtest/gtest.h>

namespace {

// Joins count lines with count - 1 separators, so there is no final break. The number at the end
// of each line makes it distinct, which shows exactly where a cut fell.
QString lines(int count, const QString& line = QStringLiteral("服务暂时不可用"),
              const QString& separator = QStringLiteral("\n"))
{
    QStringList all;
    for (int i = 0; i < count; ++i)
        all.append(line + QString::number(i));
    return all.join(separator);
}

QString linesBrokenBy(int count, const char16_t* separator)
{
    // fromUtf16 reads up to the terminating zero, so a separator may be one character or two.
    return lines(count, QStringLiteral("服务暂时不可用"), QString::fromUtf16(separator));
}

struct BoundCase {
    const char* name;
    QString text;
    QString expected;
};

class BoundedServiceText : public testing::TestWithParam<BoundCase> {};

TEST_P(BoundedServiceText, CutsAtTheBoundAndMarksTheCut)
{
    EXPECT_EQ(boundedServiceText(GetParam().text), GetParam().expected);
}

const QString ellipsis = QStringLiteral("…");
// U+1F600, two UTF-16 units.
const QString emoji = QString::fromUcs4(U"\U0001F600");

// The cut falls before the twentieth break if text follows it: thirty line feeds keep nineteen.
// Each half of "\r\n" counts, so ten lines hold eighteen breaks, the added "\r" is the nineteenth,
// and the "\n" is dropped. After 499 letters an emoji would fill units 500 and 501, so it is left
// out whole; after 498 it just fits.
INSTANTIATE_TEST_SUITE_P(
    Table, BoundedServiceText,
    testing::Values(
        BoundCase{"Empty", QString(), QString()},
        BoundCase{"Short", QStringLiteral("令牌已用过"), QStringLiteral("令牌已用过")},
        BoundCase{"MarkupStaysAsWritten", QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>")},
        BoundCase{"Exactly500", QString(500, QLatin1Char('x')), QString(500, QLatin1Char('x'))},
        BoundCase{"501", QString(501, QLatin1Char('x')), QString(500, QLatin1Char('x')) + ellipsis},
        BoundCase{"ThreeMillion", QString(3'000'000, QLatin1Char('x')), QString(500, QLatin1Char('x')) + ellipsis},
        BoundCase{"PairAcrossTheBoundIsLeftOut", QString(499, QLatin1Char('a')) + emoji + QStringLiteral("b"),
                  QString(499, QLatin1Char('a')) + ellipsis},
        BoundCase{"PairEndingAtTheBoundStays", QString(498, QLatin1Char('a')) + emoji + QStringLiteral("b"),
                  QString(498, QLatin1Char('a')) + emoji + ellipsis},
        BoundCase{"TwentyLines", lines(20), lines(20)},
        BoundCase{"TwentyLinesAndAFinalBreak", lines(20) + QStringLiteral("\n"), lines(20) + QStringLiteral("\n")},
        BoundCase{"TwentyOneLines", lines(21), lines(20) + ellipsis},
        BoundCase{"TwoHundredLines", lines(200), lines(20) + ellipsis},
        // Each of them starts a line in the window.
        BoundCase{"TwentyLinesByCarriageReturns", linesBrokenBy(20, u"\r"), linesBrokenBy(20, u"\r")},
        BoundCase{"CarriageReturns", linesBrokenBy(200, u"\r"), linesBrokenBy(20, u"\r") + ellipsis},
        BoundCase{"LineSeparators", linesBrokenBy(200, u"\u2028"), linesBrokenBy(20, u"\u2028") + ellipsis},
        BoundCase{"ParagraphSeparators", linesBrokenBy(200, u"\u2029"), linesBrokenBy(20, u"\u2029") + ellipsis},
        BoundCase{"NextLines", linesBrokenBy(200, u"\u0085"), linesBrokenBy(20, u"\u0085") + ellipsis},
        BoundCase{"VerticalTabsAndFormFeeds", linesBrokenBy(200, u"\v\f"),
                  linesBrokenBy(10, u"\v\f") + QStringLiteral("\v") + ellipsis},
        BoundCase{"CarriageReturnLineFeedsCountTwice", linesBrokenBy(200, u"\r\n"),
                  linesBrokenBy(10, u"\r\n") + QStringLiteral("\r") + ellipsis},
        BoundCase{"EmptyLinesCount", QString(30, QLatin1Char('\n')), QString(19, QLatin1Char('\n')) + ellipsis},
        // Twenty lines of 40 units: the length bound comes first.
        BoundCase{"LongLines", lines(20, QString(38, QLatin1Char('y'))),
                  lines(20, QString(38, QLatin1Char('y'))).left(500) + ellipsis}),
    [](const testing::TestParamInfo<BoundCase>& row) { return std::string(row.param.name); });

}  // namespace
