#pragma once
// How the client receives its arguments: one line each on a pipe it inherits.

#include "contract/contract.h"

#include <QByteArray>
#include <QStringList>

// The most the hand-off may hold; a pipe takes that much before the client exists to read it.
constexpr qsizetype maximumHandOffBytes = contract::maximumHandOffBytes;

// Each argument followed by a line feed, as UTF-8.
QByteArray handOffText(const QStringList& arguments);
