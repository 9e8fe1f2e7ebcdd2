/*
 * Sends the module's panel requests through one helper, which picks an operation from the host's
 * table by member pointer and hands on the arguments and the result. The seven standard routines
 * differ from the other calls only in putting the first gauge's root element in front.
 */
#include "frame/services.h"

extern "C" {
// Constant initialisation leaves no start-up code that could later overwrite a pointer the host
// has written here.
FRAME_EXPORT constinit frame::ImportTableRecord ImportTable = {
    .services = {.id = frame::kImportServicesId, .table = nullptr},
    .end = {.id = 0, .table = nullptr},
};
}

namespace frame {
namespace {

PanelServices* services() { return ImportTable.services.table; }

// The root element of the module's first gauge, whatever gauge the host
// called a routine for.
ElementHeader* first_root() {
  // With no first gauge or no element array the root is null, and forward still passes that null
  // to the host.
  GaugeHeader* first = first_gauge();
  return first && first->elements ? first->elements[0] : nullptr;
}

// A result of 0 may be the operation's own or mean that no call was made; callers can't tell
// which.
template <class Op, class... Args>
int32_t forward(Op PanelServices::*op, Args... args) {
  PanelServices* table = services();
  if (!table || !(table->*op)) return 0;
  return (table->*op)(args...);
}

}  // namespace

int32_t FRAME_CALL routine_query() { return forward(&PanelServices::element_list_query, first_root()); }
int32_t FRAME_CALL routine_install(uintptr_t argument) {
  return forward(&PanelServices::element_list_install, first_root(), argument);
}
int32_t FRAME_CALL routine_initialise() { return forward(&PanelServices::element_list_initialise, first_root()); }
int32_t FRAME_CALL routine_update() { return forward(&PanelServices::element_list_update, first_root()); }
int32_t FRAME_CALL routine_generate(uint32_t argument) {
  return forward(&PanelServices::element_list_generate, first_root(), argument);
}
int32_t FRAME_CALL routine_draw() { return forward(&PanelServices::element_list_draw, first_root()); }
int32_t FRAME_CALL routine_kill() { return forward(&PanelServices::element_list_kill, first_root()); }

int32_t trigger_key_event(uint32_t event_id, uint32_t value) {
  return forward(&PanelServices::trigger_key_event, event_id, value);
}

int32_t read_variable(VariableBlock* block) { return forward(&PanelServices::read_variable, block); }

int32_t toggle_panel_window(uint32_t window_id) { return forward(&PanelServices::panel_window_toggle, window_id); }

// Zeroing the block keeps data null if no call is made; the operation's result is ignored.
void* lookup_named_data(const char* name) {
  VariableBlock block{};
  forward(&PanelServices::lookup_named_data, &block, name);
  return block.data;
}

}  // namespace frame
