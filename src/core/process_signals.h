#pragma once  // src/core/process_signals.h: signal dispositions every entry point sets first

namespace brisklane::core {

// Ignores SIGPIPE for the whole process, so a write to a pipe or socket whose reader has gone
// (a tool that exited early, a page that closed its connection) fails with EPIPE instead of
// ending the program. Call once at the top of main, before any thread starts; children started
// through the runner get the default disposition back.
void ignore_sigpipe();

}  // namespace brisklane::core
