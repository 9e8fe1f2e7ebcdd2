// The host's panel-service table: the only outside component a module calls.
//
// The host writes a pointer to its table into the module's ImportTable; the
// module reads that pointer afresh at every call (frame/services.h).
#pragma once

#include "frame/gauge_model.h"

namespace frame {

// Element-list operations, called only by the seven standard routines with the
// root element of the module's first gauge. Results go back to the host unchanged.
using ElementListOp = int32_t(FRAME_CALL*)(ElementHeader* root);
using ElementListInstallOp = int32_t(FRAME_CALL*)(ElementHeader* root, uintptr_t argument);
using ElementListGenerateOp = int32_t(FRAME_CALL*)(ElementHeader* root, uint32_t argument);

// Shows the panel window if hidden, hides it if shown; the result becomes the
// calling mouse function's result.
using PanelWindowToggleOp = int32_t(FRAME_CALL*)(uint32_t window_id);
// The simulator receives the key event (65536 or more) with its value.
using KeyEventTriggerOp = int32_t(FRAME_CALL*)(uint32_t event_id, uint32_t value);
// Puts the address of the host's data published under name into block->data, or null.
using NamedDataLookupOp = int32_t(FRAME_CALL*)(VariableBlock* block, const char* name);
// Puts the current value of block->token into block->value.
using VariableReadOp = int32_t(FRAME_CALL*)(VariableBlock* block);

FRAME_PACKED_BEGIN

struct PanelServices {
  uint32_t header[4];  // host's
  void* unused_0_19[20];
  ElementListOp element_list_query;             // 20
  ElementListInstallOp element_list_install;    // 21
  ElementListOp element_list_initialise;        // 22
  ElementListOp element_list_update;            // 23
  ElementListGenerateOp element_list_generate;  // 24
  ElementListOp element_list_draw;              // 25
  void* unused_26;                              // 26, never called
  ElementListOp element_list_kill;              // 27
  void* unused_28_30[3];
  PanelWindowToggleOp panel_window_toggle;  // 31
  KeyEventTriggerOp trigger_key_event;      // 32
  void* unused_33_34[2];
  NamedDataLookupOp lookup_named_data;  // 35
  VariableReadOp read_variable;         // 36
};

FRAME_PACKED_END

// Operation n stands at byte 16 + n * pointer size.
constexpr std::size_t service_offset(std::size_t n) { return 16 + n * kPointer; }
static_assert(offsetof(PanelServices, element_list_query) == service_offset(20));
static_assert(offsetof(PanelServices, element_list_install) == service_offset(21));
static_assert(offsetof(PanelServices, element_list_initialise) == service_offset(22));
static_assert(offsetof(PanelServices, element_list_update) == service_offset(23));
static_assert(offsetof(PanelServices, element_list_generate) == service_offset(24));
static_assert(offsetof(PanelServices, element_list_draw) == service_offset(25));
static_assert(offsetof(PanelServices, element_list_kill) == service_offset(27));
static_assert(offsetof(PanelServices, panel_window_toggle) == service_offset(31));
static_assert(offsetof(PanelServices, trigger_key_event) == pick(144, 272));
static_assert(offsetof(PanelServices, lookup_named_data) == service_offset(35));
static_assert(offsetof(PanelServices, read_variable) == service_offset(36));
static_assert(sizeof(PanelServices) == service_offset(37));

}  // namespace frame
