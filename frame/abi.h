// Macros shared by every record the host and the modules exchange.
//
// The records are packed on 4-byte boundaries in both widths: in the 64-bit
// build an 8-byte pointer may start at any multiple of 4. This is the only
// place where the packing is set; every record header opens and closes its
// records with FRAME_PACKED_BEGIN / FRAME_PACKED_END.
#pragma once

#include <cstddef>
#include <cstdint>

#define FRAME_PACKED_BEGIN _Pragma("pack(push, 4)")
#define FRAME_PACKED_END _Pragma("pack(pop)")

// Only Linkage and ImportTable leave a module. On Linux a version script
// hides everything else; on Windows these two are the only dllexports.
#if defined(_WIN32)
#define FRAME_EXPORT __declspec(dllexport)
#else
#define FRAME_EXPORT __attribute__((visibility("default")))
#endif

// Calling convention of every function the host and the modules call across
// the boundary (routines, callbacks, mouse functions, panel services).
// The platform default on every target.
#define FRAME_CALL

// Compile-time layout checks. A record's layout is fixed by its field order and
// widths alone, so the checks name the width of the build they expect.
namespace frame {
inline constexpr bool kWide = sizeof(void*) == 8;  // the 64-bit build
inline constexpr std::size_t kPointer = sizeof(void*);

// pick(a, b): a in the 32-bit build, b in the 64-bit build.
constexpr std::size_t pick(std::size_t narrow, std::size_t wide) { return kWide ? wide : narrow; }
}  // namespace frame

static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "a 32-bit or a 64-bit build");
static_assert(sizeof(double) == 8 && sizeof(float) == 4, "IEEE doubles and floats");
