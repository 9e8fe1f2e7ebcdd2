// The renderer: a gauge instance's element tree, in order, into a picture.
//
// Each bitmap is prepared once per module (premultiplied pixels, pure black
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
};

PixmanImage new_image(pixman_format_code_t format, int width, int height) {
  return PixmanImage(pixman_image_create_bits(format, width, height, nullptr, 0));
}

uint32_t* argb_row(pixman_image_t* image, int y) {
  return pixman_image_get_data(image) + static_cast<ptrdiff_t>(y) * (pixman_image_get_stride(image) / 4);
}

Picture prepare_picture(const Bitmap& bitmap, bool black_transparent) {
  Picture p;
  p.width = bitmap.width;
  p.height = bitmap.height;
  p.image = new_image(PIXMAN_a8r8g8b8, p.width, p.height);
  for (int y = 0; y < p.height; ++y) {
    uint32_t* row = argb_row(p.image.get(), y);
    for (int x = 0; x < p.width; ++x) {
      const uint32_t rgb = bitmap.rgb(x, y) & 0xFFFFFF;
      row[x] = black_transparent && rgb == 0 ? 0 : 0xFF000000u | rgb;
    }
  }
  return p;
}

constexpr uint32_t kOpening = 0x010101;

Window prepare_window(const Bitmap& bitmap) {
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
      const uint32_t rgb = bitmap.rgb(x, y) & 0xFFFFFF;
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

// Everything prepared from one module's bitmaps.
struct ModuleCache {
  const ResourceSet* bitmaps = nullptr;
  std::string path;
  std::map<std::pair<uint32_t, bool>, Picture> pictures;  // (id, black transparent)
  std::map<uint32_t, Window> windows;
  std::map<std::tuple<uint32_t, bool, double>, PixmanImage> scaled_pictures;
  std::map<std::pair<uint32_t, double>, ScaledWindow> scaled_windows;

  const Picture* picture(uint32_t id, bool black_transparent) {
    const auto key = std::make_pair(id, black_transparent);
    if (auto it = pictures.find(key); it != pictures.end()) return &it->second;
    const Bitmap* b = bitmaps->find(id);
    if (!b) return nullptr;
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
    const Bitmap* b = bitmaps->find(id);
    if (!b) return nullptr;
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
      if (w->overlay)
        slot.overlay = rescale(w->overlay.get(), PIXMAN_a8r8g8b8, w->width, w->height, slot.width, slot.height);
    }
    return &slot;
  }
};

}  // namespace

// ---------------------------------------------------------- renderer ----

struct Renderer::Impl {
  std::map<const Module*, ModuleCache> modules;
  detail::TextPainter text;
  std::vector<std::string> notes;
  std::set<std::string> noted;

  // The destination of the picture being drawn.
  pixman_image_t* dest = nullptr;
  double scale = 1;
  ModuleCache* cache = nullptr;
  std::string module_name;

  void note(const std::string& line) {
    if (noted.insert(line).second) notes.push_back(line);
  }
  void note_missing(uint32_t id) {
    note("bitmap " + std::to_string(id) + " is not in module " + module_name + "; nothing drawn for it");
  }

  ModuleCache& cache_for(const Module& m) {
    ModuleCache& c = modules[&m];
    if (c.bitmaps != &m.bitmaps() || c.path != m.path()) {
      c = ModuleCache{};
      c.bitmaps = &m.bitmaps();
      c.path = m.path();
    }
    return c;
  }

  void composite(pixman_image_t* source, pixman_image_t* mask, int x, int y, int width, int height, int source_x,
                 int source_y) {
    pixman_image_composite32(PIXMAN_OP_OVER, source, mask, dest, source_x, source_y, 0, 0, x, y, width, height);
  }

  // A bitmap upright at gauge point (gx, gy).
  void draw_upright(uint32_t id, bool transparent, double gx, double gy) {
    int w = 0, h = 0;
    pixman_image_t* image = cache->picture_at(id, transparent, scale, w, h);
    if (!image) return note_missing(id);
    composite(image, nullptr, to_pixel(gx * scale), to_pixel(gy * scale), w, h, 0, 0);
  }

  // A prepared picture through forward (its pixels to destination pixels),
  // optionally through a mask lying at (mask_x, mask_y) of the destination.
  void draw_transformed(const Picture& p, const Affine& forward, pixman_image_t* mask, int mask_x, int mask_y,
                        int mask_width, int mask_height) {
    if (!(std::abs(forward.determinant()) > 1e-9)) return;  // squashed to nothing
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto [cx, cy] :
         {std::pair{0.0, 0.0}, {1.0 * p.width, 0.0}, {0.0, 1.0 * p.height}, {1.0 * p.width, 1.0 * p.height}}) {
      double ox, oy;
      forward.apply(cx, cy, ox, oy);
      x0 = std::min(x0, ox), y0 = std::min(y0, oy), x1 = std::max(x1, ox), y1 = std::max(y1, oy);
    }
    int left = static_cast<int>(std::floor(std::clamp(x0, -kFar, kFar))) - 1;
    int top = static_cast<int>(std::floor(std::clamp(y0, -kFar, kFar))) - 1;
    int right = static_cast<int>(std::ceil(std::clamp(x1, -kFar, kFar))) + 1;
    int bottom = static_cast<int>(std::ceil(std::clamp(y1, -kFar, kFar))) + 1;
    if (mask) {
      left = std::max(left, mask_x), top = std::max(top, mask_y);
      right = std::min(right, mask_x + mask_width), bottom = std::min(bottom, mask_y + mask_height);
    }
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, pixman_image_get_width(dest)), bottom = std::min(bottom, pixman_image_get_height(dest));
    if (left >= right || top >= bottom) return;

    pixman_image_t* source = p.image.get();
    const pixman_transform_t t = to_pixman(forward.inverse());
    pixman_image_set_transform(source, &t);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // The source is sampled at destination coordinates (source_x = x):
    // the transform alone places it.
    pixman_image_composite32(PIXMAN_OP_OVER, source, mask, dest, left, top, left - mask_x, top - mask_y, left, top,
                             right - left, bottom - top);
    pixman_image_set_transform(source, nullptr);
    pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  }

  void draw_window_overlay(const ScaledWindow& w, int x, int y) {
    if (w.overlay) composite(w.overlay.get(), nullptr, x, y, w.width, w.height, 0, 0);
  }

  void draw_needle(ElementHeader* e, bool transparent, const Display& d) {
    const Picture* p = cache->picture(e->bitmap, transparent);
    if (!p) return note_missing(e->bitmap);
    // The pivot's pixel (its centre) in the needle bitmap lands on the
    // element's position, turned clockwise by the angle.
    const Affine forward = Affine::translate(-(e->offset.x + 0.5), -(e->offset.y + 0.5))
                               .then(Affine::turn_clockwise(d.angle))
                               .then(Affine::translate(e->position.x + 0.5, e->position.y + 0.5))
                               .then(Affine::scale(scale, scale));
    draw_transformed(*p, forward, nullptr, 0, 0, 0, 0);
  }

  void draw_moving_image(ElementHeader* e, bool transparent, const Display& d) {
    const Picture* strip = cache->picture(e->bitmap, transparent);
    const Window* window = cache->window(e->bitmap + 1);
    if (!strip) return note_missing(e->bitmap);
    if (!window) return note_missing(e->bitmap + 1);
    // The strip's offset from the window's corner, in gauge pixels, where the
    // host put it.
    const double off_x = -d.strip_x;
    const double off_y = -d.strip_y;
    int sw = 0, sh = 0;
    pixman_image_t* image = cache->picture_at(e->bitmap, transparent, scale, sw, sh);
    const ScaledWindow* w = cache->window_at(e->bitmap + 1, scale);
    const int wx = to_pixel(e->position.x * scale), wy = to_pixel(e->position.y * scale);
    const int sx = wx + to_pixel(off_x * scale), sy = wy + to_pixel(off_y * scale);
    composite(image, window->fully_open ? nullptr : w->opening.get(), wx, wy, w->width, w->height, wx - sx, wy - sy);
    draw_window_overlay(*w, wx, wy);
  }

  void draw_sprite(ElementHeader* e, bool transparent, const Display& d) {
    auto& sp = element_as<Sprite>(e);
    const double scale_x = sp.scale_x, scale_y = sp.scale_y, scale_turn = sp.scale_turn;
    const double texture_x = sp.texture_scale_x, texture_y = sp.texture_scale_y;
    const Picture* texture = cache->picture(e->bitmap, transparent);
    const Window* window = cache->window(e->bitmap + 1);
    if (!texture) return note_missing(e->bitmap);
    if (!window) return note_missing(e->bitmap + 1);
    const ScaledWindow* w = cache->window_at(e->bitmap + 1, scale);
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
                               .then(Affine::translate(e->offset.x, e->offset.y))
                               .then(Affine::scale(scale, scale));
    const int wx = to_pixel(e->position.x * scale), wy = to_pixel(e->position.y * scale);
    if (window->fully_open) {
      // No mask needed, but the texture still shows only inside the window.
      pixman_region32_t clip;
      pixman_region32_init_rect(&clip, wx, wy, static_cast<unsigned>(w->width), static_cast<unsigned>(w->height));
      pixman_image_set_clip_region32(dest, &clip);
      draw_transformed(*texture, forward, nullptr, 0, 0, 0, 0);
      pixman_image_set_clip_region32(dest, nullptr);
      pixman_region32_fini(&clip);
    } else {
      draw_transformed(*texture, forward, w->opening.get(), wx, wy, w->width, w->height);
    }
    draw_window_overlay(*w, wx, wy);
  }

  void draw_string(ElementHeader* e, bool transparent, const Display& d) {
    auto& s = element_as<String>(e);
    const int box_width = s.box_width, box_height = s.box_height;
    const uint32_t text_colour = s.text_colour, background = s.background_colour;
    const int x = to_pixel(e->position.x * scale), y = to_pixel(e->position.y * scale);
    const int w = to_pixel(std::clamp(box_width, 0, kMaxSide) * scale);
    const int h = to_pixel(std::clamp(box_height, 0, kMaxSide) * scale);
    if (w <= 0 || h <= 0) return;
    // Windows colours are 0x00BBGGRR.
    auto rgb = [](uint32_t bgr) { return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF); };
    if (!(transparent && (background & 0xFFFFFF) == 0)) {
      const uint32_t c = rgb(background);
      const pixman_color_t colour{static_cast<uint16_t>(((c >> 16) & 0xFF) * 257),
                                  static_cast<uint16_t>(((c >> 8) & 0xFF) * 257),
                                  static_cast<uint16_t>((c & 0xFF) * 257), 0xFFFF};
      const pixman_box32_t box{x, y, x + w, y + h};
      pixman_image_fill_boxes(PIXMAN_OP_SRC, dest, &colour, 1, &box);
    }
    char face[sizeof s.font_face + 1] = {};
    std::memcpy(face, s.font_face, sizeof s.font_face);
    const detail::TextStyle style{face, s.font_weight, rgb(text_colour), s.text_format};
    std::string why;
    if (!text.draw(dest, d.text, x, y, w, h, style, why)) note(why + "; text not drawn");
  }

  // Has the gauge paint its drawing surfaces at this scale; a new surface
  // starts as the element's bitmap.
  void pre_draw(GaugeInstance& g) {
    PreDrawOptions options;
    options.scale = scale;
    options.start = [this](DrawingSurface& surface, const ElementState& s) {
      int w = 0, h = 0;
      pixman_image_t* picture = cache->picture_at(s.element->bitmap, false, scale, w, h);
      uint32_t* pixels = surface.data();
      if (!picture || !pixels) return;
      PixmanImage target(
          pixman_image_create_bits(PIXMAN_x8r8g8b8, surface.width(), surface.height(), pixels, surface.width() * 4));
      pixman_image_composite32(PIXMAN_OP_SRC, picture, nullptr, target.get(), 0, 0, 0, 0, 0, 0, w, h);
    };
    for (const PreDrawResult& r : g.pre_draw(options))
      if (r.bitmap_missing) note_missing(r.element->element->bitmap);
  }

  void draw_surface(const ElementState& s) {
    if (!s.surface || s.surface->finished.empty()) return;
    SurfaceState& slot = *s.surface;
    PixmanImage picture(pixman_image_create_bits(PIXMAN_x8r8g8b8, slot.width, slot.height, slot.finished.data(),
                                                 slot.width * 4));
    composite(picture.get(), nullptr, to_pixel(s.element->position.x * scale), to_pixel(s.element->position.y * scale),
              slot.width, slot.height, 0, 0);
  }

  void draw_element(const ElementState& s) {
    ElementHeader* e = s.element;
    const Display& d = s.shown;
    const bool transparent = e->draw_flags & kDrawTransparent;
    if (d.hidden) return;
    switch (e->kind) {
      case kStaticImage:
        if (e->draw_flags & kDrawSurface) return draw_surface(s);
        return draw_upright(e->bitmap, transparent, e->position.x, e->position.y);
      case kNeedle: return draw_needle(e, transparent, d);
      case kIcon: {
        const uint32_t states = element_as<Icon>(e).states;
        if (d.state < 0 || static_cast<uint32_t>(d.state) >= states) return;  // state -1 shows nothing
        return draw_upright(e->bitmap + static_cast<uint32_t>(d.state), transparent, e->position.x, e->position.y);
      }
      case kSlider: {
        auto& sl = element_as<Slider>(e);
        const double scale_x = sl.scale_x, scale_y = sl.scale_y;
        return draw_upright(e->bitmap, transparent, e->position.x + offset_or_zero(d.x * scale_x),
                            e->position.y + offset_or_zero(d.y * scale_y));
      }
      case kMovingImage: return draw_moving_image(e, transparent, d);
      case kSprite: return draw_sprite(e, transparent, d);
      case kString: return draw_string(e, transparent, d);
      default: note("element kind " + std::to_string(e->kind) + " is unknown; nothing drawn for it"); return;
    }
  }

  Image render(GaugeInstance& g, double s) {
    notes.clear();
    noted.clear();
    if (!(s > 0) || !(s <= kMaxScale)) {
      std::ostringstream given;
      given << s;
      throw Error("cannot render at scale " + given.str() + ": give a scale above 0 and at most 16");
    }
    const uint32_t root_bitmap = g.header()->elements[0]->bitmap;
    if (g.width() <= 0 || g.height() <= 0)
      throw Error("cannot render " + g.name() + ": its background bitmap " + std::to_string(root_bitmap) +
                  " is not in module " + g.module().name());
    const int width = scaled_side(g.width(), s), height = scaled_side(g.height(), s);
    if (width > kMaxSide || height > kMaxSide)
      throw Error("cannot render " + g.name() + ": the picture would be too large");

    Image out(width, height);
    PixmanImage target(pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, out.pixels.data(), width * 4));
    dest = target.get();
    scale = s;
    cache = &cache_for(g.module());
    module_name = g.module().name();
    pre_draw(g);
    for (const ElementState& state : g.elements()) draw_element(state);
    dest = nullptr;
    cache = nullptr;
    return out;
  }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

Image Renderer::render(GaugeInstance& gauge, double scale) { return impl_->render(gauge, scale); }
const std::vector<std::string>& Renderer::notes() const { return impl_->notes; }

void Renderer::forget(const Module& module) {
  impl_->modules.erase(&module);
}

}  // namespace host::render
