// The flight map with any GPS records and any drawing surface: the data and
// request records' bytes as the fuzzer gives them (the waypoint arrays the
// host's own, with counts that stay within them, as a host's data does), a
// plan of any waypoints, drawn on surfaces of any size with any surface
// description beside them, clicked anywhere at any gauge scale, and its
// tooltip's four callbacks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "frame/gauge_model.h"
#include "frame/gps.h"
#include "host/gps_stand_in.h"
#include "host/host.h"
#include "host/surface.h"

namespace {

host::Host* g_host = nullptr;
host::GpsStandIn* g_gps = nullptr;
frame::GaugeHeader* g_map = nullptr;

template <class T>
T any(FuzzedDataProvider& p) {
  T v{};
  const auto bytes = p.ConsumeBytes<uint8_t>(sizeof(T));
  if (!bytes.empty()) std::memcpy(&v, bytes.data(), bytes.size());
  return v;
}

// The record's bytes from the fuzzer, its waypoint array the host's (or null)
// and its count at most the array's room.
void fill_record(FuzzedDataProvider& p, frame::GpsRecord& record, frame::Waypoint* plan) {
  const auto bytes = p.ConsumeBytes<uint8_t>(sizeof record);
  if (!bytes.empty()) std::memcpy(&record, bytes.data(), bytes.size());
  if (p.ConsumeBool()) record.size = frame::kGpsRecordMinimumSize + p.ConsumeIntegralInRange<uint32_t>(0, 2) - 1;
  record.waypoints = p.ConsumeIntegralInRange(0, 7) == 0 ? nullptr : plan;
  record.waypoint_count = p.ConsumeIntegralInRange<uint32_t>(0, host::GpsStandIn::kPlanCapacity);
}

void draw(FuzzedDataProvider& p, frame::ElementHeader* map) {
  const int width = p.ConsumeIntegralInRange(1, 1024), height = p.ConsumeIntegralInRange(1, 1024);
  host::DrawingSurface surface(width, height, 0x808080, p.ConsumeBool() ? 4096 : 0);
  auto& image = frame::element_as<frame::StaticImage>(map);
  // The description may disagree with the context: the map scales by the
  // description, the GDI layer clips at the context.
  frame::SurfaceDescription description = *surface.description();
  if (p.ConsumeBool()) {
    description.width = any<int32_t>(p);
    description.height = any<int32_t>(p);
  }
  image.surface = p.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : &description;
  image.device_context = p.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : surface.device_context();
  map->draw_flags |= frame::kDrawHostRedraw;
  g_map->callback(g_map, p.ConsumeIntegralInRange(0, 7) == 0 ? any<uint32_t>(p) : frame::kServicePreDraw, 0);
  image.surface = nullptr;
  image.device_context = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_host = new host::Host();
  g_host->module_path = {PANEL_MODULE_DIR};
  g_gps = &g_host->gps();  // the host's own records, which live as long as it
  g_map = g_host->load("Gauge_Kavrel4").find_gauge("FlightMap");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider p(data, size);
  if (p.ConsumeIntegralInRange(0, 15) == 0)
    g_gps->withdraw(*g_host);
  else
    g_gps->publish(*g_host);
  fill_record(p, g_gps->data(), g_gps->plan());
  fill_record(p, g_gps->request(), g_gps->request_plan());
  for (size_t k = 0; k < host::GpsStandIn::kPlanCapacity && p.remaining_bytes() > 0; ++k) {
    frame::Waypoint& w = g_gps->plan()[k];
    const auto bytes = p.ConsumeBytes<uint8_t>(sizeof w);
    if (!bytes.empty()) std::memcpy(&w, bytes.data(), bytes.size());
    if (p.ConsumeBool()) w.kind = 64;
    if (p.ConsumeIntegralInRange(0, 3) == 0) break;
  }

  frame::ElementHeader* root = g_map->elements[0];
  frame::ElementHeader* map = root->children ? root->children[0] : nullptr;
  const frame::MouseRect* rects = g_map->mouse_rects;
  for (int step = 0; step < 16 && p.remaining_bytes() > 0; ++step) {
    switch (p.ConsumeIntegralInRange(0, 3)) {
      case 0:
        if (map) draw(p, map);
        break;
      case 1: {
        g_map->scale_x = any<float>(p);
        g_map->scale_y = any<float>(p);
        frame::MousePoint point{any<int32_t>(p), any<int32_t>(p), g_map};
        for (size_t k = 0; rects[k].type != frame::kMouseEndOfList; ++k)
          if (rects[k].type == frame::kMouseChild && rects[k].action.function)
            rects[k].action.function(&point, any<uint32_t>(p));
        break;
      }
      case 2:
        for (size_t k = 0; rects[k].type != frame::kMouseEndOfList; ++k) {
          if (rects[k].type != frame::kMouseTooltip) continue;
          const auto* arguments = static_cast<const frame::TooltipArgument*>(rects[k].extra);
          for (uint32_t a = 0; arguments && a < rects[k].key_event; ++a) {
            if (arguments[a].number) (void)arguments[a].number(0, 0, 0, 0, 0, 0);
            if (const frame::TooltipText text = arguments[a].text) {
              const char* s = text(0, 0, 0, 0, 0, 0);
              if (s) (void)strnlen(s, 256);
            }
          }
        }
        break;
      case 3: g_gps->accept_request(); break;
    }
  }
  return 0;
}
