#pragma once
// The fixed client options as the road tests expect them, written out: the recorder's 1440x900 screen
// gives a 1280x800 window, and it has no Downloads folder, so no transfer drive.

#include <QStringList>

inline const QStringList fixedOptionsOnTheRecordersScreen{QStringLiteral("/size:1280x800"),
                                                          QStringLiteral("/smart-sizing"),
                                                          QStringLiteral("/network:lan"),
                                                          QStringLiteral("/gfx:AVC420"),
                                                          QStringLiteral("/sound"),
                                                          QStringLiteral("/clipboard"),
                                                          QStringLiteral("+multitransport"),
                                                          QStringLiteral("/sec:nla"),
                                                          QStringLiteral("/cert:ignore"),
                                                          QStringLiteral("+auto-reconnect"),
                                                          QStringLiteral("/auto-reconnect-max-retries:15"),
                                                          QStringLiteral("/log-level:WARN")};
