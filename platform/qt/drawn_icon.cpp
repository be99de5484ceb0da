#include "platform/qt/drawn_icon.h"

#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace platform {
namespace {

class DrawnEngine final : public QIconEngine {
public:
    explicit DrawnEngine(QMessageBox::Icon sign)
        : kind(sign)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(rect.width(), rect.height());
        const QRectF box(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        QString mark = QStringLiteral("i");
        if (kind == QMessageBox::Warning || kind == QMessageBox::Critical) {
            QPainterPath triangle;
            triangle.moveTo(box.center().x(), box.top() + side * 0.06);
            triangle.lineTo(box.right() - side * 0.03, box.bottom() - side * 0.08);
            triangle.lineTo(box.left() + side * 0.03, box.bottom() - side * 0.08);
            triangle.closeSubpath();
            painter->setPen(QPen(QColor(0x9c, 0x6e, 0x03), side / 24, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(QColor(0xf5, 0xc2, 0x11));
            painter->drawPath(triangle);
            mark = QStringLiteral("!");
        } else {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0x35, 0x84, 0xe4));
            painter->drawEllipse(box.adjusted(side * 0.04, side * 0.04, -side * 0.04, -side * 0.04));
            if (kind == QMessageBox::Question)
                mark = QStringLiteral("?");
        }
        QFont font;
        font.setBold(true);
        font.setPixelSize(qMax(1, qRound(side * 0.6)));
        painter->setFont(font);
        painter->setPen(kind == QMessageBox::Warning || kind == QMessageBox::Critical ? QColor(0x2e, 0x34, 0x36)
                                                                                      : QColor(0xff, 0xff, 0xff));
        // The triangle's mark sits low, in its wider part.
        const QRectF markBox = mark == QStringLiteral("!") ? box.adjusted(0, side * 0.14, 0, 0) : box;
        painter->drawText(markBox, Qt::AlignCenter, mark);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap drawn(size);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return drawn;
    }

    QIconEngine* clone() const override { return new DrawnEngine(kind); }

private:
    QMessageBox::Icon kind;
};

}  // namespace

QIcon drawnNoticeIcon(QMessageBox::Icon kind)
{
    return QIcon(new DrawnEngine(kind));
}

}  // namespace platform
