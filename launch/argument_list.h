#pragma once
// The client's argument list travels one argument a line, so no argument may hold a line break.

#include <QString>

// True when text holds one of U+000A..U+000D, U+0085, U+2028, U+2029.
bool containsNewlineCharacter(const QString& text);
