// The whole panel in scenario scripts: a panel file, a flight, time, and the
// pilot's pointer at window pixels, so that a whole-panel test reads like a
// pilot's actions. Rows of the script language's command table, added to a
// runner with ScriptRunner::add_commands.
#pragma once

#include <span>

#include "host/script.h"
#include "session/start.h"

namespace panel {

std::span<const host::ScriptCommand> script_commands();

// Where the modules of a script's `panel` run (panelhost's --isolate, --wine).
void set_script_sessions(const session::StartOptions& options);
// The same for one runner's `panel` alone, whatever the global options say
// (the workbench's replay: every module in a runner of its own).
void set_script_sessions(host::ScriptRunner& runner, const session::StartOptions& options);

}  // namespace panel
