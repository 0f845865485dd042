#pragma once  // src/maintenance/earlier_places_move.h: the start-up move of the program's own files, and the timer that names the earlier log

#include "maintenance/scheduler_agent.h"

namespace brisklane::maintenance {

// Moves the program's files from where earlier Linux builds kept them (core::move_earlier_places)
// and then, when a systemd timer such a build installed still appends the scheduled runs' output
// to the earlier log, installs the timer again for the saved schedule (apply_cleanup_schedule with
// `environment`), so the runs append to the log's new place: left alone, systemd would make the
// earlier folder again, or fail the run once the move has removed it. A timer that cannot be
// installed again is told in the program log and left as it was. Nothing without a home folder,
// and nothing to do where launchd runs the schedule. Blocks; each executable calls it once at its
// start, before anything reads the data folder.
void move_from_earlier_places(const AgentEnvironment& environment);

}  // namespace brisklane::maintenance
