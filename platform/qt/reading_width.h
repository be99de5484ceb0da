#pragma once
// How wide a window's text is laid out: as wide as it needs up to a width that reads well, and where
// it must wrap, at a width whose lines do not break inside a 「quoted term」.

#include <QFont>
#include <QString>

namespace platform {

// The width a line of text reads well at in font: about 24 of its characters.
int readableLineWidth(const QFont& font);
// The width to lay text out at: the width of its longest paragraph when that is at most limit; else the
// widest width from limit down to three quarters of it at which no line breaks inside a 「…」 term,
// or limit when there is none.
int readingWidth(const QString& text, const QFont& font, int limit);
// Whether laid out at width some line of text breaks inside a 「…」 term.
bool breaksInsideQuotedTerm(const QString& text, const QFont& font, int width);

}  // namespace platform
