// The artwork: every picture at its number, size and depth, keeping the
// colour rules; and every built module carrying exactly the bitmaps its
// gauges show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/unit/module_files.h"

#if PANEL_HAVE_ARTWORK
#include "artwork/catalogue.h"
#endif

namespace {

// Two groups of tests share the reserved colours declared here. The module tests open every gauge
// of a built module through the host, gather the bitmap numbers its elements refer to, and compare
// them with what the module carries, allowing for one fixed list of exceptions. The catalogue
// tests, compiled only when PANEL_HAVE_ARTWORK is set, draw pictures through a shared cache and
// check them against a table of sizes and against pixel measurements. The last test joins the two,
// matching carried bitmaps pixel by pixel with drawn pictures.
constexpr uint32_t kTransparent = 0x000000, kOpening = 0x010101;

// ------------------------------------------------------------ the modules

// Every bitmap number an instance's elements show: an element's bitmap, an
// icon's bitmap + k for each state, a moving image's or sprite's window
// after its strip or texture.
std::set<uint32_t> bitmaps_shown(const host::GaugeInstance& gauge) {
  // A set, because several elements may show the same number and each needs to be looked up only
  // once.
  std::set<uint32_t> ids;
  for (const host::ElementState& s : gauge.elements()) {
    frame::ElementHeader* e = s.element;
    const uint32_t bitmap = e->bitmap, kind = e->kind;
    switch (kind) {
      // A string adds no number. Without this case it would fall to the default and its bitmap
      // field would be counted as a picture the module must carry.
      case frame::kString: break;
      case frame::kIcon: {
        // An icon at 288 with four states adds 288, 289, 290 and 291; one with no states adds
        // nothing.
        const uint32_t states = frame::element_as<frame::Icon>(e).states;
        for (uint32_t k = 0; k < states; ++k) ids.insert(bitmap + k);
        break;
      }
      case frame::kMovingImage:
      case frame::kSprite:
        // The pair is always consecutive: a strip at 273 has its window at 274.
        ids.insert(bitmap);
        ids.insert(bitmap + 1);
        break;
      default: ids.insert(bitmap);
    }
  }
  return ids;
}

// Numbers a gauge names that its module need not carry: the newer pedestal
// names the trim wheels', the knob's and the boost switch's pictures under
// newer numbers that Gauge_Kavrel may leave out.
bool may_be_missing(const std::string& module, uint32_t id) {
  // The name must match in full, so Gauge_Kavrel2 and the others get no exceptions.
  if (module != "Gauge_Kavrel") return false;
  return id == 12581 || (id >= 12592 && id <= 12596) || (id >= 12608 && id <= 12612) || id == 12626 || id == 12627;
}

// The deliverables this build made, whatever the platform calls their files
// (a Windows build makes only those of its own bitness).
std::vector<std::string> built_modules() {
  // Names are compared without extension and must match exactly, so other libraries in the same
  // folder are passed over. A new deliverable goes untested until its name is added here.
  static const std::set<std::string> deliverables = {"Gauge_Kavrel",  "Gauge_Kavrel2", "Gauge_Kavrel3", "Gauge_Kavrel4",
                                                     "Gauge_Kavrel5", "Kavrel0",       "Kavrel2",       "Kavrel3",
                                                     "Kavrel4",       "Kavrel5",       "RadioKavrel"};
  std::vector<std::string> paths;
  // Looks only at the top level of the folder, not below it. The iterator throws if the folder
  // does not exist, which fails the calling test.
  for (const auto& entry : std::filesystem::directory_iterator(PANEL_MODULE_DIR)) {
    const std::string extension = entry.path().extension().string();
    if ((extension == ".so" || extension == ".dll" || extension == ".gau") &&
        deliverables.count(entry.path().stem().string()))
      paths.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting makes the modules run, and their failures appear, in
  // the same order each time.
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(ModuleArtwork, EachModuleCarriesExactlyTheBitmapsItsGaugesShow) {
  const std::vector<std::string> modules = built_modules();
  // With no modules the loop below would run zero times and the test would pass having checked
  // nothing.
  ASSERT_FALSE(modules.empty());
  for (const std::string& path : modules) {
    // A new host for each module keeps modules apart and lets the instance names g0, g1 and so on
    // start again.
    host::Host h;
    host::Module& m = h.load(path);
    std::set<uint32_t> shown;
    int n = 0;
    for (frame::GaugeHeader* header : m.gauges()) {
      // The running number gives every opened instance its own name within this host, even if two
      // gauges were to share one.
      host::GaugeInstance& g = h.open(m.name(), header->name, "g" + std::to_string(n++));
      const std::set<uint32_t> ids = bitmaps_shown(g);
      shown.insert(ids.begin(), ids.end());
    }
    // First direction: shown but not carried. EXPECT rather than ASSERT lets one run list every
    // missing number.
    for (uint32_t id : shown) {
      if (may_be_missing(m.name(), id)) continue;
      EXPECT_NE(m.bitmaps().find(id), nullptr) << m.name() << " lacks bitmap " << id << " that a gauge shows";
    }
    // Second direction: carried but not shown. The exceptions play no part here, so a carried
    // picture must be shown by some gauge even if its number is excepted.
    for (const auto& [id, bitmap] : m.bitmaps().all())
      EXPECT_TRUE(shown.count(id)) << m.name() << " carries bitmap " << id << " that no gauge shows";
  }
}

// The exceptions are exactly what the newer pedestal leaves out: every
// number it shows and does not carry is excepted, and every excepted number
// is one it shows and does not carry.
TEST(ModuleArtwork, NewerPedestalLeavesOutExactlyTheExceptedPictures) {
  host::Host h;
  host::Module& m = h.load(test_files::module_file("Gauge_Kavrel"));
  // Only the Controls gauge is opened, so the exceptions are tied to what this one gauge shows,
  // not to the module as a whole.
  const std::set<uint32_t> shown = bitmaps_shown(h.open(m.name(), "Controls", "pedestal"));
  std::set<uint32_t> left_out;
  for (uint32_t id : shown)
    if (!m.bitmaps().find(id)) left_out.insert(id);
  std::set<uint32_t> excepted;
  // may_be_missing() can only be asked about one number at a time, so its list is recovered by
  // trying each. The highest number it accepts is 12627, well inside this range.
  for (uint32_t id = 0; id < 0x10000; ++id)
    if (may_be_missing(m.name(), id)) excepted.insert(id);
  // Comparing whole sets catches both mistakes: a picture left out without an exception, and an
  // exception for a picture that is carried or no longer shown.
  EXPECT_EQ(left_out, excepted);
  // 1 + 5 + 5 + 2 = 13, from 12581, 12592 to 12596, 12608 to 12612, and 12626 with 12627.
  EXPECT_EQ(excepted.size(), 13u);  // the knob, five phases of each wheel, the switch up and down
}

// Compares the whole 32-bit value, so a pixel matches a reserved colour only if its top byte is
// zero as well.
int count_colour(const host::Bitmap& b, uint32_t colour) {
  return static_cast<int>(std::count(b.pixels.begin(), b.pixels.end(), colour));
}

// What the host relies on in each carried bitmap, from the element using it.
TEST(ModuleArtwork, BitmapsFitTheElementsThatShowThem) {
  for (const std::string& path : built_modules()) {
    host::Host h;
    host::Module& m = h.load(path);
    int n = 0;
    for (frame::GaugeHeader* header : m.gauges()) {
      host::GaugeInstance& g = h.open(m.name(), header->name, "g" + std::to_string(n++));
      const std::string where = m.name() + "!" + header->name;
      for (const host::ElementState& s : g.elements()) {
        frame::ElementHeader* e = s.element;
        const uint32_t bitmap = e->bitmap, kind = e->kind;
        const host::Bitmap* own = m.bitmaps().find(bitmap);
        if (!own) continue;  // reported by the test above
        // One value per pixel with no row padding. Widening the width first makes the
        // multiplication happen in size_t rather than in the narrower type.
        EXPECT_EQ(own->pixels.size(), static_cast<size_t>(own->width) * own->height) << where << " " << bitmap;
        if (kind == frame::kIcon) {
          const uint32_t states = frame::element_as<frame::Icon>(e).states;
          // Starts at 1 because state 0 is the bitmap already in hand. A state the module does not
          // carry is skipped, since its absence is a matter for the first test.
          for (uint32_t k = 1; k < states; ++k)
            if (const host::Bitmap* b = m.bitmaps().find(bitmap + k)) {
              EXPECT_EQ(b->width, own->width) << where << ": icon states differ in size at " << bitmap + k;
              EXPECT_EQ(b->height, own->height) << where << ": icon states differ in size at " << bitmap + k;
            }
        }
        if (kind == frame::kMovingImage || kind == frame::kSprite) {
          const host::Bitmap* window = m.bitmaps().find(bitmap + 1);
          if (!window) continue;
          EXPECT_GT(count_colour(*window, kOpening), 0) << where << ": window " << bitmap + 1 << " has no opening";
          // Only moving images are held to this size rule; a sprite's texture may be smaller than
          // its window.
          if (kind == frame::kMovingImage) {  // the strip travels behind its window, never inside it
            EXPECT_GE(own->width, window->width) << where << " " << bitmap;
            EXPECT_GE(own->height, window->height) << where << " " << bitmap;
          }
        }
      }
    }
  }
}

#if PANEL_HAVE_ARTWORK

// ------------------------------------------------------------ the catalogue

// The pictures of the description, by set: number (or a run of numbers),
// size and depth.
struct Listed {
  const char* set;
  uint32_t first, last;
  int width, height, bits;
};
// Depth is 8 bits everywhere except the pedestal's 140 by 26 and 26 by 140 runs, which are 24.
// Adding, removing or resizing a catalogue picture means changing its row here too.
constexpr Listed kListed[] = {
    {"engine_controls", 288, 288, 100, 236, 8},
    {"engine_controls", 304, 304, 60, 176, 8},
    {"engine_controls", 306, 307, 60, 176, 8},
    {"engine_controls", 320, 320, 256, 256, 8},
    {"engine_controls", 368, 368, 70, 931, 8},
    {"engine_indicators", 337, 337, 302, 302, 8},
    {"engine_indicators", 339, 339, 99, 25, 8},
    {"engine_indicators", 340, 340, 113, 11, 8},
    {"engine_indicators", 341, 341, 302, 302, 8},
    {"engine_indicators", 352, 352, 30, 28, 8},
    {"engine_indicators", 354, 354, 30, 28, 8},
    {"engine_indicators", 384, 384, 320, 320, 8},
    {"engine_indicators", 386, 388, 46, 50, 8},
    {"engine_indicators", 400, 400, 65, 24, 8},
    {"pedestal", 256, 256, 359, 539, 8},
    {"pedestal", 257, 257, 128, 158, 8},
    {"pedestal", 258, 258, 66, 111, 8},
    {"pedestal", 259, 259, 96, 63, 8},
    {"pedestal", 274, 276, 126, 143, 8},
    {"pedestal", 288, 291, 23, 64, 8},
    {"pedestal", 293, 293, 96, 96, 8},
    {"pedestal", 304, 308, 140, 26, 24},
    {"pedestal", 320, 324, 26, 140, 24},
    {"pedestal", 338, 339, 22, 30, 8},
    {"pedestal", 12562, 12564, 126, 143, 8},
    {"pedestal", 12576, 12579, 23, 64, 8},
    {"pedestal", 12581, 12581, 96, 96, 8},
    {"pedestal", 12592, 12596, 140, 26, 24},
    {"pedestal", 12608, 12612, 26, 140, 24},
    {"pedestal", 12626, 12627, 22, 30, 8},
    {"compasses", 272, 272, 118, 119, 8},
    {"compasses", 273, 273, 651, 30, 8},
    {"compasses", 274, 274, 75, 30, 8},
    {"compasses", 4432, 4432, 320, 320, 8},
    {"compasses", 4433, 4433, 240, 27, 8},
    {"compasses", 4434, 4434, 240, 52, 8},
    {"compasses", 328, 328, 302, 302, 8},
    {"compasses", 329, 329, 154, 21, 8},
    {"altimeter_turn", 4400, 4400, 307, 311, 8},
    {"altimeter_turn", 4401, 4401, 81, 33, 8},
    {"altimeter_turn", 4402, 4402, 104, 27, 8},
    {"altimeter_turn", 4403, 4403, 174, 17, 8},
    {"altimeter_turn", 4405, 4405, 261, 262, 8},
    {"altimeter_turn", 4406, 4406, 36, 53, 8},
    {"altimeter_turn", 289, 289, 302, 302, 8},
    {"altimeter_turn", 290, 290, 30, 38, 8},
    {"altimeter_turn", 293, 293, 230, 35, 8},
    {"gmeter_clock_hourmeter", 325, 325, 302, 302, 8},
    {"gmeter_clock_hourmeter", 326, 326, 145, 16, 8},
    {"gmeter_clock_hourmeter", 320, 320, 306, 302, 8},
    {"gmeter_clock_hourmeter", 321, 321, 88, 23, 8},
    {"gmeter_clock_hourmeter", 322, 322, 116, 23, 8},
    {"gmeter_clock_hourmeter", 323, 323, 155, 15, 8},
    {"gmeter_clock_hourmeter", 4448, 4448, 100, 26, 8},
    {"gmeter_clock_hourmeter", 4450, 4450, 15, 248, 8},
    {"gmeter_clock_hourmeter", 4451, 4451, 15, 26, 8},
    {"gmeter_clock_hourmeter", 4453, 4453, 15, 248, 8},
    {"gmeter_clock_hourmeter", 4454, 4454, 15, 26, 8},
    {"radio", 272, 272, 621, 460, 8},
    {"radio", 274, 274, 15, 248, 8},
    {"radio", 275, 275, 15, 26, 8},
    {"radio", 277, 278, 48, 101, 8},
    {"audio", 288, 288, 600, 243, 8},
    {"audio", 290, 291, 26, 47, 8},
    {"transponder", 304, 304, 352, 90, 8},
    {"transponder", 305, 305, 11, 180, 8},
    {"transponder", 306, 306, 11, 19, 8},
    {"transponder", 307, 307, 25, 15, 8},
    {"transponder", 309, 313, 56, 56, 8},
    {"right_panel", 256, 256, 200, 415, 8},
    {"right_panel", 274, 275, 19, 21, 8},
    {"right_panel", 277, 278, 80, 88, 8},
    {"right_panel", 280, 281, 76, 77, 8},
    {"right_panel", 288, 288, 21, 21, 8},
    {"right_panel", 310, 311, 43, 47, 8},
    {"right_panel", 320, 321, 36, 92, 8},
    {"right_panel_vc", 256, 256, 200, 415, 8},
    {"right_panel_vc", 274, 275, 19, 21, 8},
    {"right_panel_vc", 288, 288, 21, 21, 8},
    {"right_panel_vc", 320, 321, 36, 92, 8},
    {"left_panel", 256, 256, 280, 378, 8},
    {"left_panel", 274, 277, 80, 59, 8},
    {"left_panel", 290, 291, 57, 66, 8},
    {"common", 4096, 4096, 300, 309, 8},
    {"common", 4352, 4352, 256, 256, 8},
    {"common", 4353, 4353, 163, 163, 8},
    {"common", 4608, 4608, 256, 256, 8},
    {"common", 4609, 4609, 245, 206, 8},
    {"common", 4864, 4864, 136, 94, 8},
    {"common", 5120, 5120, 6, 10, 8},
    {"common", 5376, 5376, 10, 6, 8},
    {"common", 5632, 5632, 6, 10, 8},
    {"common", 5888, 5888, 10, 6, 8},
    {"common", 6144, 6144, 302, 302, 8},
    {"common", 8192, 8192, 112, 25, 8},
    {"common", 8448, 8451, 39, 44, 8},
    {"common", 8704, 8704, 152, 59, 8},
    {"common", 8960, 8961, 25, 25, 8},
    {"common", 9216, 9216, 118, 124, 8},
    {"common", 9472, 9472, 651, 30, 8},
    {"common", 9473, 9473, 75, 30, 8},
    {"flight_map", 9728, 9728, 276, 312, 8},
    {"flight_map", 9729, 9729, 230, 259, 8},
};

// A drawn picture's colour at (x, y), 0x00RRGGBB.
uint32_t colour(const artwork::Picture& p, int x, int y) {
  // Pixels are stored row after row: in a picture 10 wide, (3, 2) is entry 2 * 10 + 3 = 23.
  // Neither the coordinates nor the palette index is checked, so callers must stay inside the
  // picture.
  const size_t i = static_cast<size_t>(y) * p.width + x;
  return p.bits_per_pixel == 8 ? p.palette[p.indices[i]] : p.rgb[i];
}

// A std::map leaves existing entries where they are when new ones are added, so the references
// picture() hands out stay valid while further pictures are drawn. Tests that hold two pictures at
// once depend on this.
std::map<std::string, artwork::Picture> drawn;  // each picture drawn once for all tests
const artwork::Picture& picture(const std::string& set, uint32_t id) {
  const std::string key = set + ":" + std::to_string(id);
  auto it = drawn.find(key);
  if (it != drawn.end()) return it->second;
  const artwork::ArtworkEntry* e = artwork::find_artwork(set, id);
  // ADD_FAILURE records the failure and carries on; an ASSERT cannot be used here because it
  // returns void. Nothing is cached for a missing picture, so each later request reports it again.
  if (!e) ADD_FAILURE() << "no artwork " << key;
  static const artwork::Picture none{};
  // emplace() stores the newly drawn picture and returns an iterator to it, so the caller gets a
  // reference to the cached one and not to a temporary.
  return e ? drawn.emplace(key, artwork::draw(*e)).first->second : none;
}

TEST(Catalogue, HoldsEveryListedPictureAtItsSizeAndDepthAndNothingElse) {
  std::set<std::string> listed;
  for (const Listed& l : kListed)
    for (uint32_t id = l.first; id <= l.last; ++id) {
      const std::string key = std::string(l.set) + ":" + std::to_string(id);
      listed.insert(key);
      const artwork::ArtworkEntry* e = artwork::find_artwork(l.set, id);
      // Stops the whole test at the first missing picture, before picture() is asked for something
      // it cannot draw.
      ASSERT_NE(e, nullptr) << key;
      const artwork::Picture& p = picture(l.set, id);
      EXPECT_EQ(p.width, l.width) << key;
      EXPECT_EQ(p.height, l.height) << key;
      EXPECT_EQ(p.bits_per_pixel, l.bits) << key;
    }
  // The reverse pass: anything in the catalogue without a row in the table is reported, so the two
  // cannot drift apart unnoticed.
  for (const artwork::ArtworkSet& s : artwork::artwork_sets())
    for (const artwork::ArtworkEntry& e : s.entries) {
      const std::string key = std::string(s.name) + ":" + std::to_string(e.id);
      EXPECT_TRUE(listed.count(key)) << key << " is in the catalogue but not listed";
      size_t same = 0;
      // The entry also counts itself, so a number used once gives 1 and a duplicate gives 2 or
      // more.
      for (const artwork::ArtworkEntry& other : s.entries) same += other.id == e.id;
      EXPECT_EQ(same, 1u) << key << " appears more than once in its set";
    }
}

// Pure black only where nothing is drawn and near-black only where a window
// opens: no other palette entry may be either colour.
TEST(Catalogue, PalettesReserveTransparentAndOpening) {
  for (const Listed& l : kListed)
    for (uint32_t id = l.first; id <= l.last; ++id) {
      const artwork::Picture& p = picture(l.set, id);
      const std::string key = std::string(l.set) + ":" + std::to_string(id);
      // A 24-bit picture has no palette to examine, so only its pixel count is checked here.
      if (p.bits_per_pixel == 24) {
        EXPECT_EQ(p.rgb.size(), static_cast<size_t>(p.width) * p.height) << key;
        continue;
      }
      // These two must be ASSERTs: entries 0 and 1 are read just below. The upper limit is the
      // number of values an 8-bit pixel can select.
      ASSERT_GE(p.palette.size(), 2u) << key;
      ASSERT_LE(p.palette.size(), 256u) << key;
      EXPECT_EQ(p.palette[0], kTransparent) << key;
      EXPECT_EQ(p.palette[1], kOpening) << key;
      // Starts at 2, past the two reserved entries. A second black further on would make drawn
      // pixels indistinguishable from transparent ones, since the tests compare colours and not
      // indices.
      for (size_t i = 2; i < p.palette.size(); ++i) {
        EXPECT_NE(p.palette[i], kTransparent) << key << " palette " << i;
        EXPECT_NE(p.palette[i], kOpening) << key << " palette " << i;
      }
      ASSERT_EQ(p.indices.size(), static_cast<size_t>(p.width) * p.height) << key;
      // The largest index decides for all of them. One at or beyond the palette's size would make
      // colour() read past its end.
      EXPECT_LT(*std::max_element(p.indices.begin(), p.indices.end()), p.palette.size()) << key;
    }
}

TEST(Catalogue, DrawsTheSameBytesEveryTime) {
  for (const Listed& l : kListed)
    for (uint32_t id = l.first; id <= l.last; ++id) {
      // Draws afresh instead of using picture(), which would return the cached copy and compare it
      // with itself. Comparing the encoded bytes covers everything that goes into the encoded
      // bitmap, not just the visible colours.
      const artwork::Picture again = artwork::draw(*artwork::find_artwork(l.set, id));
      EXPECT_EQ(artwork::encode_dib(again), artwork::encode_dib(picture(l.set, id))) << l.set << ":" << id;
    }
}

// Goes through colour(), so it works for both depths and finds a colour whichever palette entry
// holds it.
int count(const artwork::Picture& p, uint32_t c) {
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) n += colour(p, x, y) == c;
  return n;
}

// Pictures whose colours the description fixes outright.
TEST(Catalogue, FixedPicturesKeepTheirColours) {
  struct Whole {
    const char* set;
    uint32_t id;
    uint32_t colour;  // every pixel
  } wholes[] = {
      {"engine_controls", 288, kTransparent},
      {"engine_controls", 304, kTransparent},
      {"engine_controls", 320, kTransparent},
      {"engine_controls", 368, kTransparent},
      {"engine_indicators", 352, kTransparent},
      {"flight_map", 9729, kTransparent},
      {"gmeter_clock_hourmeter", 4451, kOpening},
      {"gmeter_clock_hourmeter", 4454, kOpening},
      {"radio", 275, kOpening},
      {"transponder", 306, kOpening},
  };
  for (const Whole& w : wholes) {
    const artwork::Picture& p = picture(w.set, w.id);
    // A count equal to the area means that not one pixel differs.
    EXPECT_EQ(count(p, w.colour), p.width * p.height) << w.set << ":" << w.id;
  }
  // The whiskey compass's base: transparent but a few near-black pixels.
  const artwork::Picture& base = picture("compasses", 272);
  const int openings = count(base, kOpening);
  EXPECT_GT(openings, 0);
  EXPECT_LT(openings, 10);
  // The two counts must add up to the whole picture, which rules out any third colour. With the
  // limits above, that leaves one to nine near-black pixels.
  EXPECT_EQ(count(base, kTransparent) + openings, base.width * base.height);
  // The card windows: near-black, a white lubber line in columns 36 to 38.
  for (const char* set : {"compasses", "common"}) {
    // Both windows are 75 wide, columns 0 to 74, so the middle column is 37 and the line covers it
    // and one neighbour on each side.
    const artwork::Picture& w = picture(set, std::string(set) == "common" ? 9473 : 274);
    for (int y = 0; y < w.height; ++y)
      for (int x = 0; x < w.width; ++x) {
        const uint32_t c = colour(w, x, y);
        if (x >= 36 && x <= 38) {
          // Each channel is tested separately, so any near-white passes but a strong tint does
          // not. Outside the line the match has to be exact.
          EXPECT_TRUE((c & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c >> 16) > 200) << set << " " << x << "," << y;
        } else {
          EXPECT_EQ(c, kOpening) << set << " " << x << "," << y;
        }
      }
  }
  // The same window is listed in two sets, and the two drawings must agree byte for byte; a change
  // to one has to be made to the other.
  EXPECT_EQ(artwork::encode_dib(picture("compasses", 274)), artwork::encode_dib(picture("common", 9473)));
  // The barometric card's window: a near-black wedge on pure black.
  const artwork::Picture& wedge = picture("altimeter_turn", 4406);
  // At 36 by 53 the picture has 1908 pixels, so more than 954 must be opening, and the last check
  // leaves no room for a third colour.
  EXPECT_GT(count(wedge, kOpening), wedge.width * wedge.height / 2);
  EXPECT_GT(count(wedge, kTransparent), 0);
  EXPECT_EQ(count(wedge, kOpening) + count(wedge, kTransparent), wedge.width * wedge.height);
  // The attitude windows open onto the textures and draw the symbol over them.
  for (uint32_t id : {4353u, 4609u}) {
    const artwork::Picture& w = picture("common", id);
    const int open = count(w, kOpening), clear = count(w, kTransparent);
    EXPECT_GT(open, w.width * w.height / 2) << id;
    // What is neither opening nor transparent is the symbol. For 4353, 163 by 163 or 26569 pixels,
    // more than 13284 must be open and more than 100 must be symbol.
    EXPECT_GT(w.width * w.height - open - clear, 100) << id << ": no symbol drawn over the opening";
  }
}

// Drawn pictures: nothing drawn may come out as either reserved colour, and
// the pictures that show something show it.
TEST(Catalogue, RolesMatchThePictures) {
  // Walks the catalogue itself instead of the table, because the role is stored with the entry.
  // Each role has one minimum condition: all transparent, some opening, or something other than
  // transparent.
  for (const artwork::ArtworkSet& s : artwork::artwork_sets())
    for (const artwork::ArtworkEntry& e : s.entries) {
      const artwork::Picture& p = picture(std::string(s.name), e.id);
      const std::string key = std::string(s.name) + ":" + std::to_string(e.id);
      const int clear = count(p, kTransparent), open = count(p, kOpening), all = p.width * p.height;
      switch (e.role) {
        case artwork::Role::transparent: EXPECT_EQ(clear, all) << key; break;
        case artwork::Role::window: EXPECT_GT(open, 0) << key; break;
        case artwork::Role::picture: EXPECT_GT(all - clear, 0) << key << " shows nothing"; break;
      }
    }
}

// Where the ink of a band lies: the mean row (or column) of pixels unlike
// the band's background.
double ink_centre(const artwork::Picture& p, int x0, int x1, int y0, int y1, uint32_t background, bool along_x) {
  // Bounds are half-open and clamped to the picture, so a band may reach over an edge. A band with
  // no ink gives -1000, far from any expected position, so the caller's EXPECT_NEAR fails instead
  // of dividing by zero.
  double sum = 0, n = 0;
  for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) {
      const uint32_t c = colour(p, x, y);
      // The channels are turned into int before subtracting; as unsigned values a darker pixel
      // would wrap round to a huge difference.
      const int d = std::abs(int(c & 0xFF) - int(background & 0xFF)) +
                    std::abs(int((c >> 8) & 0xFF) - int((background >> 8) & 0xFF)) +
                    std::abs(int(c >> 16) - int(background >> 16));
      // The sum of the three channel differences runs from 0 to 765. On black, a grey of 60, 60,
      // 60 gives 180 and is ignored, while white gives 765 and counts; faint edges and shading
      // thus do not pull the mean.
      if (d < 200) continue;
      // The half moves from a pixel's edge to its centre, so ink filling rows 0 to 9 averages 5.0,
      // the true middle of the band.
      sum += (along_x ? x : y) + 0.5;
      n += 1;
    }
  return n ? sum / n : -1000;
}

TEST(Catalogue, DrumDigitsSitAtTheirPitch) {
  struct Strip {
    const char* set;
    uint32_t id;
    // Rows per digit, not necessarily whole: ten digits at 24.8 fill the 248 rows of those strips,
    // and ten at 18 fill 180.
    double pitch;
  } strips[] = {{"gmeter_clock_hourmeter", 4450, 24.8},
                {"gmeter_clock_hourmeter", 4453, 24.8},
                {"radio", 274, 24.8},
                {"transponder", 305, 18}};
  for (const Strip& s : strips) {
    const artwork::Picture& p = picture(s.set, s.id);
    // The corner pixel stands for the background, so it must stay free of ink; otherwise the
    // measurement is reversed.
    const uint32_t background = colour(p, 0, 0);
    for (int d = 0; d < 10; ++d) {
      const double top = d * s.pitch;
      // Digit 3 at pitch 24.8 starts at 74.4, so rows 74 to 98 are measured and the centre should
      // be 86.8, give or take 2. Computing each top from d avoids adding up rounding errors along
      // the strip.
      const double centre = ink_centre(p, 0, p.width, int(top), int(top + s.pitch), background, false);
      EXPECT_NEAR(centre, top + s.pitch / 2, 2.0) << s.set << ":" << s.id << " digit " << d;
    }
  }
}

TEST(Catalogue, CompassCardLabelsSitAtTheirColumns) {
  for (const auto& [set, id] : {std::pair{"compasses", 273u}, std::pair{"common", 9472u}}) {
    const artwork::Picture& p = picture(set, id);
    // The background is sampled a little inside the picture rather than at its corner, so (3, 3)
    // must be plain card.
    const uint32_t background = colour(p, 3, 3);
    // Thirteen labels for twelve steps, because N appears at both ends of the card.
    for (int k = 0; k <= 12; ++k) {
      // Left N near column 39, right N near 614, 48 pixels (30°) apart.
      const double expected = 39 + k * 48 - (k == 12 ? 1 : 0);
      // The band reaches 20 columns to each side, less than half the 48 between labels, so a
      // neighbour's ink centred on its own column stays mostly out. Label 3 is expected at 39 +
      // 144 = 183 and measured over columns 163 to 202. Only the top 18 rows are read.
      const double centre = ink_centre(p, int(expected) - 20, int(expected) + 20, 0, 18, background, true);
      EXPECT_NEAR(centre, expected, 2.5) << set << ":" << id << " label " << k;
    }
  }
}

// Icons whose states the description calls one picture moved: the gear
// lever 23 rows lower, the flap handle 9, 17 and 21 rows lower.
TEST(Catalogue, MovedStatesAreTheSamePictureMoved) {
  struct Moved {
    const char* set;
    uint32_t base, moved;
    int rows;
  } cases[] = {{"engine_controls", 306, 307, 23},
               {"pedestal", 288, 289, 9},
               {"pedestal", 288, 290, 17},
               {"pedestal", 288, 291, 21}};
  for (const Moved& m : cases) {
    const artwork::Picture& a = picture(m.set, m.base);
    const artwork::Picture& b = picture(m.set, m.moved);
    int differing = 0;
    // Row y of the base is compared with row y + rows of the moved picture, stopping where that
    // would leave it. For 306 and 307, 176 high and 23 apart, 153 rows are compared; the rows
    // uncovered at the top of the moved picture are not looked at.
    for (int y = 0; y + m.rows < a.height; ++y)
      for (int x = 0; x < a.width; ++x) differing += colour(a, x, y) != colour(b, x, y + m.rows);
    // Allows just under one pixel in a hundred of the full area to differ: for 60 by 176 the limit
    // is 105, for 23 by 64 it is 14.
    EXPECT_LT(differing, a.width * a.height / 100) << m.set << ":" << m.moved;
  }
}

// Every bitmap a module carries is the catalogue's picture of that number.
TEST(ModuleArtwork, CarriedBitmapsAreCataloguePictures) {
  for (const std::string& path : built_modules()) {
    host::Host h;
    host::Module& m = h.load(path);
    for (const auto& [id, bitmap] : m.bitmaps().all()) {
      bool found = false;
      // A module does not say which set a bitmap came from, and a number can occur in several, so
      // every set holding it is tried and one full match is enough.
      for (const artwork::ArtworkSet& s : artwork::artwork_sets()) {
        if (!artwork::find_artwork(s.name, id)) continue;
        const artwork::Picture& p = picture(std::string(s.name), id);
        // Size is compared before any pixel is read, which keeps the loops below inside both
        // pictures. A mismatch only rules out this set, so the search goes on.
        if (p.width != bitmap.width || p.height != bitmap.height || p.bits_per_pixel != bitmap.bits_per_pixel) continue;
        bool same = true;
        // The flag in both loop conditions ends the comparison at the first differing pixel.
        for (int y = 0; y < p.height && same; ++y)
          for (int x = 0; x < p.width && same; ++x) same = colour(p, x, y) == bitmap.rgb(x, y);
        found = found || same;
      }
      EXPECT_TRUE(found) << m.name() << " bitmap " << id << " is no catalogue picture";
    }
  }
}

#endif  // PANEL_HAVE_ARTWORK

}  // namespace
