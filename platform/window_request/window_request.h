#pragma once
// What the launcher asks the bundle's notice program to show, and the answer that comes back: one JSON
// object each way over the program's standard input and output, so that no text, and no typed password,
// ever goes on a command line or into an environment.

#include "platform/platform.h"

#include <QByteArray>

namespace platform {

struct WindowRequest {
    enum class Kind { Alert, Question };
    Kind kind = Kind::Alert;
    // Alert: as runAlert takes it; raised and kept above other windows when activate is set.
    QString messageText;
    QString informativeText;
    QStringList buttons;
    bool activate = false;
    // Question: as askToConnect takes it.
    ConnectQuestion question;
};

[[nodiscard]] QByteArray encodeWindowRequest(const WindowRequest& request);
// None for anything but a well-formed request of a known kind.
[[nodiscard]] std::optional<WindowRequest> decodeWindowRequest(const QByteArray& bytes);

[[nodiscard]] QByteArray encodeAlertAnswer(const AlertAnswer& answer);
// An answer that is missing or malformed, or names a button the alert did not have, is no button.
[[nodiscard]] AlertAnswer decodeAlertAnswer(const QByteArray& bytes, qsizetype buttonCount);

[[nodiscard]] QByteArray encodeConnectAnswer(const ConnectAnswer& answer);
// A decline declines; anything but a well-formed answer is no answer at all (NotShown), which connects nothing
// either.
[[nodiscard]] ConnectAnswer decodeConnectAnswer(const QByteArray& bytes);
// The answer with the note that its window used the desktop's activation token (XDG_ACTIVATION_TOKEN), which is
// good for one window only.
[[nodiscard]] QByteArray withActivationTokenUsed(const QByteArray& answer);
// Whether the answer carries that note.
[[nodiscard]] bool activationTokenUsed(const QByteArray& answer);

// The two ends of the exchange: everything the descriptor gives until its end, and all of bytes written to it
// (false when the other side went away first; that never raises SIGPIPE).
[[nodiscard]] QByteArray receiveToEnd(int descriptor);
bool sendAll(int descriptor, const QByteArray& bytes);

}  // namespace platform
