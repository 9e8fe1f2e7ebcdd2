// The few GDI calls the flight map paints with. On Windows these are the
// system's own (gdi32). Elsewhere the module carries this layer, which paints
// into the pixels of the frame::DeviceContext the host hands the drawing
// surface, with the Windows semantics of these calls:
//
// - one-pixel stock pens draw outlines, stock brushes fill interiors;
// - Rectangle and Ellipse take a bounding box whose right and bottom edges are
//   exclusive: Rectangle(dc, 0, 0, 4, 3) covers columns 0..3 and rows 0..2,
//   its outline on those columns and rows; an ellipse touches its box's
//   first and last columns and rows at their middles;
// - Polygon closes the figure and fills it with the alternate (even-odd) rule;
// - LineTo draws from the current position up to but not including the end
//   point, which becomes the current position;
// - everything is clipped at the surface's edges; any coordinates are safe.
//
// A call with a null or foreign context does nothing and returns 0.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // keep std::min, std::max and numeric_limits<>::max() usable
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else

#include <cstdint>

struct HDC__;
using HDC = HDC__*;
using HGDIOBJ = void*;
using BOOL = int;

struct POINT {
  int32_t x;
  int32_t y;
};

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;

// The stock object numbered index, or null for a number that names none of
// the above.
HGDIOBJ GetStockObject(int index);
// Selects a stock pen or brush; returns the one it replaces (null on failure).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);

// For tests: which scan for runs of equal pixels the layer uses (it picks
// the fastest the processor has); whether that form is there.
namespace gdi_testing {
enum class ScanForm { plain, sse2, avx2 };
bool use_scan(ScanForm form);
}  // namespace gdi_testing

#endif
