#pragma once  // src/app/signal_records.h: crash records for the fatal signals that no exception hook sees

#include <array>
#include <csignal>

namespace brisklane::app {

// The signals that end the process with a record: invalid memory access (SIGSEGV, SIGBUS) and
// abort (SIGABRT, which std::terminate and failed assertions end in).
inline constexpr std::array<int, 3> recorded_signals = {SIGSEGV, SIGBUS, SIGABRT};

// Makes SIGSEGV, SIGBUS and SIGABRT write a "rust_panic" record into the crashes folder and
// then end the process with the same signal, as it would have ended. Everything the handler
// needs is made here: the folder is created and opened now, the fixed text of a record is
// rendered, the loaded modules are listed and the unwinder is loaded. The handler then only
// formats on its own stack and calls what is safe in a signal handler (clock_gettime, openat,
// write, fsync, linkat, unlinkat, and backtrace once loaded). Its message is "Fatal signal
// <NAME> at <module>+0x<offset>" (the instruction the signal came from; no source line is known
// there) and its backtrace holds the frames in the program's own code as module and offset. The main thread gets a
// stack of its own for the handler, so a stack overflow is recorded too. Without a home folder
// nothing is recorded but the handlers still pass the signal on. Once, at start.
void install_signal_records();

// Tells the handler that a record for this crash is written already (std::terminate wrote one
// before it aborts), so the abort that follows does not write a second. Signal-safe.
void note_crash_recorded() noexcept;

}  // namespace brisklane::app
