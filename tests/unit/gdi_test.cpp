// The GDI layer the modules paint with where there is no Windows GDI: each
// shape's covered pixels, both sides of every edge, clipping at the surface
// and coordinates at the ends of the integer range.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "frame/device_context.h"
#include "platform/gdi.h"

namespace {

constexpr uint32_t kUntouched = 0x123456;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

struct Canvas {
  int width, height;
  std::vector<uint32_t> pixels;
  frame::DeviceContext dc;
  Canvas(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, kUntouched) {
    dc = {.magic = frame::kDeviceContextMagic,
          .width = w,
          .height = h,
          .stride = w * 4,
          .format = frame::kSurfaceFormatXrgb32,
          .pixels = pixels.data(),
          .pen = frame::kDefaultPen,
          .brush = frame::kDefaultBrush,
          .current_x = 0,
          .current_y = 0};
  }
  HDC hdc() { return reinterpret_cast<HDC>(&dc); }
  // Asks for the box of changed pixels, as the host does before a paint.
  void ask() {
    dc.change_box = frame::kChangeBoxAsked;
    dc.changed_left = dc.changed_top = INT32_MAX;
    dc.changed_right = dc.changed_bottom = INT32_MIN;
  }
  // The box the layer kept, "empty" or "left,top..right,bottom" (exclusive).
  std::string box() const {
    if (dc.change_box != frame::kChangeBoxKept) return "not kept";
    if (dc.changed_left >= dc.changed_right || dc.changed_top >= dc.changed_bottom) return "empty";
    return std::to_string(dc.changed_left) + "," + std::to_string(dc.changed_top) + ".." +
           std::to_string(dc.changed_right) + "," + std::to_string(dc.changed_bottom);
  }
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  void select(int pen, int brush) {
    SelectObject(hdc(), GetStockObject(pen));
    SelectObject(hdc(), GetStockObject(brush));
  }
  // '#' white, '.' black, ' ' untouched, '+' anything else.
  std::string picture() const {
    std::string s;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t c = at(x, y);
        s += c == kWhite ? '#' : c == kBlack ? '.' : c == kUntouched ? ' ' : '+';
      }
      s += '\n';
    }
    return s;
  }
};

std::string rows(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\n";
  return s;
}

TEST(Gdi, ShapesCoverTheirBoxesWithRightAndBottomExclusive) {
  struct Case {
    const char* name;
    int pen, brush;
    void (*draw)(HDC);
    std::string expected;
  } cases[] = {
      {"rectangle: outline on its first and last columns and rows, brush inside", WHITE_PEN, BLACK_BRUSH,
       [](HDC dc) { Rectangle(dc, 1, 1, 6, 5); },
       rows({"        ", " #####  ", " #...#  ", " #...#  ", " #####  ", "        "})},
      {"rectangle given right to left and bottom to top", WHITE_PEN, BLACK_BRUSH,
       [](HDC dc) { Rectangle(dc, 6, 5, 1, 1); },
       rows({"        ", " #####  ", " #...#  ", " #...#  ", " #####  ", "        "})},
      {"rectangle without a pen: the brush stops short of the right and bottom edges", NULL_PEN, WHITE_BRUSH,
       [](HDC dc) { Rectangle(dc, 1, 1, 6, 5); },
       rows({"        ", " ####   ", " ####   ", " ####   ", "        ", "        "})},
      {"rectangle with the null brush: outline only", WHITE_PEN, NULL_BRUSH, [](HDC dc) { Rectangle(dc, 0, 0, 3, 3); },
       rows({"###     ", "# #     ", "###     ", "        ", "        ", "        "})},
      {"empty rectangle draws nothing", WHITE_PEN, BLACK_BRUSH, [](HDC dc) { Rectangle(dc, 2, 2, 2, 5); },
       rows({"        ", "        ", "        ", "        ", "        ", "        "})},
      {"rectangle past every edge: only the inside shows", WHITE_PEN, BLACK_BRUSH,
       [](HDC dc) { Rectangle(dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX); },
       rows({"........", "........", "........", "........", "........", "........"})},
      {"rectangle clipped at the right and bottom", WHITE_PEN, BLACK_BRUSH,
       [](HDC dc) { Rectangle(dc, 5, 3, 100, 100); },
       rows({"        ", "        ", "        ", "     ###", "     #..", "     #.."})},
      {"line: up to but not including its end", WHITE_PEN, NULL_BRUSH,
       [](HDC dc) {
         MoveToEx(dc, 1, 1, nullptr);
         LineTo(dc, 6, 1);
       },
       rows({"        ", " #####  ", "        ", "        ", "        ", "        "})},
      {"lines continue from where the last one ended", WHITE_PEN, NULL_BRUSH,
       [](HDC dc) {
         MoveToEx(dc, 0, 0, nullptr);
         LineTo(dc, 3, 0);
         LineTo(dc, 3, 3);
       },
       rows({"####", "   #", "   #", "    ", "    ", "    "})},
      {"shallow line: one pixel per column, half-way steps to the larger row", WHITE_PEN, NULL_BRUSH,
       [](HDC dc) {
         MoveToEx(dc, 0, 0, nullptr);
         LineTo(dc, 8, 2);
       },
       rows({"##      ", "  ####  ", "      ##", "        ", "        ", "        "})},
      {"the same line drawn the other way: the same pixels but for which end is left out", WHITE_PEN, NULL_BRUSH,
       [](HDC dc) {
         MoveToEx(dc, 8, 2, nullptr);
         LineTo(dc, 0, 0);
       },
       rows({" #      ", "  ####  ", "      ##", "        ", "        ", "        "})},
      {"line across the whole integer range", WHITE_PEN, NULL_BRUSH,
       [](HDC dc) {
         MoveToEx(dc, INT_MIN, 2, nullptr);
         LineTo(dc, INT_MAX, 2);
       },
       rows({"        ", "        ", "########", "        ", "        ", "        "})},
      {"line wholly off the surface", WHITE_PEN, NULL_BRUSH,
       [](HDC dc) {
         MoveToEx(dc, -100, -5, nullptr);
         LineTo(dc, 100, -1);
       },
       rows({"        ", "        ", "        ", "        ", "        ", "        "})},
      {"polygon: outline through every point, closed, brush inside", WHITE_PEN, BLACK_BRUSH,
       [](HDC dc) {
         const POINT p[] = {{1, 0}, {6, 0}, {6, 4}, {1, 4}};
         Polygon(dc, p, 4);
       },
       rows({" ######", " #....#", " #....#", " #....#", " ######", "       "})},
      {"polygon filled by the alternate rule", NULL_PEN, WHITE_BRUSH,
       [](HDC dc) {
         // Two overlapping squares traced as one figure: the overlap is outside.
         const POINT p[] = {{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 2}, {6, 2}, {6, 6}, {0, 6}, {0, 0}};
         Polygon(dc, p, 9);
       },
       rows({"####  ", "####  ", "##  ##", "##  ##", "######", "######"})},
  };
  for (const Case& c : cases) {
    Canvas canvas(static_cast<int>(c.expected.find('\n')), 6);
    canvas.select(c.pen, c.brush);
    c.draw(canvas.hdc());
    EXPECT_EQ(canvas.picture(), c.expected) << c.name;
  }
}

TEST(Gdi, EllipseTouchesTheMiddleOfEachSideOfItsBox) {
  // A circle in the box (2, 1)..(12, 11): columns 2..11, rows 1..10.
  for (const bool filled : {false, true}) {
    Canvas canvas(14, 12);
    canvas.select(WHITE_PEN, filled ? WHITE_BRUSH : NULL_BRUSH);
    Ellipse(canvas.hdc(), 2, 1, 12, 11);
    struct Probe {
      const char* name;
      int x, y;
      uint32_t expected;
    } probes[] = {
        {"left side", 2, 6, kWhite},
        {"left of it", 1, 6, kUntouched},
        {"right side", 11, 5, kWhite},
        {"right of it (exclusive)", 12, 5, kUntouched},
        {"top", 7, 1, kWhite},
        {"above it", 7, 0, kUntouched},
        {"bottom", 6, 10, kWhite},
        {"below it (exclusive)", 6, 11, kUntouched},
        {"box corner", 2, 1, kUntouched},
        {"last box corner", 11, 10, kUntouched},
        {"centre", 7, 6, filled ? kWhite : kUntouched},
    };
    for (const Probe& p : probes)
      EXPECT_EQ(canvas.at(p.x, p.y), p.expected) << (filled ? "filled: " : "hollow: ") << p.name;
    // Left-right and top-bottom mirror images of themselves.
    for (int y = 0; y < 12; ++y)
      for (int x = 2; x < 12; ++x) {
        EXPECT_EQ(canvas.at(x, y), canvas.at(13 - x, y)) << x << "," << y;
        if (y >= 1 && y <= 10) {
          EXPECT_EQ(canvas.at(x, y), canvas.at(x, 11 - y)) << x << "," << y;
        }
      }
  }
}

TEST(Gdi, HugeShapesAreClippedWithoutWalkingTheirWholeSize) {
  Canvas canvas(16, 16);
  canvas.select(WHITE_PEN, WHITE_BRUSH);
  Ellipse(canvas.hdc(), INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  const POINT far[] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN + 1}, {INT_MAX, INT_MAX}, {INT_MIN + 1, INT_MAX}};
  Polygon(canvas.hdc(), far, 4);
  MoveToEx(canvas.hdc(), INT_MIN, INT_MIN, nullptr);
  LineTo(canvas.hdc(), INT_MAX, INT_MAX);
  // The surface lies inside all three: every pixel white.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(canvas.at(x, y), kWhite) << x << "," << y;
}

TEST(Gdi, SelectionAndContextRules) {
  Canvas canvas(4, 4);
  HDC dc = canvas.hdc();
  // Stock numbers beyond the table, and negative ones, name nothing.
  EXPECT_EQ(GetStockObject(9), nullptr);
  EXPECT_EQ(GetStockObject(-1), nullptr);
  EXPECT_NE(GetStockObject(WHITE_PEN), nullptr);
  // Selecting gives back what was selected before: a new context's black pen.
  EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_PEN)), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_BRUSH)), GetStockObject(WHITE_BRUSH));
  // A pen replaces the pen only, a brush the brush.
  const uint32_t pen = canvas.dc.pen, brush = canvas.dc.brush;
  EXPECT_EQ(pen, 6u);
  EXPECT_EQ(brush, 5u);
  int not_an_object = 0;
  EXPECT_EQ(SelectObject(dc, &not_an_object), nullptr);
  EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
  // MoveToEx reports the previous position.
  POINT previous{-1, -1};
  MoveToEx(dc, 3, 2, nullptr);
  EXPECT_EQ(MoveToEx(dc, 1, 1, &previous), 1);
  EXPECT_EQ(previous.x, 3);
  EXPECT_EQ(previous.y, 2);
  // A polygon needs two points.
  const POINT one[] = {{1, 1}};
  EXPECT_EQ(Polygon(dc, one, 1), 0);
  EXPECT_EQ(Polygon(dc, nullptr, 3), 0);

  // A null context, or one without the magic, is left alone.
  EXPECT_EQ(Rectangle(nullptr, 0, 0, 4, 4), 0);
  EXPECT_EQ(SelectObject(nullptr, GetStockObject(WHITE_PEN)), nullptr);
  canvas.dc.magic = 0;
  EXPECT_EQ(Rectangle(dc, 0, 0, 4, 4), 0);
  EXPECT_EQ(Ellipse(dc, 0, 0, 4, 4), 0);
  EXPECT_EQ(LineTo(dc, 3, 3), 0);
  EXPECT_EQ(canvas.picture(), rows({"    ", "    ", "    ", "    "}));
  // Nor is one whose pixels cannot be painted.
  canvas.dc.magic = frame::kDeviceContextMagic;
  canvas.dc.stride = 4;
  EXPECT_EQ(Rectangle(dc, 0, 0, 4, 4), 0);
  EXPECT_EQ(canvas.picture(), rows({"    ", "    ", "    ", "    "}));
}

// A context's sizes are checked in 64 bits before anything is painted: a row
// must hold its width in whole 4-byte pixels and start on a 4-byte boundary,
// the surface must lie within the layer's bounds. A bad context draws nothing
// (its pixels are left as they are) and every drawing call returns 0.
TEST(Gdi, ContextsWithImpossibleSizesDrawNothing) {
  struct Case {
    const char* name;
    int32_t width, height, stride;
    int pixel_offset;  // bytes from the buffer's start (1: misaligned)
    BOOL drawn;
  } cases[] = {
      {"a sound context", 4, 4, 16, 0, 1},
      {"stride with room to spare", 3, 4, 16, 0, 1},
      {"stride one pixel short", 4, 4, 12, 0, 0},
      {"stride not a multiple of 4", 3, 4, 14, 0, 0},
      {"pixels not 4-byte aligned", 4, 3, 16, 1, 0},
      {"width times 4 beyond int (issue 11)", 0x40000001, 1, 4, 0, 0},
      {"width at int's end", INT32_MAX, 1, INT32_MAX, 0, 0},
      {"negative stride", 4, 4, -16, 0, 0},
      {"zero width", 0, 4, 16, 0, 0},
      {"negative height", 4, -4, 16, 0, 0},
      {"height beyond the largest side", 1, 32769, 4, 0, 0},
      {"rows beyond 2^31 bytes in all", 32768, 32768, 131072, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> buffer(4 * 4 + 1, kUntouched);
    frame::DeviceContext dc{.magic = frame::kDeviceContextMagic,
                            .width = c.width,
                            .height = c.height,
                            .stride = c.stride,
                            .format = frame::kSurfaceFormatXrgb32,
                            .pixels = reinterpret_cast<unsigned char*>(buffer.data()) + c.pixel_offset,
                            .pen = WHITE_PEN,
                            .brush = WHITE_BRUSH};
    HDC hdc = reinterpret_cast<HDC>(&dc);
    const POINT triangle[] = {{0, 0}, {3, 0}, {0, 3}};
    EXPECT_EQ(Rectangle(hdc, 0, 0, 4, 4), c.drawn) << c.name;
    EXPECT_EQ(Ellipse(hdc, 0, 0, 4, 4), c.drawn) << c.name;
    EXPECT_EQ(Polygon(hdc, triangle, 3), c.drawn) << c.name;
    MoveToEx(hdc, 0, 0, nullptr);
    LineTo(hdc, 3, 3);
    if (!c.drawn)
      EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kUntouched), 17) << c.name;
    else
      EXPECT_EQ(buffer[0], kWhite) << c.name;
  }
}

TEST(Gdi, CallLogKeepsWholeLinesWhileThereIsRoom) {
  Canvas canvas(4, 4);
  char log[40] = {};
  canvas.dc.call_log = log;
  canvas.dc.call_log_size = sizeof log;
  HDC dc = canvas.hdc();
  SelectObject(dc, GetStockObject(NULL_BRUSH));  // 24 bytes with its newline
  MoveToEx(dc, -1, 2, nullptr);                  // 14 more: 38
  LineTo(dc, 3, 2);                              // would not fit: the log is full
  Ellipse(dc, 0, 0, 4, 4);
  const uint32_t used = canvas.dc.call_log_used;
  EXPECT_EQ(used, sizeof log);
  EXPECT_EQ(std::string(log, 38), "SelectObject NULL_BRUSH\nMoveToEx -1 2\n");
  // Calls on a context without a log record nothing and still paint.
  canvas.dc.call_log = nullptr;
  EXPECT_EQ(LineTo(dc, 0, 2), 1);
  EXPECT_EQ(canvas.at(2, 2), kBlack);
}

// The box around every pixel whose value differs between two pictures, in
// the form Canvas::box gives.
std::string box_of_differences(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, int width) {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) {
      const int x = static_cast<int>(i % static_cast<size_t>(width)),
                y = static_cast<int>(i / static_cast<size_t>(width));
      left = std::min(left, x), right = std::max(right, x + 1);
      top = std::min(top, y), bottom = std::max(bottom, y + 1);
    }
  if (left > right) return "empty";
  return std::to_string(left) + "," + std::to_string(top) + ".." + std::to_string(right) + "," + std::to_string(bottom);
}

// Whether the box the layer kept holds every pixel that differs.
bool box_holds_differences(const frame::DeviceContext& dc, const std::vector<uint32_t>& before,
                           const std::vector<uint32_t>& after, int width) {
  const bool kept = dc.change_box == frame::kChangeBoxKept;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const int x = static_cast<int>(i % static_cast<size_t>(width)),
              y = static_cast<int>(i / static_cast<size_t>(width));
    if (kept && !(x >= dc.changed_left && x < dc.changed_right && y >= dc.changed_top && y < dc.changed_bottom))
      return false;
    if (!kept) return false;  // something changed and the layer kept no box
  }
  return true;
}

// Each step of a line takes the pixel nearest to the true line along its
// longer axis, ties to the larger coordinate: worked out here on its own
// for every step, against the layer's stepping.
TEST(Gdi, LinesTakeTheNearestPixelOfEveryStep) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
  } cases[] = {
      {"long shallow line through the surface and out", -500, 3, 700, 14},
      {"steep line down through it", 4, -300, 9, 400},
      {"the steep line reversed", 9, 400, 4, -300},
      {"shallow, leftwards and up", 30, 15, -10, 2},
      {"a tie every other step", 0, 0, 22, 11},
      {"the ties reversed", 22, 11, 0, 0},
      {"steep with ties, leftwards", 6, 0, 0, 12},
      {"exact diagonal", 0, 0, 17, 17},
      {"diagonal reversed from outside", 20, 16, -1, -5},
      {"start a hundred thousand pixels to the left", -100000, 5, 10, 8},
      {"end a million pixels below", 11, 2, 13, 1000000},
      {"vertical, past both edges", 5, -1000, 5, 1000},
      {"horizontal on the last row", -3, 16, 30, 16},
      {"one step", 3, 3, 4, 4},
      {"along the bottom edge, just outside", -5, 17, 40, 17},
  };
  constexpr int kWidth = 23, kHeight = 17;
  for (const Case& c : cases) {
    Canvas canvas(kWidth, kHeight);
    canvas.ask();
    canvas.select(WHITE_PEN, NULL_BRUSH);
    MoveToEx(canvas.hdc(), c.x0, c.y0, nullptr);
    LineTo(canvas.hdc(), c.x1, c.y1);

    std::vector<uint32_t> expected(canvas.pixels.size(), kUntouched);
    const int64_t dx = int64_t{c.x1} - c.x0, dy = int64_t{c.y1} - c.y0;
    const bool along_x = std::llabs(dx) >= std::llabs(dy);
    const int64_t run = along_x ? std::llabs(dx) : std::llabs(dy), rise = along_x ? std::llabs(dy) : std::llabs(dx);
    const int64_t major_sign = (along_x ? dx : dy) < 0 ? -1 : 1, minor_sign = (along_x ? dy : dx) < 0 ? -1 : 1;
    for (int64_t i = 0; i < run; ++i) {
      // Nearest: i * rise / run rounded, a half going to the larger coordinate.
      const int64_t twice = 2 * i * rise,
                    offset = minor_sign > 0 ? (twice + run) / (2 * run) : (twice + run - 1) / (2 * run);
      const int64_t major = (along_x ? c.x0 : c.y0) + major_sign * i,
                    minor = (along_x ? c.y0 : c.x0) + minor_sign * offset;
      const int64_t x = along_x ? major : minor, y = along_x ? minor : major;
      if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) expected[static_cast<size_t>(y * kWidth + x)] = kWhite;
    }
    EXPECT_EQ(canvas.pixels, expected) << c.name;
    EXPECT_EQ(canvas.box(), box_of_differences(std::vector<uint32_t>(expected.size(), kUntouched), expected, kWidth))
        << c.name;
  }
}

// Asked for it, the layer keeps the box of the pixels whose value it
// changed: pixels painted again in the colour they had are not in it, pixels
// changed and changed back within the paint are.
TEST(Gdi, ChangeBoxHoldsThePixelsThatChanged) {
  const auto circle_on_black = [](HDC dc) {
    SelectObject(dc, GetStockObject(WHITE_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Rectangle(dc, 0, 0, 40, 20);
    Ellipse(dc, 5, 5, 15, 15);
  };
  struct Case {
    const char* name;
    void (*before)(HDC);   // painted first, not asked
    void (*paint)(HDC);    // then asked
    const char* expected;  // null: exactly the pixels that differ afterwards
  } cases[] = {
      {"a rectangle on an untouched surface", [](HDC) {},
       [](HDC dc) {
         SelectObject(dc, GetStockObject(WHITE_PEN));
         Rectangle(dc, 3, 2, 9, 7);
       }},
      {"black over black, but for one white pixel",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         Rectangle(dc, 0, 0, 41, 21);
         SelectObject(dc, GetStockObject(WHITE_PEN));
         MoveToEx(dc, 37, 18, nullptr);
         LineTo(dc, 38, 18);
       },
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         Rectangle(dc, 0, 0, 41, 21);
       },
       "37,18..38,19"},
      {"the same picture painted again", circle_on_black, circle_on_black,
       "5,5..15,15"},  // the circle painted over and painted again
      {"a circle moved, the background painted again", circle_on_black,
       [](HDC dc) {
         SelectObject(dc, GetStockObject(WHITE_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         Rectangle(dc, 0, 0, 40, 20);
         Ellipse(dc, 25, 6, 35, 16);
       }},
      {"a polygon and a clipped ellipse", [](HDC) {},
       [](HDC dc) {
         SelectObject(dc, GetStockObject(GRAY_BRUSH));
         const POINT triangle[] = {{30, -4}, {45, 10}, {20, 12}};
         Polygon(dc, triangle, 3);
         Ellipse(dc, -6, 14, 4, 24);
       }},
  };
  for (const Case& c : cases) {
    Canvas canvas(40, 20);
    c.before(canvas.hdc());
    const std::vector<uint32_t> before = canvas.pixels;
    canvas.ask();
    c.paint(canvas.hdc());
    EXPECT_EQ(canvas.box(), c.expected ? c.expected : box_of_differences(before, canvas.pixels, 40)) << c.name;
  }
  // Not asked: nothing kept.
  Canvas canvas(4, 4);
  Rectangle(canvas.hdc(), 0, 0, 4, 4);
  EXPECT_EQ(canvas.box(), "not kept");
}

// The scans for the first and last pixel of a run that differ from the fill
// colour: every form the processor has, on rows of every length about the
// forms' block sizes, with the differing pixels anywhere.
TEST(Gdi, ScanFormsFindTheSameChangedPixels) {
  const int lengths[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 228, 230};
  for (const auto form : {gdi_testing::ScanForm::plain, gdi_testing::ScanForm::sse2, gdi_testing::ScanForm::avx2}) {
    if (!gdi_testing::use_scan(form)) continue;
    for (const int n : lengths)
      for (int first = -1; first < n; first += first < 0 ? 1 : std::max(1, n / 7))
        for (const int last : {first, first + 1, n - 1, (first + n) / 2}) {
          if (first >= 0 && (last < first || last >= n)) continue;
          Canvas canvas(n, 1);
          std::fill(canvas.pixels.begin(), canvas.pixels.end(), kBlack);
          if (first >= 0) canvas.pixels[static_cast<size_t>(first)] = canvas.pixels[static_cast<size_t>(last)] = kWhite;
          canvas.ask();
          canvas.select(NULL_PEN, BLACK_BRUSH);
          Rectangle(canvas.hdc(), 0, 0, n + 1, 2);
          const std::string expected =
              first < 0 ? "empty" : std::to_string(first) + ",0.." + std::to_string(last + 1) + ",1";
          ASSERT_EQ(canvas.box(), expected)
              << "form " << static_cast<int>(form) << " length " << n << " first " << first << " last " << last;
          ASSERT_EQ(std::count(canvas.pixels.begin(), canvas.pixels.end(), kBlack), n);
        }
  }
  // Back to the fastest there is.
  if (!gdi_testing::use_scan(gdi_testing::ScanForm::avx2)) gdi_testing::use_scan(gdi_testing::ScanForm::sse2);
}

// A surface painted picture after picture, asked for the box each time (as
// the host does): the layer paints a background it painted before again only
// where something was drawn over it. Each picture must come out exactly as
// on a surface painted once, and the box must hold everything that changed.
TEST(Gdi, BackgroundPaintedAgainComesOutAsPaintedOnce) {
  using Paint = void (*)(HDC);
  const Paint map_a = [](HDC dc) {
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(WHITE_PEN));
    Rectangle(dc, 0, 0, 40, 30);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Ellipse(dc, 5, 5, 15, 15);
    MoveToEx(dc, 10, 10, nullptr);
    LineTo(dc, 30, 20);
  };
  const Paint map_b = [](HDC dc) {  // the drawing elsewhere
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(WHITE_PEN));
    Rectangle(dc, 0, 0, 40, 30);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, 28, 18, 38, 28);
  };
  const Paint grey = [](HDC dc) {  // another background colour
    SelectObject(dc, GetStockObject(GRAY_BRUSH));
    SelectObject(dc, GetStockObject(WHITE_PEN));
    Rectangle(dc, 0, 0, 40, 30);
  };
  const Paint no_pen = [](HDC dc) {  // the same fill, no outline
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, -1, -1, 41, 31);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    MoveToEx(dc, 39, 0, nullptr);
    LineTo(dc, 39, 30);
  };
  const Paint bigger = [](HDC dc) {  // outline off the surface
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(WHITE_PEN));
    Rectangle(dc, -1, 0, 41, 30);
  };
  const Paint part = [](HDC dc) {  // a rectangle over part of it only
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(WHITE_PEN));
    Rectangle(dc, 2, 2, 20, 20);
  };
  const Paint nothing = [](HDC) {};
  struct Case {
    const char* name;
    std::vector<Paint> pictures;
    bool poke_between = false;  // a pixel written by another hand before the last picture
  } cases[] = {
      {"the same picture three times", {map_a, map_a, map_a}},
      {"the drawing moves and comes back", {map_a, map_b, map_a, map_b}},
      {"the background's colour changes and changes back", {map_a, grey, map_a}},
      {"the same fill without an outline, then with", {map_a, no_pen, map_a, no_pen}},
      {"a larger rectangle in the same colours", {map_a, bigger, map_a}},
      {"part of it painted over between backgrounds", {map_a, part, map_a}},
      {"part of it painted over in a picture of its own, then nothing", {map_a, part, nothing, map_b}},
      {"a pixel written by another hand, the layer told", {map_a, map_a}, true},
  };
  for (const Case& c : cases) {
    Canvas canvas(40, 30);
    for (size_t k = 0; k < c.pictures.size(); ++k) {
      if (c.poke_between && k + 1 == c.pictures.size()) {
        canvas.pixels[35 * 1 + 40 * 25] = 0x00FF00;  // far from the drawing
        canvas.dc.background = 0;                    // as the host says so
      }
      const std::vector<uint32_t> before = canvas.pixels;
      canvas.ask();
      c.pictures[k](canvas.hdc());
      EXPECT_TRUE(box_holds_differences(canvas.dc, before, canvas.pixels, 40)) << c.name << ", picture " << k + 1;
      // The same picture on a surface that has been painted nothing else.
      Canvas once(40, 30);
      once.pixels = before;
      c.pictures[k](once.hdc());
      EXPECT_EQ(canvas.picture(), once.picture()) << c.name << ", picture " << k + 1;
      EXPECT_EQ(canvas.pixels, once.pixels) << c.name << ", picture " << k + 1;
    }
  }
}

}  // namespace

#endif
