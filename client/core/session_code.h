#pragma once
// The code the exit hook receives, from the way the client process ended.

#include <cstdint>

namespace client {

// Ended by the user: the exit report stays silent.
inline constexpr int endedByUserCode = 11;
// No FreeRDP client on this machine (the shell's "command not found").
inline constexpr int clientMissingCode = 127;
// A client was found but could not be started (the shell's "cannot execute").
inline constexpr int clientNotStartedCode = 126;
// Deaths by a signal are reported above FreeRDP's own statuses, which end at 255.
inline constexpr int signalCodeBase = 256;
// The client refused the server's certificate: above the statuses and the signal codes.
inline constexpr int certificateRefusedCode = 495;

enum class ChildEndKind { Exited, KilledBySignal };

struct ChildEnd {
    ChildEndKind kind = ChildEndKind::Exited;
    int value = 0;  // the exit status, or the number of the signal
};

// The signals the adapter passed on to the client: bit n - 1 stands for signal n.
struct ForwardedSignals {
    std::uint64_t mask = 0;
    bool contains(int signal) const;
};

// Whether the client's error log showed the user's own cancel (only watched where the status cannot tell).
enum class CancelLogged { No, Yes };
// Whether the client's error log showed that it refused the server's certificate.
enum class CertificateRefusalLogged { No, Yes };

// Why the adapter itself ended the client, if it did: the user pressed 「断开」 on the reconnecting sign, or the
// client was caught in a reconnect loop.
enum class EndedByAdapter { No, UserDisconnected, ReconnectLoop };
// A lost connection, as FreeRDP reports one: the exit report tells the user the connection broke.
inline constexpr int connectionLostCode = 131;

// A normal exit passes through; a failure status after a logged certificate refusal is that refusal, after a
// logged cancel the user's close; a forwarded signal means the user ended it; another signal names itself. An
// end the adapter made is the user's (the sign's button) or a lost connection (a reconnect loop), whatever
// status the client then gave.
int sessionCode(const ChildEnd& end, const ForwardedSignals& forwarded, CancelLogged cancel = CancelLogged::No,
                CertificateRefusalLogged certificate = CertificateRefusalLogged::No,
                EndedByAdapter byAdapter = EndedByAdapter::No);

// The adapter's own exit status when there is no exit hook to run: the code, or the shell's 128 + signal.
int statusWithoutHook(int code);

}  // namespace client
