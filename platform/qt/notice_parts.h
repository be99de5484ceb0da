#pragma once
// How a notice's text is drawn on Linux desktops: its first sentence as the emphasised primary text and
// the rest beneath it, as GNOME's and KDE's own alerts are, with the title only in the title bar.

#include <QString>

namespace platform {

struct NoticeParts {
    QString primary;    // drawn emphasised
    QString secondary;  // drawn beneath, plain; may be empty
    bool operator==(const NoticeParts&) const = default;
};

// The parts of a notice titled title whose text is text: the text's first paragraph when it is one short
// line, the rest after its blank line beneath; otherwise the title above the whole text, as before.
NoticeParts noticeParts(const QString& title, const QString& text);

}  // namespace platform
