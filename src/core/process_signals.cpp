/*
 * Sets SIGPIPE to ignored for the process, with an empty mask and no flags.
 */
#include "core/process_signals.h"

#include <signal.h>

namespace brisklane::core {

void ignore_sigpipe()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace brisklane::core
