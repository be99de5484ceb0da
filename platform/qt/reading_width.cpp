#include "platform/qt/reading_width.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <vector>

namespace platform {
namespace {

const QChar openingQuote(0x300C);  // 「
const QChar closingQuote(0x300D);  // 」

// The first position of each line of paragraph laid out at width, but the first line's.
std::vector<int> lineStarts(const QString& paragraph, const QFont& font, int width)
{
    QTextLayout layout(paragraph, font);
    QTextOption option;
    // As the labels wrap: at word boundaries, and anywhere inside a word longer than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (line.textStart() > 0)
            starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

int paragraphWidth(const QString& paragraph, const QFont& font)
{
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? static_cast<int>(std::ceil(line.naturalTextWidth())) : 0;
}

}  // namespace

int readableLineWidth(const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(QString(24, QChar(0x4E00)));
}

bool breaksInsideQuotedTerm(const QString& text, const QFont& font, int width)
{
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        if (!paragraph.contains(openingQuote))
            continue;
        for (const int start : lineStarts(paragraph, font, width)) {
            // Inside when the last opening quote before the line closes on this line or later.
            const qsizetype opening = paragraph.lastIndexOf(openingQuote, start - 1);
            if (opening < 0)
                continue;
            const qsizetype closing = paragraph.indexOf(closingQuote, opening);
            if (closing < 0 || closing >= start)
                return true;
        }
    }
    return false;
}

int readingWidth(const QString& text, const QFont& font, int limit)
{
    int widest = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n')))
        widest = qMax(widest, paragraphWidth(paragraph, font));
    if (widest <= limit)
        return widest;
    const int step = qMax(1, QFontMetrics(font).averageCharWidth() / 2);
    for (int width = limit; width >= limit * 3 / 4; width -= step) {
        if (!breaksInsideQuotedTerm(text, font, width))
            return width;
    }
    return limit;
}

}  // namespace platform
