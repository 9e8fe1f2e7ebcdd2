// The runner's wire form, both ways, with any bytes: the first byte of an
// input picks the message, the rest is its body (or, for the header, the
// header's 8 bytes).
//
//   requests, as the runner decodes them: hello, load, open, close, update
//   (from a 32- or a 64-bit parent), paint, pointer, hover
//   answers, as RunnerSession decodes them: welcome, module, opened, updated
//   (onto two open gauges, of 3 and 0 elements), painted (onto a frame with
//   a surface picture kept), pointed, hovered, error, fault; and a message
//   header
//
// Frames carry every changed element's display and reading (a failed
// element's own display beside the one it shows).
//
// A body is decoded or refused with Damaged, never read past; whatever
// decodes is sent again and must decode to the same values.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "session/wire.h"

namespace {

using namespace session;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Frames the parent keeps: a gauge of 3 elements with a surface of element
// 1 at generation 1, and one of none.
GaugeFrame kept_frame(uint32_t gauge, size_t elements) {
  GaugeFrame f;
  f.gauge = gauge;
  f.elements.resize(elements);
  if (elements > 1) f.surfaces.push_back({1, 2, 1, 1, {0x123456, 0x654321}});
  return f;
}

void decode(uint8_t which, std::span<const uint8_t> body) {
  wire::Reader r(body);
  std::vector<uint8_t> again;
  wire::Writer w(again);
  switch (which) {
    case 0: {
      const wire::Hello h = wire::get_hello(r);
      wire::put_hello(w, wire::Type::hello, h);
      wire::Reader r2(std::span(again).subspan(wire::kHeaderBytes));
      const wire::Hello back = wire::get_hello(r2);
      check(back.version == h.version && back.bitness == h.bitness);
      return;
    }
    case 1: r.string("a module path"), r.done("load"); return;
    case 2: {
      const wire::Open o = wire::get_open(r);
      wire::put_open(w, o);
      wire::Reader r2(std::span(again).subspan(wire::kHeaderBytes));
      check(wire::get_open(r2).name == o.name);
      return;
    }
    case 3: r.u32(), r.done("close"); return;
    case 4:
    case 5: {
      SimulatorState s;
      wire::get_state(r, s, which == 4 ? 32 : 64);
      wire::put_state(w, s);
      wire::Reader r2(std::span(again).subspan(wire::kHeaderBytes));
      SimulatorState back;
      wire::get_state(r2, back, sizeof(void*) * 8);
      check(back.variables.size() == s.variables.size() && back.failures == s.failures && back.windows == s.windows &&
            back.gps_plan.size() == s.gps_plan.size());
      return;
    }
    case 6: wire::get_paint(r); return;
    case 7: {
      const wire::PointerRequest p = wire::get_pointer(r);
      check(p.what <= Pointer::move);
      return;
    }
    case 8: wire::get_hello(r); return;
    case 9: {
      const ModuleInfo m = wire::get_module_info(r);
      check(m.gauges.size() <= kMaxGauges);
      return;
    }
    case 10: {
      const uint32_t handle = r.u32();
      GaugeDescription d;
      wire::get_description(r, d);
      GaugeFrame f = kept_frame(handle, d.gauge.elements.size());
      f.surfaces.clear();
      wire::get_frame(r, f, handle);
      r.done("opened");
      check(f.elements.size() == d.gauge.elements.size());
      for (const Bitmap& b : d.bitmaps) check(b.pixels.size() == size_t(b.width) * size_t(b.height));
      // Sent again, the same description.
      wire::put_description(w, d);
      wire::Reader r2(again);
      GaugeDescription back;
      wire::get_description(r2, back);
      r2.done("description");
      // As text (NaN is null there; names are bytes, shown as they came).
      const auto text = [](const host::GaugeDescription& g) {
        return host::to_json(g).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      };
      check(text(back.gauge) == text(d.gauge) && back.bitmaps.size() == d.bitmaps.size());
      return;
    }
    case 11: {
      std::vector<GaugeFrame> frames = {kept_frame(1, 3), kept_frame(2, 0)};
      const size_t n = r.count(frames.size(), 5, "frames");
      for (size_t i = 0; i < n; ++i) wire::get_frame(r, frames[i], frames[i].gauge);
      Sent sent;
      wire::get_sent(r, sent, 32);
      std::vector<uint32_t> unlisted;
      wire::get_tokens(r, unlisted);
      r.done("updated");
      check(sent.events.size() <= kMaxEventsPerUpdate);
      // A frame taken in goes out again as the change from nothing.
      wire::FrameMemory memory;
      wire::put_frame(w, frames[0], memory);
      wire::Reader r2(again);
      GaugeFrame back = kept_frame(1, 3);
      back.surfaces.clear();
      wire::get_frame(r2, back, 1);
      // The same bytes once more (displays compare by their bytes: NaN is a value here).
      std::vector<uint8_t> twice;
      wire::Writer w2(twice);
      wire::FrameMemory fresh;
      wire::put_frame(w2, back, fresh);
      check(twice == again && back.surfaces.size() == frames[0].surfaces.size());
      check(back.readings.size() == back.elements.size());
      for (size_t i = 0; i < back.surfaces.size(); ++i)
        check(back.surfaces[i].painted == frames[0].surfaces[i].painted);
      return;
    }
    case 12: {
      GaugeFrame f = kept_frame(1, 3);
      wire::get_frame(r, f, 1);
      r.done("painted");
      for (const SurfacePicture& s : f.surfaces) check(s.pixels.size() == size_t(s.width) * size_t(s.height));
      return;
    }
    case 13: {
      r.boolean();
      Sent sent;
      wire::get_sent(r, sent, 64);
      r.done("pointed");
      if (sent.gps_request) check(sent.gps_request->plan.size() <= kMaxWaypoints);
      return;
    }
    case 14: r.string("an error's text"), r.done("error"); return;
    case 15: r.u32(), r.string("a fault's text"), r.done("fault"); return;
    case 17: {
      const wire::HoverRequest h = wire::get_hover(r);
      wire::put_hover(w, h);
      wire::Reader r2(std::span(again).subspan(wire::kHeaderBytes));
      const wire::HoverRequest back = wire::get_hover(r2);
      check(back.gauge == h.gauge && back.x == h.x && back.y == h.y);
      return;
    }
    case 18: {
      const Hover h = wire::get_hovered(r);
      r.done("hovered");
      check(!h.tooltip || h.tooltip->size() <= kMaxText);
      wire::put_hovered(w, h);
      wire::Reader r2(again);
      const Hover back = wire::get_hovered(r2);
      r2.done("hovered");
      check(back.cursor == h.cursor && back.help_id == h.help_id && back.tooltip == h.tooltip);
      return;
    }
    default: {  // 16
      if (body.size() < wire::kHeaderBytes) return;
      uint8_t header[wire::kHeaderBytes];
      std::copy_n(body.begin(), wire::kHeaderBytes, header);
      const wire::Header h = wire::read_header(header);
      check(h.length <= kMaxMessageBytes);
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  try {
    decode(data[0] % 19, std::span(data + 1, size - 1));
  } catch (const wire::Damaged&) {
    // Refused, with its reason: what damaged input must come to.
  }
  return 0;
}
