// The whole panel in scenario scripts: a panel file, a flight, time, and the
// pilot's pointer at window pixels, so that a whole-panel test reads like a
// pilot's actions. The commands join every script runner made after the call.
#pragma once

namespace panel {

void register_script_commands();

}  // namespace panel
