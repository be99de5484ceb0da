/*
 * Reduces a client's end to one code by order of precedence: an end the adapter made outranks the
 * exit status and signal, and the log signs count only for a nonzero exit status. Without a hook,
 * that code is then fitted into an exit status.
 */
#include "client/core/session_code.h"

namespace client {

bool ForwardedSignals::contains(int signal) const
{
    return signal >= 1 && signal <= 64 && (mask >> (signal - 1) & 1) != 0;
}

int sessionCode(const ChildEnd& end, const ForwardedSignals& forwarded, CancelLogged cancel,
                CertificateRefusalLogged certificate, EndedByAdapter byAdapter)
{
    if (byAdapter == EndedByAdapter::UserDisconnected) {
        return endedByUserCode;
    }
    if (byAdapter == EndedByAdapter::ReconnectLoop) {
        return connectionLostCode;
    }
    if (end.kind == ChildEndKind::Exited) {
        if (end.value != 0 && certificate == CertificateRefusalLogged::Yes) {
            return certificateRefusedCode;
        }
        return end.value != 0 && cancel == CancelLogged::Yes ? endedByUserCode : end.value;
    }
    if (forwarded.contains(end.value)) {
        return endedByUserCode;
    }
    return signalCodeBase + end.value;
}

int statusWithoutHook(int code)
{
    if (code >= 0 && code <= 255) {
        return code;
    }
    // Signal 9 arrives as 265 and leaves as 137; 495 lies past this range and becomes 1.
    if (code > signalCodeBase && code < signalCodeBase + 128) {
        return 128 + (code - signalCodeBase);
    }
    return 1;
}

}  // namespace client
