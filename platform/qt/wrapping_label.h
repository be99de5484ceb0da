#pragma once
// A plain-text label that wraps at word boundaries and, inside a word too long for its width, at any
// character: a host name or an account from a file can be longer than any screen is wide.

#include <QLabel>

namespace platform {

class WrappingLabel final : public QLabel {
public:
    WrappingLabel(const QString& text, QWidget* parent);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace platform
