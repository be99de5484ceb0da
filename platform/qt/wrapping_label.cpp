#include "platform/qt/wrapping_label.h"
#include "platform/qt/reading_width.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>
#include <memory>

namespace platform {
namespace {

// The text laid out as the label draws it; width below 0 leaves it unwrapped.
std::unique_ptr<QTextDocument> laidOut(const QString& text, const QFont& font, int width)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setDefaultFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    document->setPlainText(text);
    document->setTextWidth(width);
    return document;
}

int ceiling(qreal value)
{
    return static_cast<int>(std::ceil(value));
}

}  // namespace

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    // The label's text stays what the accessibility bus reads; only the drawing is its own.
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool WrappingLabel::hasHeightForWidth() const
{
    return true;
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int textWidth = qMax(1, width - margins.left() - margins.right());
    return ceiling(laidOut(text(), font(), textWidth)->size().height()) + margins.top() + margins.bottom();
}

QSize WrappingLabel::sizeHint() const
{
    // As wide as the text needs up to the width the notices read at; a longer word (a host name) wraps.
    const QMargins margins = contentsMargins();
    const int width = readingWidth(text(), font(), readableLineWidth(font())) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Narrow and low enough for any screen: the window, not the text, decides its size.
    const QMargins margins = contentsMargins();
    return {qMin(sizeHint().width(), fontMetrics().averageCharWidth() * 16),
            fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

void WrappingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const std::unique_ptr<QTextDocument> document = laidOut(text(), font(), area.width());
    painter.translate(area.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    context.clip = QRectF(0, 0, area.width(), area.height());
    document->documentLayout()->draw(&painter, context);
}

}  // namespace platform
