// The modules' own GDI layer and wsprintfA with any input: device contexts
// of any size, stride, format, pen, brush, position and call log, painted
// with every call at any coordinates; and wsprintfA with any format.
//
// A context's pixels are a buffer the size the context claims wherever the
// layer may accept it (up to 64 MiB; a larger claim is cut to that many
// rows); one the layer must refuse gets a buffer of 16 bytes, so that
// painting through it is caught.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/device_context.h"
#include "platform/gdi.h"
#include "platform/wsprintf.h"

namespace {

constexpr int64_t kMostBytes = int64_t{64} << 20;

void paint(FuzzedDataProvider& p) {
  frame::DeviceContext dc{};
  dc.magic = p.ConsumeIntegralInRange(0, 31) == 0 ? p.ConsumeIntegral<uint32_t>() : frame::kDeviceContextMagic;
  const auto extent = [&](int32_t most) {
    return p.ConsumeBool() ? p.ConsumeIntegral<int32_t>() : p.ConsumeIntegralInRange<int32_t>(-2, most);
  };
  dc.width = extent(600);
  dc.height = extent(600);
  // Mostly near the width's 4 bytes a pixel (one pixel short, a few spare,
  // 2 bytes off), worked out wrapping as a careless host would.
  const int64_t near = int64_t{dc.width} * 4 + 4 * p.ConsumeIntegralInRange(-1, 3) + 2 * p.ConsumeIntegralInRange(0, 1);
  dc.stride = p.ConsumeBool() ? static_cast<int32_t>(static_cast<uint32_t>(near)) : p.ConsumeIntegral<int32_t>();
  dc.format = p.ConsumeIntegralInRange(0, 15) == 0 ? p.ConsumeIntegral<uint32_t>() : frame::kSurfaceFormatXrgb32;
  dc.pen = p.ConsumeIntegralInRange<uint32_t>(0, 10);
  dc.brush = p.ConsumeIntegralInRange<uint32_t>(0, 10);
  dc.current_x = p.ConsumeIntegral<int32_t>();
  dc.current_y = p.ConsumeIntegral<int32_t>();
  const bool misaligned = p.ConsumeIntegralInRange(0, 15) == 0;

  const int64_t width = dc.width, height = dc.height, stride = dc.stride;
  const bool could_paint = width > 0 && height > 0 && stride >= width * 4 && stride % 4 == 0 && !misaligned;
  std::vector<uint32_t> pixels(4);
  if (could_paint) {
    const int64_t rows = std::min(height, std::max<int64_t>(1, kMostBytes / stride));
    if (rows * stride > kMostBytes) return;  // one row beyond the buffer this target allows
    dc.height = static_cast<int32_t>(rows);
    pixels.assign(static_cast<size_t>(rows * stride / 4), 0x808080);
  }
  std::vector<char> log(p.ConsumeIntegralInRange<size_t>(0, 300));
  dc.call_log = log.empty() ? nullptr : log.data();
  dc.call_log_size = static_cast<uint32_t>(log.size());
  dc.pixels = misaligned ? reinterpret_cast<unsigned char*>(pixels.data()) + 1 : static_cast<void*>(pixels.data());
  HDC hdc = p.ConsumeIntegralInRange(0, 31) == 0 ? nullptr : reinterpret_cast<HDC>(&dc);

  for (int step = 0; step < 32 && p.remaining_bytes() > 0; ++step) {
    const int a = p.ConsumeIntegral<int32_t>() >> p.ConsumeIntegralInRange(0, 31);
    const int b = p.ConsumeIntegral<int32_t>() >> p.ConsumeIntegralInRange(0, 31);
    const int c = p.ConsumeIntegral<int32_t>() >> p.ConsumeIntegralInRange(0, 31);
    const int d = p.ConsumeIntegral<int32_t>() >> p.ConsumeIntegralInRange(0, 31);
    switch (p.ConsumeIntegralInRange(0, 6)) {
      case 0: SelectObject(hdc, GetStockObject(p.ConsumeIntegralInRange(-1, 10))); break;
      case 1: Rectangle(hdc, a, b, c, d); break;
      case 2: Ellipse(hdc, a, b, c, d); break;
      case 3: {
        std::vector<POINT> points(p.ConsumeIntegralInRange<size_t>(0, 80));
        for (POINT& q : points) q = {p.ConsumeIntegral<int32_t>() >> 20, p.ConsumeIntegral<int32_t>() >> 20};
        Polygon(hdc, points.empty() ? nullptr : points.data(), static_cast<int>(points.size()));
        break;
      }
      case 4: {
        POINT previous{};
        MoveToEx(hdc, a, b, p.ConsumeBool() ? &previous : nullptr);
        break;
      }
      case 5: LineTo(hdc, a, b); break;
      case 6: {
        int* bogus = &dc.current_x;  // not a stock object
        SelectObject(hdc, bogus);
        break;
      }
    }
  }
}

void format(FuzzedDataProvider& p) {
  std::string text = p.ConsumeRandomLengthString(200);
  // No more conversions than the arguments passed below.
  size_t percents = 0;
  for (size_t k = 0; k < text.size(); ++k)
    if (text[k] == '%' && ++percents > 16) text.resize(k);
  // Every argument is one pointer to a text that reads as narrow and as wide
  // characters; the integer conversions take its low bits.
  static const wchar_t wide[] = L"wide text";
  const void* arg = wide;
  char out[1100];
  wsprintfA(out, text.c_str(), arg, arg, arg, arg, arg, arg, arg, arg, arg, arg, arg, arg, arg, arg, arg, arg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider p(data, size);
  if (p.ConsumeBool())
    paint(p);
  else
    format(p);
  return 0;
}
