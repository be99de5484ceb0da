#pragma once
// The launcher's side of the bundle's notice program, beyond runAlert and askToConnect.

namespace platform {

// Starts the notice program now, for the next window a road shows: on a road sure to show one, the
// toolkit then loads while the launcher works out what to ask. Nothing without a desktop session.
void startNoticeProgramAhead();

}  // namespace platform
