#pragma once
// The notices every subsystem shows and the texts several of them share. This folder sits below
// every subsystem and above platform/ only, so any road may end in a notice without reaching up.

#include "platform/platform.h"

#include <QString>
#include <QStringList>

// Title and heading of every notice: "远程电脑".
QString noticeTitle();

// The advice to switch off proxies, VPNs and accelerators (tunnel warning, connection-failure notices).
QString proxyAdvice();

// The way back the session-end notices name: "回网站「我的电脑」重新点「连接」".
QString retryHint();

// The service's own text as a notice shows it: at most 500 UTF-16 units and 20 lines; a longer text is
// cut there (never inside a surrogate pair) and ends in "…", so any answer gives a notice that fits and
// is laid out at once.
[[nodiscard]] QString boundedServiceText(const QString& text);

// Brings the launcher to the front and asks with the notice title, text as plain text and the buttons in order.
[[nodiscard]] platform::AlertAnswer askUser(const QString& text, const QStringList& buttons);

// Shows the notice titled "远程电脑" with text as plain text and one default button, then exits with status 1.
[[noreturn]] void alertAndQuit(const QString& text);
