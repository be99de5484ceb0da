#pragma once
// One session per click, the two steps of the link road that make it so.

#include <QString>

// Returns when this launcher may redeem the token, its claim taken in the user's runtime folder; ends the
// process silently (status 0) when another launcher of the user claimed the same token in the last minute, as
// a browser that opens one link twice makes happen.
void claimToken(const QString& token);

// Returns when no session of this user runs for the address of the server argument ("/v:host:port"); otherwise
// brings that session's windows forward and ends the process silently (status 0), starting no second session.
void bringRunningSessionForward(const QString& serverArgument);

// Returns with the computer of the server argument claimed for this process, which is about to become its
// session; ends the process silently (status 0) when a live process of the user holds that computer's claim: a
// second token for the same computer redeemed a moment after the first, before that session could be found.
void claimComputer(const QString& serverArgument);
