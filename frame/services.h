// The module's side of the panel services: every call reads ImportTable
// entry 0 at the moment of the call. Before the host has bound the module, or
// where the host's table lacks an operation, a call does nothing and gives 0.
#pragma once

#include "frame/module_linkage.h"

extern "C" FRAME_EXPORT frame::ImportTableRecord ImportTable;

namespace frame {

int32_t trigger_key_event(uint32_t event_id, uint32_t value = 0);
int32_t read_variable(VariableBlock* block);
int32_t toggle_panel_window(uint32_t window_id);
// The host's data published under name, or null.
void* lookup_named_data(const char* name);

// The module's one set of standard routines, named in every gauge header.
int32_t FRAME_CALL routine_query();
int32_t FRAME_CALL routine_install(uintptr_t argument);
int32_t FRAME_CALL routine_initialise();
int32_t FRAME_CALL routine_update();
int32_t FRAME_CALL routine_generate(uint32_t argument);
int32_t FRAME_CALL routine_draw();
int32_t FRAME_CALL routine_kill();

inline constexpr StandardRoutines kStandardRoutines = {
    .query = routine_query,
    .install = routine_install,
    .initialise = routine_initialise,
    .update = routine_update,
    .generate = routine_generate,
    .draw = routine_draw,
    .kill = routine_kill,
};

void FRAME_CALL module_start();
void FRAME_CALL module_end();

// Defined by each module next to its gauge table: the first gauge's header.
GaugeHeader* first_gauge();

}  // namespace frame
