// What sets one edition's module apart from the other's. Each module's build
// states its edition and header version; gauge sources read only these names.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(FRAME_NEWER_EDITION) || !defined(FRAME_GAUGE_HEADER_VERSION)
#error "a module's build states FRAME_NEWER_EDITION (0 or 1) and FRAME_GAUGE_HEADER_VERSION"
#endif

namespace frame {

inline constexpr bool kNewerEdition = FRAME_NEWER_EDITION != 0;
inline constexpr bool kOlderEdition = !kNewerEdition;
inline constexpr uint32_t kGaugeHeaderVersion = FRAME_GAUGE_HEADER_VERSION;

// A header's element list: the root element, then in the older edition a null
// entry. The host reads only entry 0.
inline constexpr std::size_t kElementListLength = kOlderEdition ? 2 : 1;

// A value that differs between the editions, named where the gauge declares it.
template <class T>
constexpr T by_edition(T older, T newer) {
  return kOlderEdition ? older : newer;
}

}  // namespace frame
