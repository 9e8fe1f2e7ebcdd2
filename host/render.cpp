// The renderer: a gauge's element tree, in order, into a picture, from its
// values only (its description with its bitmaps as pixels, and a frame).
//
// Each bitmap is prepared once per gauge description (premultiplied pixels, pure black
// made transparent where the element asks for it; window bitmaps split into
// their opening mask and the colours drawn over), and kept scaled for each
// scale it is drawn at. Turned elements (needles, sprites) are drawn from the
// prepared bitmap through one affine transform to the target scale, filtered
// bilinearly, so a 2x picture is drawn at 2x rather than enlarged from 1x.
#include "host/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <tuple>

#include "host/host.h"
#include "host/needle.h"
#include "host/render_internal.h"
#include "host/render_span.h"
#include "host/seam.h"

namespace host::render {

using namespace frame;
using detail::PixmanImage;

namespace {

constexpr double kMaxScale = 16;
constexpr int kMaxSide = 16384;
constexpr double kFar = 1 << 20;  // offsets beyond this many pixels are off any picture

// A destination coordinate from a real one: NaN counts as 0, anything huge
// lands far off the picture.
int to_pixel(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -kFar, kFar)));
}
// A texture scale as a magnification; a scale that is not a positive finite
// number shows the texture at its own size.
double magnification(double texture_scale) {
  return std::isfinite(texture_scale) && texture_scale > 0 ? 1.0 / texture_scale : 1.0;
}

double finite_or_zero(double v) { return std::isfinite(v) ? std::clamp(v, -kFar, kFar) : 0.0; }
// An offset in pixels: NaN counts as 0, infinities put the element far off.
double offset_or_zero(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -kFar, kFar); }
int scaled_side(int side, double scale) { return std::max(1, static_cast<int>(std::lround(side * scale))); }

// ------------------------------------------------------------ geometry ----

// x' = a x + b y + c, y' = d x + e y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;

  static Affine translate(double x, double y) { return {1, 0, x, 0, 1, y}; }
  static Affine scale(double x, double y) { return {x, 0, 0, 0, y, 0}; }
  // Clockwise on the screen (y grows downward); quarter turns are exact.
  static Affine turn_clockwise(double degrees) {
    double s, k;
    const double quarter = degrees / 90;
    if (quarter == std::floor(quarter) && std::abs(quarter) < 1e9) {
      const int q = static_cast<int>(std::fmod(quarter, 4.0) + 4) % 4;
      static constexpr double kSin[] = {0, 1, 0, -1}, kCos[] = {1, 0, -1, 0};
      s = kSin[q];
      k = kCos[q];
    } else {
      const double r = degrees * std::numbers::pi / 180;
      s = std::sin(r);
      k = std::cos(r);
    }
    return {k, -s, 0, s, k, 0};
  }
  // This one, then next.
  Affine then(const Affine& n) const {
    return {n.a * a + n.b * d, n.a * b + n.b * e, n.a * c + n.b * f + n.c,
            n.d * a + n.e * d, n.d * b + n.e * e, n.d * c + n.e * f + n.f};
  }
  double determinant() const { return a * e - b * d; }
  Affine inverse() const {
    const double det = determinant();
    Affine i{e / det, -b / det, 0, -d / det, a / det, 0};
    i.c = -(i.a * c + i.b * f);
    i.f = -(i.d * c + i.e * f);
    return i;
  }
  void apply(double x, double y, double& ox, double& oy) const {
    ox = a * x + b * y + c;
    oy = d * x + e * y + f;
  }
};

pixman_transform_t to_pixman(const Affine& m) {
  pixman_transform_t t;
  t.matrix[0][0] = pixman_double_to_fixed(m.a);
  t.matrix[0][1] = pixman_double_to_fixed(m.b);
  t.matrix[0][2] = pixman_double_to_fixed(m.c);
  t.matrix[1][0] = pixman_double_to_fixed(m.d);
  t.matrix[1][1] = pixman_double_to_fixed(m.e);
  t.matrix[1][2] = pixman_double_to_fixed(m.f);
  t.matrix[2][0] = 0;
  t.matrix[2][1] = 0;
  t.matrix[2][2] = pixman_fixed_1;
  return t;
}

// --------------------------------------------------- prepared bitmaps ----

// A bitmap ready to draw: premultiplied 32-bit pixels.
struct Picture {
  int width = 0, height = 0;
  PixmanImage image;
  detail::PaddedBitmap padded;  // for turning; made when first turned
};

// A window bitmap split by its three kinds of pixels: near-black (1, 1, 1)
// is the opening through which the strip or texture shows, pure black shows
// nothing, every other colour is drawn over.
struct Window {
  int width = 0, height = 0;
  // 8-bit mask, 255 in the opening and under the colours drawn over (which
  // hide the strip there anyway, and so leave no seam where a scaled
  // picture's edges blend).
  PixmanImage opening;
  PixmanImage overlay;      // the other colours; null when there are none
  bool fully_open = false;  // no pure black pixel: no mask needed
};

// A picture or window at one scale.
struct ScaledWindow {
  PixmanImage opening, overlay;
  int width = 0, height = 0;
  std::vector<std::pair<int, int>> opening_rows;  // per row, the open columns [first, end)
  detail::Clip overlay_box;                       // where the overlay is not transparent
};

PixmanImage new_image(pixman_format_code_t format, int width, int height) {
  return PixmanImage(pixman_image_create_bits(format, width, height, nullptr, 0));
}

uint32_t* argb_row(pixman_image_t* image, int y) {
  return pixman_image_get_data(image) + static_cast<ptrdiff_t>(y) * (pixman_image_get_stride(image) / 4);
}

Picture prepare_picture(const session::Bitmap& bitmap, bool black_transparent) {
  Picture p;
  p.width = bitmap.width;
  p.height = bitmap.height;
  p.image = new_image(PIXMAN_a8r8g8b8, p.width, p.height);
  for (int y = 0; y < p.height; ++y) {
    uint32_t* row = argb_row(p.image.get(), y);
    for (int x = 0; x < p.width; ++x) {
      const uint32_t rgb = bitmap.pixels[static_cast<size_t>(y) * static_cast<size_t>(p.width) + x] & 0xFFFFFF;
      row[x] = black_transparent && rgb == 0 ? 0 : 0xFF000000u | rgb;
    }
  }
  return p;
}

constexpr uint32_t kOpening = 0x010101;

Window prepare_window(const session::Bitmap& bitmap) {
  Window w;
  w.width = bitmap.width;
  w.height = bitmap.height;
  w.opening = new_image(PIXMAN_a8, w.width, w.height);
  PixmanImage overlay = new_image(PIXMAN_a8r8g8b8, w.width, w.height);
  auto* mask = reinterpret_cast<uint8_t*>(pixman_image_get_data(w.opening.get()));
  const int mask_stride = pixman_image_get_stride(w.opening.get());
  bool any_overlay = false;
  size_t open = 0;
  for (int y = 0; y < w.height; ++y) {
    uint32_t* row = argb_row(overlay.get(), y);
    for (int x = 0; x < w.width; ++x) {
      const uint32_t rgb = bitmap.pixels[static_cast<size_t>(y) * static_cast<size_t>(w.width) + x] & 0xFFFFFF;
      const bool is_open = rgb == kOpening;
      mask[y * mask_stride + x] = rgb != 0 ? 0xFF : 0;
      row[x] = is_open || rgb == 0 ? 0 : 0xFF000000u | rgb;
      any_overlay |= !is_open && rgb != 0;
      open += rgb != 0;
    }
  }
  if (any_overlay) w.overlay = std::move(overlay);
  w.fully_open = open == static_cast<size_t>(w.width) * static_cast<size_t>(w.height);
  return w;
}

// The image enlarged or reduced to width x height, filtered bilinearly, its
// edge pixels held (not faded into transparency).
PixmanImage rescale(pixman_image_t* source, pixman_format_code_t format, int source_width, int source_height, int width,
                    int height) {
  PixmanImage out = new_image(format, width, height);
  const pixman_transform_t t =
      to_pixman(Affine::scale(static_cast<double>(source_width) / width, static_cast<double>(source_height) / height));
  pixman_image_set_transform(source, &t);
  pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, out.get(), 0, 0, 0, 0, 0, 0, width, height);
  pixman_image_set_transform(source, nullptr);
  pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(source, PIXMAN_REPEAT_NONE);
  return out;
}

// A bitmap as it arrived across the seam: drawn only when its pixels are
// all there and its sides within bounds.
bool usable(const session::Bitmap& b) {
  return b.width > 0 && b.height > 0 && b.width <= session::kMaxBitmapSide && b.height <= session::kMaxBitmapSide &&
         b.pixels.size() == static_cast<size_t>(b.width) * static_cast<size_t>(b.height);
}

// Everything prepared from one gauge's bitmaps.
struct BitmapCache {
  const session::GaugeDescription* description = nullptr;
  std::map<std::pair<uint32_t, bool>, Picture> pictures;  // (id, black transparent)
  std::map<uint32_t, Window> windows;
  std::map<std::tuple<uint32_t, bool, double>, PixmanImage> scaled_pictures;
  std::map<std::pair<uint32_t, double>, ScaledWindow> scaled_windows;

  Picture* picture(uint32_t id, bool black_transparent) {
    const auto key = std::make_pair(id, black_transparent);
    if (auto it = pictures.find(key); it != pictures.end()) return &it->second;
    const session::Bitmap* b = description->bitmap(id);
    if (!b || !usable(*b)) return nullptr;
    return &pictures.emplace(key, prepare_picture(*b, black_transparent)).first->second;
  }

  // The picture's image at scale (the prepared one itself at 1).
  pixman_image_t* picture_at(uint32_t id, bool black_transparent, double scale, int& width, int& height) {
    const Picture* p = picture(id, black_transparent);
    if (!p) return nullptr;
    if (scale == 1) {
      width = p->width;
      height = p->height;
      return p->image.get();
    }
    width = scaled_side(p->width, scale);
    height = scaled_side(p->height, scale);
    auto& slot = scaled_pictures[std::make_tuple(id, black_transparent, scale)];
    if (!slot) slot = rescale(p->image.get(), PIXMAN_a8r8g8b8, p->width, p->height, width, height);
    return slot.get();
  }

  const Window* window(uint32_t id) {
    if (auto it = windows.find(id); it != windows.end()) return &it->second;
    const session::Bitmap* b = description->bitmap(id);
    if (!b || !usable(*b)) return nullptr;
    return &windows.emplace(id, prepare_window(*b)).first->second;
  }

  const ScaledWindow* window_at(uint32_t id, double scale) {
    const Window* w = window(id);
    if (!w) return nullptr;
    auto& slot = scaled_windows[std::make_pair(id, scale)];
    if (!slot.opening) {
      slot.width = scale == 1 ? w->width : scaled_side(w->width, scale);
      slot.height = scale == 1 ? w->height : scaled_side(w->height, scale);
      slot.opening = rescale(w->opening.get(), PIXMAN_a8, w->width, w->height, slot.width, slot.height);
      detail::find_row_spans(reinterpret_cast<const uint8_t*>(pixman_image_get_data(slot.opening.get())),
                             pixman_image_get_stride(slot.opening.get()), slot.width, slot.height, slot.opening_rows);
      if (w->overlay) {
        slot.overlay = rescale(w->overlay.get(), PIXMAN_a8r8g8b8, w->width, w->height, slot.width, slot.height);
        slot.overlay_box =
            detail::visible_box(pixman_image_get_data(slot.overlay.get()),
                                pixman_image_get_stride(slot.overlay.get()) / 4, slot.width, slot.height);
      }
    }
    return &slot;
  }
};

// ---------------------------------------------------- element display ----

// What the renderer keeps for one gauge between pictures.
struct InstanceMemory {
  // A drawing surface's finished picture, as pixman sees it.
  struct SurfaceView {
    PixmanImage image;
    const uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    uint64_t generation = 0;  // of the finished picture last drawn
  };
  std::map<size_t, SurfaceView> surfaces;  // per drawing-surface element

  // The last picture, and what each element showed on it: a picture whose
  // elements all show the same again is not drawn anew.
  Image picture;
  PixmanImage picture_image;  // over picture.pixels
  double picture_scale = 0;
  bool picture_valid = false;
  std::vector<Display> drawn;         // per element, on the last picture
  std::vector<Display> showing;       // per element, on the picture being drawn
  std::vector<detail::Clip> extents;  // per element: where it drew on the last picture
  std::vector<detail::Clip> moved;    // per element: where a changed one draws now
  std::vector<uint8_t> redrawn;       // per element: drawn on this picture
  std::vector<uint8_t> changes;       // per element: shows something else than on the last picture
  // The picture after its leading static images (the background and what
  // lies on it unmoving), copied instead of composited again.
  size_t static_count = 0;
  Image base;
  bool base_valid = false;
  // What pictures had to leave out, made once each (key: what it is
  // about), and which of them the last picture had.
  std::vector<std::string> notes;
  std::vector<uint64_t> note_keys;  // kind << 56 | element << 32 | number
  std::vector<uint32_t> noted;      // indices into notes: the last picture's, in the order met
  std::vector<uint32_t> noting;     // the same for the picture being drawn
};

// The leading elements that are plain static images (not drawing surfaces).
size_t count_static(const std::vector<ElementDescription>& elements) {
  size_t n = 0;
  while (n < elements.size() && elements[n].kind == kStaticImage && !elements[n].drawing_surface) ++n;
  return n;
}

// What a gauge's description and frames leave with the renderer.
struct GaugeMemory {
  BitmapCache cache;
  InstanceMemory memory;
};

// A gauge instance of this process drawn through its values: described once,
// its frame taken before each picture.
struct Adapted {
  const Module* module = nullptr;
  const GaugeHeader* header = nullptr;
  session::GaugeDescription description;
  session::GaugeFrame frame;
  std::vector<PreDrawResult> painted;  // the last paint's, its room kept
  bool paints = false;                 // it has a gauge callback or a drawing surface
};

enum NoteKind : uint64_t { kNoteMissing = 1, kNoteKind = 2, kNoteText = 3 };

}  // namespace

// ---------------------------------------------------------- renderer ----

struct Renderer::Impl {
  std::map<uint64_t, GaugeMemory> gauges;  // by description serial
  std::map<const GaugeInstance*, Adapted> adapted;
  detail::TextPainter text;
  const InstanceMemory* last_drawn = nullptr;  // whose notes notes() lists
  bool last_new = false;                       // the last picture was drawn anew (not kept as it stood)
  std::vector<std::string> listed;             // made when asked for

  // The picture being drawn.
  pixman_image_t* dest = nullptr;
  detail::Target target;
  double scale = 1;
  BitmapCache* cache = nullptr;
  const session::GaugeDescription* description = nullptr;
  const session::GaugeFrame* frame = nullptr;
  InstanceMemory* memory = nullptr;
  size_t element_index = 0;
  detail::Layers* record = nullptr;  // when recording: every layer drawn
  bool full_redraw = false;          // every picture drawn whole
  // Only the pixels inside limit are drawn (the whole picture, or the part
  // that changed); every element's extent (where it draws, before limit) is
  // gathered in extent. While measuring nothing is drawn, only the extent.
  detail::Clip limit;
  bool limited = false;
  bool measuring = false;
  detail::Clip extent;

  void grow_extent(int left, int top, int right, int bottom) {
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, target.width), bottom = std::min(bottom, target.height);
    if (left >= right || top >= bottom) return;
    if (extent.left >= extent.right) {
      extent = {left, top, right, bottom};
      return;
    }
    extent = {std::min(extent.left, left), std::min(extent.top, top), std::max(extent.right, right),
              std::max(extent.bottom, bottom)};
  }
  // Draws only inside limit from now on (pixman's own calls too).
  void apply_limit() {
    if (!limited) return pixman_image_set_clip_region32(dest, nullptr), void();
    pixman_region32_t region;
    pixman_region32_init_rect(&region, limit.left, limit.top, static_cast<unsigned>(limit.right - limit.left),
                              static_cast<unsigned>(limit.bottom - limit.top));
    pixman_image_set_clip_region32(dest, &region);
    pixman_region32_fini(&region);
  }

  // A note is made once and kept; each picture lists which it has.
  bool noted(uint64_t key) {
    auto& m = *memory;
    for (size_t i = 0; i < m.note_keys.size(); ++i)
      if (m.note_keys[i] == key) {
        if (std::find(m.noting.begin(), m.noting.end(), i) == m.noting.end())
          m.noting.push_back(static_cast<uint32_t>(i));
        return true;
      }
    return false;
  }
  void note(uint64_t key, std::string line) {
    auto& m = *memory;
    if (m.notes.size() >= kMaxNotes) return;
    m.note_keys.push_back(key);
    m.notes.push_back(std::move(line));
    m.noting.push_back(static_cast<uint32_t>(m.notes.size() - 1));
  }
  static constexpr size_t kMaxNotes = 256;
  uint64_t note_key(NoteKind kind, uint32_t number) const {
    return kind << 56 | static_cast<uint64_t>(element_index & 0xFFFFFF) << 32 | number;
  }
  static size_t note_element(uint64_t key) { return (key >> 32) & 0xFFFFFF; }
  void note_missing(uint32_t id) {
    const uint64_t key = note_key(kNoteMissing, id);
    if (!noted(key))
      note(key, "bitmap " + std::to_string(id) + " is not in module " + description->gauge.module +
                    "; nothing drawn for it");
  }

  void composite(pixman_op_t op, pixman_image_t* source, pixman_image_t* mask, int x, int y, int width, int height,
                 int source_x, int source_y) {
    grow_extent(x, y, x + width, y + height);
    if (measuring) return;
    pixman_image_composite32(op, source, mask, dest, source_x, source_y, 0, 0, x, y, width, height);
    if (record)
      record->push_back({.op = PIXMAN_OP_OVER,
                         .source = source,
                         .mask = mask,
                         .source_x = source_x,
                         .source_y = source_y,
                         .x = x,
                         .y = y,
                         .width = width,
                         .height = height});
  }
  void composite(pixman_image_t* source, pixman_image_t* mask, int x, int y, int width, int height, int source_x,
                 int source_y) {
    composite(PIXMAN_OP_OVER, source, mask, x, y, width, height, source_x, source_y);
  }

  // A bitmap upright at gauge point (gx, gy); with SRC, replacing what lies
  // below it.
  void draw_upright(uint32_t id, bool transparent, double gx, double gy, pixman_op_t op = PIXMAN_OP_OVER) {
    int w = 0, h = 0;
    pixman_image_t* image = cache->picture_at(id, transparent, scale, w, h);
    if (!image) return note_missing(id);
    composite(op, image, nullptr, to_pixel(gx * scale), to_pixel(gy * scale), w, h, 0, 0);
  }

  // A prepared picture through forward (its pixels to destination pixels),
  // within clip, optionally through the window's opening lying at
  // (window_x, window_y).
  void draw_transformed(Picture& p, const Affine& forward, detail::Clip clip, const ScaledWindow* window, int window_x,
                        int window_y) {
    if (!(std::abs(forward.determinant()) > 1e-9)) return;  // squashed to nothing
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto [cx, cy] :
         {std::pair{0.0, 0.0}, {1.0 * p.width, 0.0}, {0.0, 1.0 * p.height}, {1.0 * p.width, 1.0 * p.height}}) {
      double ox, oy;
      forward.apply(cx, cy, ox, oy);
      x0 = std::min(x0, ox), y0 = std::min(y0, oy), x1 = std::max(x1, ox), y1 = std::max(y1, oy);
    }
    clip.left = std::max(clip.left, static_cast<int>(std::floor(std::clamp(x0, -kFar, kFar))) - 1);
    clip.top = std::max(clip.top, static_cast<int>(std::floor(std::clamp(y0, -kFar, kFar))) - 1);
    clip.right = std::min(clip.right, static_cast<int>(std::ceil(std::clamp(x1, -kFar, kFar))) + 1);
    clip.bottom = std::min(clip.bottom, static_cast<int>(std::ceil(std::clamp(y1, -kFar, kFar))) + 1);
    if (window) {
      clip.left = std::max(clip.left, window_x), clip.top = std::max(clip.top, window_y);
      clip.right = std::min(clip.right, window_x + window->width);
      clip.bottom = std::min(clip.bottom, window_y + window->height);
    }
    clip.left = std::max(clip.left, 0), clip.top = std::max(clip.top, 0);
    clip.right = std::min(clip.right, target.width), clip.bottom = std::min(clip.bottom, target.height);
    if (clip.left >= clip.right || clip.top >= clip.bottom) return;
    grow_extent(clip.left, clip.top, clip.right, clip.bottom);
    if (measuring) return;

    const pixman_transform_t t = to_pixman(forward.inverse());
    if (record) {
      // As pixman draws it: the source sampled at destination coordinates
      // (source_x = x), the transform alone placing it.
      record->push_back({.op = PIXMAN_OP_OVER,
                         .source = p.image.get(),
                         .mask = window ? window->opening.get() : nullptr,
                         .transformed = true,
                         .transform = t,
                         .source_x = clip.left,
                         .source_y = clip.top,
                         .mask_x = clip.left - window_x,
                         .mask_y = clip.top - window_y,
                         .x = clip.left,
                         .y = clip.top,
                         .width = clip.right - clip.left,
                         .height = clip.bottom - clip.top});
    }
    if (p.padded.empty())
      p.padded.assign(pixman_image_get_data(p.image.get()), pixman_image_get_stride(p.image.get()) / 4, p.width,
                      p.height);
    const detail::FixedInverse inverse{t.matrix[0][0], t.matrix[0][1], t.matrix[0][2],
                                       t.matrix[1][0], t.matrix[1][1], t.matrix[1][2]};
    detail::SpanMask opening;
    if (window) {
      opening = {.bits = reinterpret_cast<const uint8_t*>(pixman_image_get_data(window->opening.get())),
                 .stride = pixman_image_get_stride(window->opening.get()),
                 .x = window_x,
                 .y = window_y,
                 .width = window->width,
                 .height = window->height,
                 .rows = window->opening_rows.data()};
    }
    if (limited)
      clip = {std::max(clip.left, limit.left), std::max(clip.top, limit.top), std::min(clip.right, limit.right),
              std::min(clip.bottom, limit.bottom)};
    detail::draw_turned(p.padded, inverse, target, clip, window ? &opening : nullptr);
  }

  // Only the overlay's visible box: its transparent pixels change nothing.
  void draw_window_overlay(const ScaledWindow& w, int x, int y) {
    const detail::Clip& b = w.overlay_box;
    if (w.overlay && b.left < b.right)
      composite(w.overlay.get(), nullptr, x + b.left, y + b.top, b.right - b.left, b.bottom - b.top, b.left, b.top);
  }

  void draw_needle(const ElementDescription& e, bool transparent, const Display& d) {
    Picture* p = cache->picture(e.bitmap, transparent);
    if (!p) return note_missing(e.bitmap);
    // The pivot's pixel (its centre) in the needle bitmap lands on the
    // element's position, turned clockwise by the angle.
    const Affine forward = Affine::translate(-(e.offset.x + 0.5), -(e.offset.y + 0.5))
                               .then(Affine::turn_clockwise(d.angle))
                               .then(Affine::translate(e.position.x + 0.5, e.position.y + 0.5))
                               .then(Affine::scale(scale, scale));
    draw_transformed(*p, forward, {0, 0, target.width, target.height}, nullptr, 0, 0);
  }

  void draw_moving_image(const ElementDescription& e, bool transparent, const Display& d) {
    const Picture* strip = cache->picture(e.bitmap, transparent);
    const Window* window = cache->window(e.bitmap + 1);
    if (!strip) return note_missing(e.bitmap);
    if (!window) return note_missing(e.bitmap + 1);
    // The strip's offset from the window's corner, in gauge pixels, where the
    // host put it.
    const double off_x = -d.strip_x;
    const double off_y = -d.strip_y;
    int sw = 0, sh = 0;
    pixman_image_t* image = cache->picture_at(e.bitmap, transparent, scale, sw, sh);
    const ScaledWindow* w = cache->window_at(e.bitmap + 1, scale);
    const int wx = to_pixel(e.position.x * scale), wy = to_pixel(e.position.y * scale);
    const int sx = wx + to_pixel(off_x * scale), sy = wy + to_pixel(off_y * scale);
    composite(image, window->fully_open ? nullptr : w->opening.get(), wx, wy, w->width, w->height, wx - sx, wy - sy);
    draw_window_overlay(*w, wx, wy);
  }

  void draw_sprite(const ElementDescription& e, bool transparent, const Display& d) {
    const double scale_x = e.scale_x, scale_y = e.scale_y, scale_turn = e.scale_turn;
    const double texture_x = e.texture_scale_x, texture_y = e.texture_scale_y;
    Picture* texture = cache->picture(e.bitmap, transparent);
    const Window* window = cache->window(e.bitmap + 1);
    if (!texture) return note_missing(e.bitmap);
    if (!window) return note_missing(e.bitmap + 1);
    const ScaledWindow* w = cache->window_at(e.bitmap + 1, scale);
    // The texture's centre on the offset point, shown at its texture scale
    // (texture pixels per gauge pixel: the attitude's 256-pixel bank card at
    // 1.05 spans its 245-pixel window, its horizon at 0.55 overfills its
    // window by the pitch travel), shifted along its own axes and turned
    // about the offset point; a positive turn is counterclockwise on the
    // screen.
    const Affine forward = Affine::translate(-texture->width / 2.0, -texture->height / 2.0)
                               .then(Affine::scale(magnification(texture_x), magnification(texture_y)))
                               .then(Affine::translate(offset_or_zero(d.x * scale_x), offset_or_zero(d.y * scale_y)))
                               .then(Affine::turn_clockwise(-finite_or_zero(d.turn * scale_turn)))
                               .then(Affine::translate(e.offset.x, e.offset.y))
                               .then(Affine::scale(scale, scale));
    const int wx = to_pixel(e.position.x * scale), wy = to_pixel(e.position.y * scale);
    // The texture shows only inside the window; through its opening unless
    // the window is open all over.
    if (window->fully_open) {
      const detail::Clip clip{wx, wy, wx + w->width, wy + w->height};
      if (record) {
        const size_t before = record->size();
        draw_transformed(*texture, forward, clip, nullptr, 0, 0);
        for (size_t i = before; i < record->size(); ++i) {
          (*record)[i].clipped = true;
          (*record)[i].clip = {clip.left, clip.top, clip.right, clip.bottom};
        }
      } else {
        draw_transformed(*texture, forward, clip, nullptr, 0, 0);
      }
    } else {
      draw_transformed(*texture, forward, {0, 0, target.width, target.height}, w, wx, wy);
    }
    draw_window_overlay(*w, wx, wy);
  }

  void draw_string(const ElementDescription& e, bool transparent, const Display& d) {
    const ElementDescription::Text& s = e.text;
    const int box_width = s.box_width, box_height = s.box_height;
    const uint32_t text_colour = s.colour, background = s.background;
    const int x = to_pixel(e.position.x * scale), y = to_pixel(e.position.y * scale);
    const int w = to_pixel(std::clamp(box_width, 0, kMaxSide) * scale);
    const int h = to_pixel(std::clamp(box_height, 0, kMaxSide) * scale);
    if (w <= 0 || h <= 0) return;
    grow_extent(x, y, x + w, y + h);
    if (measuring) return;
    // Windows colours are 0x00BBGGRR.
    auto rgb = [](uint32_t bgr) { return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF); };
    if (!(transparent && (background & 0xFFFFFF) == 0)) {
      const uint32_t c = rgb(background);
      const pixman_color_t colour{static_cast<uint16_t>(((c >> 16) & 0xFF) * 257),
                                  static_cast<uint16_t>(((c >> 8) & 0xFF) * 257),
                                  static_cast<uint16_t>((c & 0xFF) * 257), 0xFFFF};
      pixman_box32_t box{x, y, x + w, y + h};
      if (limited)
        box = {std::max(box.x1, limit.left), std::max(box.y1, limit.top), std::min(box.x2, limit.right),
               std::min(box.y2, limit.bottom)};
      if (box.x1 < box.x2 && box.y1 < box.y2) pixman_image_fill_boxes(PIXMAN_OP_SRC, dest, &colour, 1, &box);
      if (record)
        record->push_back(
            {.op = PIXMAN_OP_SRC, .fill = true, .colour = colour, .x = x, .y = y, .width = w, .height = h});
    }
    const detail::TextStyle style{s.font_face, s.font_weight, rgb(text_colour), s.format};
    std::string why;
    const pixman_box32_t within{limit.left, limit.top, limit.right, limit.bottom};
    const bool drawn = text.draw(dest, d.text, x, y, w, h, style, why, limited ? &within : nullptr, record);
    apply_limit();  // the text set a clip of its own
    if (!drawn) {
      const uint64_t key = note_key(kNoteText, 0);
      if (!noted(key)) note(key, why + "; text not drawn");
    }
  }

  // Whether the surface shows another picture than the one last drawn.
  bool surface_changed(const ElementDescription& e, const InstanceMemory& m, size_t index) const {
    if (!e.drawing_surface) return false;
    const session::SurfacePicture* p = frame->surface(static_cast<uint32_t>(index));
    auto it = m.surfaces.find(index);
    if (it == m.surfaces.end()) return p != nullptr;
    return !p || it->second.generation != p->generation;
  }

  // A drawing surface's finished picture; one never painted (or whose
  // picture arrived damaged) shows its bitmap, as a new surface starts.
  void draw_surface(const ElementDescription& e, size_t index, InstanceMemory& m) {
    const session::SurfacePicture* p = frame->surface(static_cast<uint32_t>(index));
    const bool whole = p && p->width > 0 && p->height > 0 && p->width <= kMaxSide && p->height <= kMaxSide &&
                       p->pixels.size() == static_cast<size_t>(p->width) * static_cast<size_t>(p->height);
    if (!whole) {
      m.surfaces.erase(index);
      return draw_upright(e.bitmap, false, e.position.x, e.position.y);
    }
    InstanceMemory::SurfaceView& view = m.surfaces[index];
    if (view.pixels != p->pixels.data() || view.width != p->width || view.height != p->height) {
      view.image.reset(pixman_image_create_bits(PIXMAN_x8r8g8b8, p->width, p->height,
                                                const_cast<uint32_t*>(p->pixels.data()), p->width * 4));
      view.pixels = p->pixels.data();
      view.width = p->width;
      view.height = p->height;
    }
    composite(view.image.get(), nullptr, to_pixel(e.position.x * scale), to_pixel(e.position.y * scale), p->width,
              p->height, 0, 0);
  }

  void draw_element(const ElementDescription& e, size_t index, const Display& d, InstanceMemory& m, bool first) {
    const bool transparent = e.draw_flags & kDrawTransparent;
    element_index = index;
    if (d.hidden) return;
    switch (e.kind) {
      case kStaticImage:
        if (e.drawing_surface) return draw_surface(e, index, m);
        // The first layer on an uncleared picture replaces what was there
        // (the caller has cleared what it does not cover).
        return draw_upright(e.bitmap, transparent, e.position.x, e.position.y, first ? PIXMAN_OP_SRC : PIXMAN_OP_OVER);
      case kNeedle: return draw_needle(e, transparent, d);
      case kIcon: {
        const uint32_t states = e.icon_states;
        if (d.state < 0 || static_cast<uint32_t>(d.state) >= states) return;  // state -1 shows nothing
        return draw_upright(e.bitmap + static_cast<uint32_t>(d.state), transparent, e.position.x, e.position.y);
      }
      case kSlider: {
        const double scale_x = e.scale_x, scale_y = e.scale_y;
        return draw_upright(e.bitmap, transparent, e.position.x + offset_or_zero(d.x * scale_x),
                            e.position.y + offset_or_zero(d.y * scale_y));
      }
      case kMovingImage: return draw_moving_image(e, transparent, d);
      case kSprite: return draw_sprite(e, transparent, d);
      case kString: return draw_string(e, transparent, d);
      default: {
        const uint64_t key = note_key(kNoteKind, e.kind);
        if (!noted(key)) note(key, "element kind " + std::to_string(e.kind) + " is unknown; nothing drawn for it");
        return;
      }
    }
  }

  // Whether the first element can be drawn with SRC onto an uncleared
  // picture: an upright bitmap covering the whole picture from its corner.
  bool covers_picture(const ElementDescription& e, const Display& d, int width, int height) {
    if (d.hidden || e.kind != kStaticImage || e.drawing_surface) return false;
    if (to_pixel(e.position.x * scale) != 0 || to_pixel(e.position.y * scale) != 0) return false;
    int w = 0, h = 0;
    return cache->picture_at(e.bitmap, e.draw_flags & kDrawTransparent, scale, w, h) && w >= width && h >= height;
  }

  // Draws element i, gathering where it draws into the instance's extents.
  void draw_tracked(const ElementDescription& state, size_t i, InstanceMemory& m, bool first) {
    extent = {};
    draw_element(state, i, m.showing[i], m, first);
    m.extents[i] = extent;
    m.redrawn[i] = 1;
  }

  // The whole picture: the background with SRC on the uncleared picture
  // (cleared only when the background does not cover it), then every
  // element; the picture after the leading static images is kept.
  void redraw_all(InstanceMemory& m) {
    const auto& elements = description->gauge.elements;
    const size_t n = elements.size(), bytes = m.picture.pixels.size() * 4;
    limited = false;
    limit = {0, 0, target.width, target.height};
    const bool source_first =
        !record && n > 0 && covers_picture(elements[0], m.showing[0], target.width, target.height);
    if (!source_first) std::memset(m.picture.pixels.data(), 0, bytes);
    for (size_t i = 0; i < n; ++i) {
      draw_tracked(elements[i], i, m, i == 0 && source_first);
      if (i + 1 == m.static_count && m.static_count < n && !record) {
        if (m.base.width != target.width || m.base.height != target.height) m.base = Image(target.width, target.height);
        std::memcpy(m.base.pixels.data(), m.picture.pixels.data(), bytes);
        m.base_valid = true;
      }
    }
  }

  // Only the box that changed: where the changed elements drew before and
  // draw now. Inside it the picture is put back to the leading static
  // images, and every later element that reaches into it is drawn again.
  void redraw_changes(InstanceMemory& m) {
    const auto& elements = description->gauge.elements;
    const size_t n = elements.size();
    detail::Clip changed{};
    auto join = [&](const detail::Clip& c) {
      if (c.left >= c.right) return;
      changed = changed.left >= changed.right
                    ? c
                    : detail::Clip{std::min(changed.left, c.left), std::min(changed.top, c.top),
                                   std::max(changed.right, c.right), std::max(changed.bottom, c.bottom)};
    };
    std::vector<uint8_t>& is_changed = m.changes;
    std::fill(is_changed.begin(), is_changed.end(), 0);
    for (size_t i = m.static_count; i < n; ++i) {
      if (m.showing[i] == m.drawn[i] && !surface_changed(elements[i], m, i)) continue;
      is_changed[i] = 1;
      join(m.extents[i]);
      measuring = true;
      extent = {};
      element_index = i;
      draw_element(elements[i], i, m.showing[i], m, false);
      measuring = false;
      m.moved[i] = extent;
      join(extent);
    }
    // A changed element draws where it was measured to (nothing, if it
    // does not reach into the box).
    for (size_t i = m.static_count; i < n; ++i)
      if (is_changed[i]) m.extents[i] = m.moved[i];
    if (changed.left >= changed.right) return;  // what changed draws nothing, before or now
    const size_t row_bytes = static_cast<size_t>(changed.right - changed.left) * 4;
    for (int y = changed.top; y < changed.bottom; ++y) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(target.width) + static_cast<size_t>(changed.left);
      std::memcpy(&m.picture.pixels[at], &m.base.pixels[at], row_bytes);
    }
    limit = changed;
    limited = true;
    apply_limit();
    for (size_t i = m.static_count; i < n; ++i) {
      const detail::Clip& reach = m.extents[i];
      if (reach.left >= reach.right || reach.right <= changed.left || reach.left >= changed.right ||
          reach.bottom <= changed.top || reach.top >= changed.bottom)
        continue;
      draw_tracked(elements[i], i, m, false);
    }
    limited = false;
    limit = {0, 0, target.width, target.height};
    apply_limit();
  }

  static void check_scale(double s) {
    if (!(s > 0) || !(s <= kMaxScale)) {
      std::ostringstream given;
      given << s;
      throw Error("cannot render at scale " + given.str() + ": give a scale above 0 and at most 16");
    }
  }

  const Image& render(const session::GaugeDescription& d, const session::GaugeFrame& f, double s,
                      detail::Layers* recording) {
    check_scale(s);
    const auto& elements = d.gauge.elements;
    const size_t n = elements.size();
    if (d.gauge.width <= 0 || d.gauge.height <= 0)
      throw Error("cannot render " + d.instance + ": its background bitmap " +
                  std::to_string(n ? elements[0].bitmap : 0) + " is not in module " + d.gauge.module);
    if (f.elements.size() != n)
      throw Error("cannot render " + d.instance + ": its frame shows " + std::to_string(f.elements.size()) +
                  " elements and it has " + std::to_string(n));
    const int width = scaled_side(d.gauge.width, s), height = scaled_side(d.gauge.height, s);
    if (width > kMaxSide || height > kMaxSide)
      throw Error("cannot render " + d.instance + ": the picture would be too large");

    scale = s;
    GaugeMemory& g = gauges[d.serial];
    if (g.cache.description != &d) {
      // The cache looks its bitmaps up in the description it was made for:
      // one at another address (moved or copied, the same serial) is
      // prepared again.
      g.cache = BitmapCache{};
      g.cache.description = &d;
    }
    cache = &g.cache;
    description = &d;
    frame = &f;
    InstanceMemory& m = g.memory;
    memory = &m;
    record = recording;
    m.noting.clear();
    if (m.drawn.size() != n) {
      m.drawn.assign(n, Display{});
      m.showing.assign(n, Display{});
      m.extents.assign(n, detail::Clip{});
      m.moved.assign(n, detail::Clip{});
      m.redrawn.assign(n, 0);
      m.changes.assign(n, 0);
      m.picture_valid = m.base_valid = false;
      m.static_count = count_static(elements);
    }

    bool any_surface_changed = false;
    for (size_t i = 0; i < n; ++i) any_surface_changed |= surface_changed(elements[i], m, i);

    const bool same_size = m.picture.width == width && m.picture.height == height && m.picture_scale == s;
    if (!record && !full_redraw && m.picture_valid && same_size && !any_surface_changed && f.elements == m.drawn) {
      last_drawn = &m;
      last_new = false;
      frame = nullptr;
      return m.picture;  // nothing moved: the last picture stands
    }
    // What every element shows on this picture (the host applied its failure).
    for (size_t i = 0; i < n; ++i) m.showing[i] = f.elements[i];

    if (!same_size || !m.picture_image) {
      m.picture = Image(width, height);
      m.picture_image.reset(
          pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, m.picture.pixels.data(), width * 4));
      m.picture_scale = s;
      m.base_valid = false;
    }
    dest = m.picture_image.get();
    target = {m.picture.pixels.data(), width, width, height};

    // Redraw only where something changed when the leading static images
    // show as before; otherwise everything, from the background up.
    bool prefix_same = m.base_valid && m.picture_valid && !record && !full_redraw;
    for (size_t i = 0; prefix_same && i < m.static_count; ++i) prefix_same = m.showing[i] == m.drawn[i];
    std::fill(m.redrawn.begin(), m.redrawn.end(), 0);
    if (prefix_same)
      redraw_changes(m);
    else
      redraw_all(m);
    // Notes of elements not drawn again stand as they were.
    for (uint32_t i : m.noted)
      if (const size_t e = note_element(m.note_keys[i]); e < n && !m.redrawn[e]) noted(m.note_keys[i]);
    std::swap(m.noted, m.noting);
    std::swap(m.drawn, m.showing);
    for (size_t i = 0; i < n; ++i)
      if (const session::SurfacePicture* p = f.surface(static_cast<uint32_t>(i)); p && m.surfaces.count(i))
        m.surfaces[i].generation = p->generation;
    m.picture_valid = true;
    last_drawn = &m;
    last_new = true;
    dest = nullptr;
    cache = nullptr;
    record = nullptr;
    frame = nullptr;
    return m.picture;
  }

  // An instance of this process, through its values: described once (again
  // when another gauge stands at its address), its surfaces painted at this
  // scale and its frame taken.
  const Image& render(GaugeInstance& g, double s, detail::Layers* recording) {
    check_scale(s);
    Adapted& a = adapted[&g];
    if (a.module != &g.module() || a.header != g.header() || a.description.instance != g.name() ||
        a.description.gauge.elements.size() != g.elements().size()) {
      if (a.module) gauges.erase(a.description.serial);
      a.module = &g.module();
      a.header = g.header();
      a.description = describe_values(g);
      a.frame = {};
      // Only a gauge callback or a drawing surface has anything to paint.
      a.paints = a.description.gauge.has_callback ||
                 std::any_of(a.description.gauge.elements.begin(), a.description.gauge.elements.end(),
                             [](const ElementDescription& e) { return e.drawing_surface; });
    }
    if (a.paints) paint_values(g, s, a.painted);
    frame_values(g, a.frame);
    return render(a.description, a.frame, s, recording);
  }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

const Image& Renderer::draw(const session::GaugeDescription& description, const session::GaugeFrame& frame,
                            double scale) {
  return impl_->render(description, frame, scale, nullptr);
}
Image Renderer::render(const session::GaugeDescription& description, const session::GaugeFrame& frame, double scale) {
  return impl_->render(description, frame, scale, nullptr);
}
const Image& Renderer::draw(GaugeInstance& gauge, double scale) { return impl_->render(gauge, scale, nullptr); }
Image Renderer::render(GaugeInstance& gauge, double scale) { return impl_->render(gauge, scale, nullptr); }
const std::vector<std::string>& Renderer::notes() const {
  auto& listed = impl_->listed;
  listed.clear();
  if (const InstanceMemory* m = impl_->last_drawn)
    for (uint32_t i : m->noted) listed.push_back(m->notes[i]);
  return listed;
}

bool Renderer::last_picture_new() const { return impl_->last_new; }

void Renderer::redraw_whole_pictures(bool whole) { impl_->full_redraw = whole; }

void Renderer::record_layers(const session::GaugeDescription& description, const session::GaugeFrame& frame,
                             double scale, detail::Layers& layers) {
  layers.clear();
  impl_->render(description, frame, scale, &layers);
}

void Renderer::record_layers(GaugeInstance& gauge, double scale, detail::Layers& layers) {
  layers.clear();
  impl_->render(gauge, scale, &layers);
}

void Renderer::forget(const session::GaugeDescription& description) {
  impl_->gauges.erase(description.serial);
  impl_->last_drawn = nullptr;
}

void Renderer::forget(const Module& module) {
  for (auto it = impl_->adapted.begin(); it != impl_->adapted.end();) {
    if (it->second.module != &module) {
      ++it;
      continue;
    }
    impl_->gauges.erase(it->second.description.serial);
    it = impl_->adapted.erase(it);
  }
  impl_->last_drawn = nullptr;
}

}  // namespace host::render
