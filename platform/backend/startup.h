// Start-up of the machine side of the platform, called once by the process
// entry point (platform/mfc) before the program runs anything: the display
// backend that KL_DISPLAY asks for, and the script of KL_SCRIPT, parsed
// whole before anything runs.
#pragma once

namespace kl::backend {

// Returns 0 when all is well. Otherwise it has printed why on stderr (no
// display to open: run with KL_DISPLAY=headless; a bad script line:
// "<file>:<line>: <what>") and returns the exit status to end with.
int Start();
// Stops the script (reporting lines that never fell due) and closes the
// display. Safe to call when Start failed or was never called.
void Stop();

}  // namespace kl::backend
