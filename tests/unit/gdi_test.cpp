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
      {"rectangle with the null brush: outline only", WHITE_PEN, NULL_BRUSH,
       [](HDC dc) { Rectangle(dc, 0, 0, 3, 3); },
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
        {"left side", 2, 6, kWhite},          {"left of it", 1, 6, kUntouched},
        {"right side", 11, 5, kWhite},        {"right of it (exclusive)", 12, 5, kUntouched},
        {"top", 7, 1, kWhite},                {"above it", 7, 0, kUntouched},
        {"bottom", 6, 10, kWhite},            {"below it (exclusive)", 6, 11, kUntouched},
        {"box corner", 2, 1, kUntouched},     {"last box corner", 11, 10, kUntouched},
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

}  // namespace

#endif
