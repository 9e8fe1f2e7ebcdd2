/*
 * Keeps the connected pages in step with one cockpit: a page's JSON message is checked and turned
 * into cockpit calls, step() advances the cockpit, and the differences go out as JSON text and
 * binary pictures. What was sent last is held once for all pages, with picture serials per page,
 * so that mostly changes travel. A page must be greeted with the whole panel before it takes part
 * in broadcasts. Code that replaces gauges drops their renderer entries first, then forgets what
 * was sent and greets the pages again. Finished recordings replay on threads of their own, and
 * step() collects their scripts.
 */
#include "server/workbench.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "frame/gauge_model.h"
#include "host/describe.h"
#include "host/script.h"
#include "host/text.h"
#include "host/tooltip.h"
#include "panel/config_writer.h"
#include "server/recording.h"

namespace server {

using nlohmann::json;

// One page's recording. While client.recording is set, recorders() lists its recorder, and the
// handlers that change the cockpit write to it too.
struct Client::Recording {
  explicit Recording(const RecordingStart& start) : recorder(start) {}
  Recorder recorder;
};

// The replays of finished recordings, one at a time, each on a thread of its
// own: a replay flies a panel of its own (a detached host, every module in a
// runner) and is handed only copies, so the live panel and its host are
// never touched from two threads; the server's loop only looks whether the
// one running is done (done, then its script). A page that leaves before its
// script is ready is forgotten (client null).
struct Workbench::Replays {
  // The server's thread fills the inputs before the worker starts and reads script only once done
  // is set. The client pointer belongs to the server's thread alone, which is why detach() may
  // clear it while the worker runs.
  struct Job {
    Client* client = nullptr;
    std::string header;
    std::vector<RecordedLine> lines;
    std::filesystem::path panel_folder, gauges_folder;
    session::StartOptions sessions;
    std::thread thread;
    std::atomic<bool> done{false};
    std::string script;  // the worker's, read once done
  };
  // Held by pointer because the worker keeps a reference to its Job: the address must stay the
  // same while other jobs are pushed and popped.
  std::deque<std::unique_ptr<Job>> jobs;  // the first runs, the others wait
  // One flag for all jobs, handed to replay() by address. It is set on destruction, so it must
  // outlive the worker, which the join in the destructor ensures.
  std::atomic<bool> cancel{false};

  // Starts the job at the front, which must exist and must not have been started.
  // finish_recording() calls it when the queue was empty, take_replays() after taking a finished
  // job off. If no thread can be started, the job is marked done with the reason as its script, so
  // the queue moves on by the same path as after a replay.
  void run_first() {
    Job& job = *jobs.front();
    try {
      job.thread = std::thread([&job, this] {
        // An exception that leaves a thread's function ends the whole process, so a failed replay
        // becomes the text of its script instead.
        try {
          job.script = replay(job.header, job.lines, job.panel_folder, job.gauges_folder, job.sessions, &cancel);
        } catch (const std::exception& e) {
          job.script = job.header + "# The replay failed: " + e.what() + "\n";
        }
        // Stored last, with release order: the acquire load in take_replays() then also sees the
        // finished script. Writing to script after this line would be a data race.
        job.done.store(true, std::memory_order_release);
      });
    } catch (const std::exception& e) {
      job.script = job.header + "# The replay could not start: " + e.what() + "\n";
      job.done.store(true, std::memory_order_release);
    }
  }
  // The flag goes up before the joins, so that a running replay can be told to stop instead of
  // being waited out. Destroying a joinable std::thread would end the process; jobs still waiting
  // have no thread and are passed over.
  ~Replays() {
    cancel = true;
    for (auto& job : jobs)
      if (job->thread.joinable()) job->thread.join();
  }
};

namespace {

// An integer stays a JSON integer and a finite double a JSON number. A double that is not finite
// goes as text, since the JSON library would write it as null and lose which value it was.
json value_json(const host::Value& v) {
  if (std::holds_alternative<int32_t>(v)) return std::get<int32_t>(v);
  const double d = std::get<double>(v);
  if (!std::isfinite(d)) return host::format_number(d);  // JSON has no NaN
  return d;
}

// Equality for deciding what to resend. An integer 1 and a double 1.0 differ, so a change of type
// is sent. Two NaNs count as equal here, unlike under ==, or a variable resting at NaN would be
// sent at each step.
bool same(const host::Value& a, const host::Value& b) {
  if (a.index() != b.index()) return false;
  if (std::holds_alternative<int32_t>(a)) return std::get<int32_t>(a) == std::get<int32_t>(b);
  const double x = std::get<double>(a), y = std::get<double>(b);
  return x == y || (std::isnan(x) && std::isnan(y));
}

// Straight RGBA bytes from the renderer's premultiplied 0xAARRGGBB.
void append_rgba(std::string& out, const host::render::Image& image) {
  // The pixels go after what out already holds, which in draw() is the 16-byte header.
  const size_t start = out.size();
  out.resize(start + image.pixels.size() * 4);
  auto* p = reinterpret_cast<uint8_t*>(out.data() + start);
  for (uint32_t px : image.pixels) {
    const uint32_t a = px >> 24;
    uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    if (a == 0) {
      r = g = b = 0;
    } else if (a != 255) {
      // Undoes the premultiplying, rounded to nearest: alpha 128 with red 64 gives (64 * 255 + 64)
      // / 128 = 128. The limit of 255 matters when a colour is larger than its alpha: alpha 100
      // with red 120 would give 306.
      r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
      g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
      b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
    }
    p[0] = static_cast<uint8_t>(r);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(b);
    p[3] = static_cast<uint8_t>(a);
    p += 4;
  }
}

// Lowest byte first whatever the machine's own order, so 0x01020304 goes out as 04 03 02 01.
void put32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// A number for JSON: one that is not finite goes as its name (JSON has no NaN).
json number_json(double d) {
  if (!std::isfinite(d)) return host::format_number(d);
  return d;
}

// What an element shows, as the frame message sends it: only what its kind
// draws from, and "h" when it shows nothing.
json display_json(const host::ElementDescription& e, const host::Display& d) {
  json j = json::object();
  // Present only for a hidden element. The fields of its kind are written either way, so the page
  // holds current values when it shows again.
  if (d.hidden) j["h"] = 1;
  switch (e.kind) {
    case frame::kNeedle: j["a"] = number_json(d.angle); break;
    case frame::kIcon: j["s"] = d.state; break;
    case frame::kSlider:
      j["x"] = number_json(d.x);
      j["y"] = number_json(d.y);
      break;
    case frame::kMovingImage:
      j["sx"] = number_json(d.strip_x);
      j["sy"] = number_json(d.strip_y);
      break;
    case frame::kSprite:
      j["x"] = number_json(d.x);
      j["y"] = number_json(d.y);
      j["t"] = number_json(d.turn);
      break;
    // Converted because dump() throws on a string that is not valid UTF-8, and a gauge's text may
    // hold other bytes.
    case frame::kString: j["tx"] = host::utf8_or_1252(d.text); break;
    default: break;
  }
  return j;
}

// Whether two displays draw alike for an element of this kind.
bool same_display(const host::Display& a, const host::Display& b) { return a == b; }

// For a message that could be read but asks for something not allowed. 1008 is the WebSocket close
// code for a policy violation; receive() uses 1007 and 1009 for text that cannot be taken as a
// message at all.
Refusal bad(std::string reason) { return {1008, std::move(reason)}; }

// A file's time and size, to see that it changed (zero when it cannot be read).
std::pair<std::filesystem::file_time_type, uintmax_t> stamp_of(const std::filesystem::path& file) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(file, ec);
  const auto size = std::filesystem::file_size(file, ec);
  // On failure file_size() returns the largest uintmax_t, which is turned into 0 here.
  // watch_panel() reads a size of 0 as a file not ready yet, and so treats an empty file the same
  // way.
  return {ec ? std::filesystem::file_time_type{} : time, ec ? 0 : size};
}

// A whole number in [low, high) from a JSON field, or a refusal text.
std::optional<std::string> whole(const json& m, const char* field, int64_t low, int64_t high, int64_t& out) {
  // Returns nothing on success and a text for the refusal otherwise; out is written only on
  // success. The upper bound is exclusive: with low 1 and high 3, the values 1 and 2 pass and 3 is
  // reported as outside 1..2. With an empty range, such as a gauge index when there are no gauges,
  // each number is refused.
  const auto it = m.find(field);
  if (it == m.end()) return std::string("'") + field + "' is missing";
  if (!it->is_number()) return std::string("'") + field + "' is not a number";
  // Read as a double so that 3, 3.0 and 3e0 are all taken as the same whole number, while 3.5 is
  // refused.
  const double d = it->get<double>();
  if (!std::isfinite(d) || d != std::floor(d)) return std::string("'") + field + "' is not a whole number";
  // The range is checked before the cast, because converting a double that does not fit into
  // int64_t is undefined.
  if (d < static_cast<double>(low) || d >= static_cast<double>(high))
    return std::string("'") + field + "' = " + host::format_number(d) + " lies outside " + std::to_string(low) + ".." +
           std::to_string(high - 1);
  out = static_cast<int64_t>(d);
  return std::nullopt;
}

}  // namespace

// What the pages were last sent of each gauge: the displays (shared by
// every page that draws itself: a new page is sent them all), the surfaces'
// pictures per density, the server's pictures per density.
struct Workbench::Sent {
  // The surface of one element at one density. A message is replaced and not edited, since the
  // same string may still be queued for several pages.
  struct Surface {
    uint64_t generation = 0;
    std::vector<uint32_t> pixels;                // as last sent
    std::shared_ptr<const std::string> message;  // header and PNG
    uint64_t serial = 0;                         // a new one for every new picture, never 0
  };
  // The server's own picture of a gauge at one density. Its serial stays 0 until one is drawn,
  // which makes it older than every surface that has a picture.
  struct Picture {
    std::shared_ptr<const std::string> message;  // header and RGBA pixels
    uint64_t serial = 0;
  };
  struct Gauge {
    bool valid = false;  // displays hold what the pages were sent
    std::vector<host::Display> displays;
    // Keyed by density first: pages at density 1 and 2 need different pixels of the same element,
    // each with its own generation and serial.
    std::map<std::pair<int, uint32_t>, Surface> surfaces;  // (scale, element)
    std::map<int, Picture> pictures;                       // by scale: the server's
  };
  // Indexed like the cockpit's gauges(). forget_gauges() must run after that list changes, or the
  // indexes stop matching.
  std::vector<Gauge> gauges;
  // Keyed by gauge index. gauge_bitmaps() fills both maps together and forget_gauges() clears
  // both, so an entry in one means an entry in the other.
  std::map<size_t, std::shared_ptr<Fetched>> descriptions, atlases;  // fetched once per description
  // The description serial each cached pair was made from. A different serial in the cockpit makes
  // gauge_bitmaps() build the pair again.
  std::map<size_t, uint64_t> fetched_serial;
};

Workbench::Workbench(std::unique_ptr<Cockpit> cockpit, WorkbenchOptions options)
    : cockpit_(std::move(cockpit)),
      options_(std::move(options)),
      sent_(std::make_unique<Sent>()),
      replays_(std::make_unique<Replays>()) {
  // Goes into the tags of the fetched descriptions and bitmaps. Without it, an answer a browser
  // kept from an earlier run could match a description serial used again in this one.
  epoch_ = std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  forget_gauges();
  std::error_code ec;
  // The times at the start are what watch_modules() compares with, so its first look reloads only
  // files that changed since. The error_code overload keeps an unreadable file from throwing out
  // of the constructor.
  for (const auto& [name, file] : cockpit_->module_files())
    module_times_[name] = std::filesystem::last_write_time(file, ec);
  if (!cockpit_->panel_file().empty()) panel_stamp_ = stamp_of(cockpit_->panel_file());
}

// Defaulted here, where Sent and Replays are complete types, as unique_ptr needs to delete them.
// Destroying replays_ waits for a replay still running.
Workbench::~Workbench() = default;

// Seconds per update: a rate of 20 gives 0.05. A rate of zero, below zero, infinite or NaN falls
// back to 1/18, so advance() is not handed a zero or endless step.
double Workbench::period() const {
  const double rate = cockpit_->update_rate();
  return rate > 0 && std::isfinite(rate) ? 1.0 / rate : 1.0 / 18.0;
}

// Forgets what was sent, so that the next update sends the gauges whole. last_serial_ runs on, so
// a new picture cannot share a serial with one a page had before. The renderer's entries are not
// touched; they must be dropped earlier, while the old descriptions can still be asked for.
void Workbench::forget_gauges() {
  for (Sent::Gauge& g : sent_->gauges) (void)g;
  sent_->gauges.assign(cockpit_->gauges().size(), {});
  sent_->descriptions.clear();
  sent_->atlases.clear();
}

// How much larger the placement is than the bitmap, by width alone: a 200 pixel bitmap placed 300
// wide gives 1.5. Without a usable width it is 1. The gauge must be open, since its description is
// asked for.
double Workbench::placement_scale(size_t gauge) const {
  const GaugeInfo& g = cockpit_->gauges()[gauge];
  const int w = cockpit_->description(gauge).gauge.width;
  return w > 0 && g.width > 0 ? static_cast<double>(g.width) / w : 1.0;
}

// Only the pointer is kept, so detach() must be called before the Client is destroyed. The page
// takes no part in broadcasts until its hello.
void Workbench::attach(Client& client) {
  clients_.push_back(&client);
  sent_pictures_[&client].clear();
  std::clog << "panelhost serve: a page connected (" << clients_.size() << " open)" << std::endl;
}

// Undoes attach() and removes each pointer to the client held here: the press, the replay jobs,
// the list and the picture serials. The press is let go first, while the client is still listed,
// so its own recorder hears the release as well.
void Workbench::detach(Client& client) {
  if (holder_ == &client) {
    // A page gone with the button down lets go.
    if (auto g = cockpit_->pressed()) cockpit_->pointer(*g, session::Pointer::release, 0, 0);
    // Cleared so that a later page created at the same address is not taken for the one holding
    // the button.
    holder_ = nullptr;
    for (Recorder* r : recorders()) r->release();
  }
  // The replay itself runs on; take_replays() then drops its script instead of sending to a page
  // that is gone.
  for (auto& job : replays_->jobs)
    if (job->client == &client) job->client = nullptr;
  clients_.erase(std::remove(clients_.begin(), clients_.end(), &client), clients_.end());
  sent_pictures_.erase(&client);
  std::clog << "panelhost serve: a page left (" << clients_.size() << " open)" << std::endl;
}

// ------------------------------------------------------------ pictures ----

std::shared_ptr<const std::string> Workbench::draw(size_t gauge, double scale) {
  // The gauge at its placement's size, times the page's density, from its
  // values (its surfaces painted at that scale just before).
  const host::render::Image& image =
      renderer_.draw(cockpit_->description(gauge), cockpit_->frame(gauge), scale * placement_scale(gauge));
  // Counts drawings, not sends: a picture that turns out equal to the last one is counted here but
  // goes to no page in send_changes().
  ++statistics_.pictures_drawn;
  auto frame = std::make_shared<std::string>();
  // The 16 bytes are the four numbers written below: magic, gauge, size and density. The pixels
  // follow, four bytes each.
  frame->reserve(16 + image.pixels.size() * 4);
  put32(*frame, kPictureMagic);
  put32(*frame, static_cast<uint32_t>(gauge));
  // Both sides share one number, so each must be below 65536: 300 by 200 is written as 200 * 65536
  // + 300 = 13107500.
  put32(*frame, static_cast<uint32_t>(image.width) | (static_cast<uint32_t>(image.height) << 16));
  put32(*frame, static_cast<uint32_t>(scale));
  append_rgba(*frame, image);
  return frame;
}

namespace {

// A drawing surface's picture as the page takes it: a 16-byte header
// (magic, gauge, element, width | height << 16) and the pixels as PNG.
std::shared_ptr<const std::string> surface_message(size_t gauge, const session::SurfacePicture& p) {
  host::render::Image image(p.width, p.height);
  // The top byte of a surface's pixel is replaced by full alpha, so the page gets an opaque
  // picture whatever that byte held.
  for (size_t k = 0; k < image.pixels.size(); ++k) image.pixels[k] = 0xFF000000u | (p.pixels[k] & 0xFFFFFF);
  std::string error;
  const std::vector<uint8_t> png = host::render::encode_png(image, error);
  auto m = std::make_shared<std::string>();
  put32(*m, kSurfaceMagic);
  put32(*m, static_cast<uint32_t>(gauge));
  put32(*m, p.element);
  put32(*m, static_cast<uint32_t>(p.width) | (static_cast<uint32_t>(p.height) << 16));
  m->append(reinterpret_cast<const char*>(png.data()), png.size());
  return m;
}

// The key a surface's picture is queued under: apart from any gauge picture.
constexpr size_t kSurfaceKeys = ~(~size_t{0} >> 1);  // the top bit, of a 32-bit size too
// Gauge 3, element 5 gives 0x30005 plus the top bit. Gauge pictures use the plain gauge index as
// their key, so the two kinds cannot meet, and send_to() tells them apart by that bit. Elements
// are told apart by their low 16 bits only.
size_t surface_key(size_t gauge, uint32_t element) { return kSurfaceKeys | (gauge << 16) | (element & 0xFFFF); }

}  // namespace

// Queues a picture for one page unless it was last sent the same serial. With always set it goes
// regardless, as send_everything() needs for a page that starts anew or changes its density; the
// serial is noted then too, so the next send_changes() does not repeat it.
void Workbench::send_to(Client& client, size_t key, const std::shared_ptr<const std::string>& message, uint64_t serial,
                        bool always) {
  // A key not seen before starts at 0, which no drawn picture has as its serial, so the first one
  // goes out.
  uint64_t& last = sent_pictures_[&client][key];
  if (!always && last == serial) return;
  last = serial;
  client.send_picture(key, message);
  if (key & kSurfaceKeys) {
    ++statistics_.surfaces_sent;
    statistics_.surface_bytes_sent += message->size();
  } else {
    ++statistics_.pictures_sent;
    statistics_.picture_bytes_sent += message->size();
  }
}

// Sends what differs from the last update. Each gauge's displays are compared once for all pages,
// and its surfaces and pictures once per density in use. Every greeted page at that density then
// gets the pictures whose serial it lacks.
void Workbench::send_changes() {
  // Each page gets the pictures that are not the ones it was last sent
  // (another page may have had the new one drawn before this update).
  std::set<int> page_scales, server_scales;
  // Densities are collected from the greeted pages only, so nothing is painted for one that no
  // page uses. They are kept apart by who draws, because a page that draws itself needs the
  // surfaces but not the whole gauge.
  for (Client* c : clients_)
    if (c->greeted) (c->page_draws ? page_scales : server_scales).insert(static_cast<int>(c->scale));
  // Without such a page no frame message is built, but the displays are still compared: the result
  // also decides whether the server's picture is drawn again.
  const bool any_page = !page_scales.empty();
  std::set<int> scales = page_scales;
  scales.insert(server_scales.begin(), server_scales.end());
  const auto& gauges = cockpit_->gauges();
  json changed = json::array();
  for (size_t g = 0; g < gauges.size(); ++g) {
    Sent::Gauge& sent = sent_->gauges[g];
    if (!gauges[g].open || !cockpit_->window_shown(gauges[g].window)) {
      // Sent whole when its window shows again.
      sent.valid = false;
      // Dropped so that the server's picture is drawn afresh when the window returns. The surfaces
      // stay, so one that has not changed meanwhile keeps its serial and is not sent twice to the
      // same page.
      sent.pictures.clear();
      continue;
    }
    const session::GaugeDescription& d = cockpit_->description(g);
    bool displays_changed = false;
    {
      const session::GaugeFrame& f = cockpit_->frame(g);
      json list = json::array();
      // The shorter of the two lists, since each display needs its element's description to be
      // written.
      const size_t n = std::min(f.elements.size(), d.gauge.elements.size());
      // A different count means another set of elements. Marking the gauge invalid makes the loop
      // send each one, even those that happen to equal the default display just filled in.
      if (!sent.valid || sent.displays.size() != n) sent.displays.assign(n, host::Display{}), sent.valid = false;
      for (size_t i = 0; i < n; ++i) {
        if (sent.valid && same_display(sent.displays[i], f.elements[i])) continue;
        sent.displays[i] = f.elements[i];
        json e = display_json(d.gauge.elements[i], f.elements[i]);
        e["i"] = i;
        list.push_back(std::move(e));
      }
      sent.valid = true;
      displays_changed = !list.empty();
      // A gauge's entry is its index followed by its changed elements, for example [3, [{"i": 0,
      // "a": 12.5}]] when only the first element, a needle, has turned.
      if (displays_changed && any_page) changed.push_back(json::array({g, std::move(list)}));
    }
    const bool has_surface = std::any_of(d.gauge.elements.begin(), d.gauge.elements.end(),
                                         [](const host::ElementDescription& e) { return e.drawing_surface; });
    for (int scale : scales) {
      bool surface_changed = false;
      // Created even for a density that only self-drawing pages use. It then stays empty, and the
      // check of server_scales below skips the drawing.
      Sent::Picture& picture = sent.pictures[scale];
      if (has_surface) {
        cockpit_->paint_surfaces(g, scale * placement_scale(g));
        // The frame is asked for again after the painting, because that is what brings its
        // surfaces to this scale.
        for (const session::SurfacePicture& p : cockpit_->frame(g).surfaces) {
          Sent::Surface& s = sent.surfaces[{scale, p.element}];
          // Two checks, the cheap one first: an unchanged generation skips the pixels altogether.
          // A new generation with the same pixels is only noted, which saves encoding a PNG and
          // leaves the serial alone, so no page is sent a picture it has.
          if (!s.message || s.generation != p.generation) {
            s.generation = p.generation;
            if (!s.message || s.pixels != p.pixels) {
              s.pixels = p.pixels;
              s.message = surface_message(g, p);
              s.serial = ++last_serial_;
            }
          }
          // A surface newer than the server's picture (painted for a page
          // that said hello) is drawn into it too.
          surface_changed |= s.serial > picture.serial;
          for (Client* c : clients_)
            if (c->greeted && c->page_draws && static_cast<int>(c->scale) == scale)
              send_to(*c, surface_key(g, p.element), s.message, s.serial, false);
        }
      }
      // From here on it is the server's own picture, which only pages that do not draw themselves
      // take.
      if (!server_scales.count(scale)) continue;
      if (!picture.message || displays_changed || surface_changed) {
        auto frame = draw(g, scale);
        // A changed value need not change a pixel, such as a needle turned by a tiny angle.
        // Comparing the bytes keeps the old serial then, and no page is sent the same picture
        // again.
        if (!picture.message || *picture.message != *frame) {
          picture.message = std::move(frame);
          picture.serial = ++last_serial_;
        }
      }
      // Run even when nothing was drawn just now: a page may still lack a picture made since for
      // another page at this density.
      for (Client* c : clients_)
        if (c->greeted && !c->page_draws && static_cast<int>(c->scale) == scale)
          send_to(*c, g, picture.message, picture.serial, false);
    }
  }
  // Nothing moved, or no page draws itself. Pictures have been queued above in either case.
  if (changed.empty()) return;
  // Written once and sent to each self-drawing page, as they all share one record of what was
  // sent.
  const std::string text = json{{"type", "frame"}, {"gauges", std::move(changed)}}.dump();
  for (Client* c : clients_)
    if (c->greeted && c->page_draws) {
      c->send_text(text);
      ++statistics_.frames_sent;
      statistics_.frame_bytes_sent += text.size();
    }
}

// --------------------------------------------------------------- state ----

std::optional<std::string> Workbench::background(uint32_t window) const {
  // The caller gives only a window's id; the path read is the one the cockpit holds for it. An
  // unknown id, a window without a background and a file that cannot be opened all give no value.
  for (const WindowInfo& w : cockpit_->windows()) {
    if (w.id != window || w.background.empty()) continue;
    std::ifstream in(w.background, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  return std::nullopt;
}

// The panel message: all that a page needs before values mean something to it. greet() sends it
// first, and it must be sent again when gauges or windows are replaced, since the other messages
// refer to its indexes and ids.
std::string Workbench::description() const {
  json windows = json::array();
  for (const WindowInfo& w : cockpit_->windows()) {
    // The picture's address changes with the file, so that the browser may
    // keep it as long as it likes.
    json background = nullptr;
    // Takes the errors of the file calls below, so that a missing background does not throw and
    // cost the page the whole message.
    std::error_code ec;
    if (!w.background.empty()) {
      const auto size = std::filesystem::file_size(w.background, ec);
      const auto time = std::filesystem::last_write_time(w.background, ec).time_since_epoch().count();
      background =
          "/api/background/" + std::to_string(w.id) + "?v=" + std::to_string(size) + "-" + std::to_string(time);
    }
    // Backgrounds are named relative to the panel file: /p/img/a.png beside /p/panel.cfg becomes
    // img/a.png. save_panel() joins the same folder in front again, so the name makes the round
    // trip.
    const std::filesystem::path folder = cockpit_->panel_file().parent_path();
    windows.push_back(
        {{"id", w.id},
         {"section", w.section},
         {"visible", w.visible},
         {"backgroundName",
          w.background.empty()
              ? std::string()
              : w.background.lexically_normal().lexically_relative(folder.lexically_normal()).generic_string()},
         {"title", w.title},
         {"x", w.x},
         {"y", w.y},
         {"width", w.width},
         {"height", w.height},
         {"shown", cockpit_->window_shown(w.id)},
         {"background", background}});
  }
  // Each gauge by its placement and the version of its description, which
  // the page fetches (api/gauge/N?v=SERIAL) and the browser keeps.
  json gauges = json::array();
  // Sets, because many gauges share the same failures and help texts; each name then travels once
  // in the message.
  std::set<uint32_t> failure_keys, help_ids;
  json names = json::object();
  const auto& list = cockpit_->gauges();
  for (size_t g = 0; g < list.size(); ++g) {
    const GaugeInfo& info = list[g];
    // A gauge stopped (its module could not be loaded again) or left out:
    // its place, nothing to draw or work.
    json entry = {{"index", g},
                  {"key", info.key},
                  {"window", info.window},
                  {"module", info.module},
                  {"gauge", info.gauge},
                  {"x", info.x},
                  {"y", info.y},
                  {"width", info.width},
                  {"height", info.height},
                  {"open", info.open},
                  {"stopped", !info.open}};
    // Only an open gauge has its description asked for here. One that is not open gives its
    // placement's size as its bitmap's size, so the page's scale for it comes out as 1.
    if (info.open) {
      const session::GaugeDescription& d = cockpit_->description(g);
      // Sent as text because a JavaScript number is exact for whole numbers only up to 2^53, and
      // the page must hand the serial back unchanged.
      entry["serial"] = std::to_string(d.serial);
      entry["bitmapWidth"] = d.gauge.width;
      entry["bitmapHeight"] = d.gauge.height;
      for (const host::ElementDescription& e : d.gauge.elements)
        for (const host::FailureDescription& f : e.failures) failure_keys.insert(f.key);
      for (const host::AreaDescription& a : d.gauge.areas) {
        if (a.help_id) help_ids.insert(a.help_id);
        if (a.type == frame::kMouseChild && a.key_event)
          names[std::to_string(a.key_event)] = cockpit_->key_event_name(a.key_event);
      }
    } else {
      entry["bitmapWidth"] = info.width;
      entry["bitmapHeight"] = info.height;
    }
    gauges.push_back(std::move(entry));
  }
  json help = json::object();
  for (uint32_t id : help_ids) help[std::to_string(id)] = help_text(id);
  json variables = json::array();
  for (const VariableInfo& v : cockpit_->variables())
    variables.push_back({{"token", v.token},
                         {"name", v.name},
                         {"unit", v.unit},
                         {"integer", v.integer},
                         {"minimum", v.minimum},
                         {"maximum", v.maximum},
                         {"simulated", v.simulated}});
  json failure_names = json::object();
  for (uint32_t key : failure_keys) failure_names[std::to_string(key)] = cockpit_->failure_name(key);
  return json{{"type", "panel"},
              {"windows", windows},
              {"gauges", gauges},
              {"variables", variables},
              {"failureKeys", failure_keys},
              {"failureNames", failure_names},
              {"flights", cockpit_->flights()},
              {"flight", cockpit_->flight()},
              {"updateRate", cockpit_->update_rate()},
              {"eventNames", names},
              {"helpTexts", help},
              {"panelFile", cockpit_->panel_file().filename().string()},
              {"drawsPictures", kDrawsPictures},
              {"editable", options_.panel_editable},
              {"notEditable", options_.not_editable},
              {"panelError", panel_error_}}
      .dump();
}

namespace {

// A new page sees the last 200 key events of the log.
size_t first_recent_event(size_t logged) { return logged > 200 ? logged - 200 : 0; }

// Degrees to a millimetre or so: the map's pixels are 200 metres, and the
// shortest text of a rounded number is shorter.
double rounded(double degrees, double step) { return std::round(degrees / step) * step; }

// What the flight map reads of the GPS, for the track and plan the page
// draws over it: where the aircraft is and its heading (the map's up), the
// active leg; and the plan's waypoints.
json gps_json(const GpsPicture& p) {
  // The rounding also cuts traffic: send_state() compares this object's text with the last one, so
  // a drift smaller than the steps sends nothing. A latitude of 47.123456789 becomes 47.12345679.
  return {{"latitude", rounded(p.latitude, 1e-8)},
          {"longitude", rounded(p.longitude, 1e-8)},
          {"heading", rounded(p.heading, 1e-6)},
          {"legActive", p.leg_active},
          {"active", p.active}};
}

// Kept apart from the position because the plan seldom changes while the position moves
// constantly; each is compared and sent separately.
json plan_json(const GpsPicture& p) {
  json plan = json::array();
  for (const GpsWaypoint& w : p.plan)
    plan.push_back({{"name", host::utf8_or_1252(w.name)},
                    {"latitude", rounded(w.latitude, 1e-8)},
                    {"longitude", rounded(w.longitude, 1e-8)},
                    {"shown", w.shown}});
  return plan;
}

// The tokens the gauges read that the aircraft does not simulate, so far.
std::vector<uint32_t> unsimulated_tokens(const Cockpit& cockpit) {
  // In the order of the cockpit's variables. send_state() compares whole lists, so another order
  // would count as a change.
  std::vector<uint32_t> tokens;
  for (const VariableInfo& v : cockpit.variables())
    if (!v.simulated) tokens.push_back(v.token);
  return tokens;
}

// The state message: the aircraft's clock and controls, the values and
// windows given, the key events logged from first_event on, (when given)
// every token read that the aircraft does not simulate, a row each on the
// page, and the GPS and plan when given (not null).
std::string state_text(const Cockpit& cockpit, const json& values, const json& windows, size_t first_event,
                       const std::vector<uint32_t>* unsimulated, const json& gps = nullptr,
                       const json& plan = nullptr) {
  json events = json::array();
  const auto& log = cockpit.event_log();
  // A first_event equal to the log's size adds nothing, which is the usual case between two key
  // events.
  for (size_t k = first_event; k < log.size(); ++k)
    events.push_back({{"time", log[k].time},
                      {"id", log[k].id},
                      {"value", log[k].value},
                      {"known", log[k].known},
                      {"name", cockpit.key_event_name(log[k].id)}});
  json stopped = json::array();
  for (const session::Stopped& s : cockpit.stopped_modules())
    stopped.push_back({{"module", host::utf8_or_1252(s.module)}, {"reason", host::utf8_or_1252(s.reason)}});
  json state = {{"type", "state"},
                {"time", cockpit.time()},
                {"paused", cockpit.paused()},
                {"rate", cockpit.time_rate()},
                {"flight", cockpit.flight()},
                {"failures", cockpit.failures()},
                {"failures_set", cockpit.failures_set()},
                {"stopped", stopped},
                {"values", values},
                {"windows", windows},
                {"events", events}};
  // Absent means unchanged, not gone: a page has to keep its last position, plan and list of
  // tokens when a field is missing.
  if (!gps.is_null()) state["gps"] = gps;
  if (!plan.is_null()) state["plan"] = plan;
  if (unsimulated) state["unsimulated"] = *unsimulated;
  return state.dump();
}

}  // namespace

// Sends all greeted pages what changed since the last such message and remembers it for the next.
// The sent_ members are shared by the pages; a newcomer gets its full state from greet(), which
// leaves them alone, so its arrival costs the others nothing. With everything set, all values are
// sent and the recent events repeated.
void Workbench::send_state(bool everything) {
  json values = json::object();
  for (const VariableInfo& v : cockpit_->variables()) {
    const host::Value now = cockpit_->value(v.token);
    const auto it = sent_values_.find(v.token);
    if (everything || it == sent_values_.end() || !same(it->second, now)) {
      values[std::to_string(v.token)] = value_json(now);
      sent_values_[v.token] = now;
    }
  }
  json windows = json::object();
  for (const WindowInfo& w : cockpit_->windows()) {
    const bool shown = cockpit_->window_shown(w.id);
    const auto it = sent_windows_.find(w.id);
    if (everything || it == sent_windows_.end() || it->second != shown) windows[std::to_string(w.id)] = shown;
    sent_windows_[w.id] = shown;
  }
  json gps, plan;
  // Both stay null unless something changed, and state_text() leaves null ones out. Without a GPS
  // neither is sent.
  if (const auto p = cockpit_->gps()) {
    json now = gps_json(*p), now_plan = plan_json(*p);
    std::string text = now.dump(), plan_text = now_plan.dump();
    if (everything || text != sent_gps_) gps = std::move(now), sent_gps_ = std::move(text);
    if (everything || plan_text != sent_plan_) plan = std::move(now_plan), sent_plan_ = std::move(plan_text);
  }
  const size_t logged = cockpit_->event_log().size();
  if (sent_events_ > logged) sent_events_ = 0;  // the log started again (restart)
  // A token newly read that the aircraft lacks becomes a row on every page.
  std::vector<uint32_t> unsimulated = unsimulated_tokens(*cockpit_);
  // The whole list goes out, not just the additions, so a page can replace its rows.
  const bool new_rows = everything || unsimulated != sent_unsimulated_;
  sent_unsimulated_ = unsimulated;
  // Sent even when nothing differs, because the message also carries the clock, the pause and the
  // rate.
  broadcast(state_text(*cockpit_, values, windows, everything ? first_recent_event(logged) : sent_events_,
                       new_rows ? &unsimulated : nullptr, gps, plan));
  sent_events_ = logged;
}

// Pages that have not said hello are passed over: they have no panel message yet to which the text
// could apply.
void Workbench::broadcast(const std::string& text) {
  for (Client* c : clients_)
    if (c->greeted) c->send_text(text);
}

// Brings one page up to date from nothing: the panel, the full state, then the gauges, in that
// order because each refers to the one before. It is also run for pages already greeted when
// modules or the panel were replaced, so it must not rely on what the page had.
void Workbench::greet(Client& client) {
  client.send_text(description());
  json values = json::object();
  for (const VariableInfo& v : cockpit_->variables())
    values[std::to_string(v.token)] = value_json(cockpit_->value(v.token));
  json windows = json::object();
  for (const WindowInfo& w : cockpit_->windows()) windows[std::to_string(w.id)] = cockpit_->window_shown(w.id);
  json gps, plan;
  if (const auto p = cockpit_->gps()) gps = gps_json(*p), plan = plan_json(*p);
  const std::vector<uint32_t> unsimulated = unsimulated_tokens(*cockpit_);
  client.send_text(state_text(*cockpit_, values, windows, first_recent_event(cockpit_->event_log().size()),
                              &unsimulated, gps, plan));
  // From here on broadcast() and send_changes() include this page.
  client.greeted = true;
  send_everything(client);
}

// Unlike send_changes() this compares with nothing the page had. It serves a greeting and a change
// of density, where the page holds either nothing or pictures of the wrong size.
void Workbench::send_everything(Client& client) {
  // Every shown gauge as it stands: all its displays and its surfaces'
  // pictures at the page's density, or the server's pictures.
  const auto& gauges = cockpit_->gauges();
  const int scale = static_cast<int>(client.scale);
  json all = json::array();
  for (size_t g = 0; g < gauges.size(); ++g) {
    // A hidden gauge is left out without loss: send_changes() marks it invalid while hidden and
    // sends it whole once its window shows.
    if (!gauges[g].open || !cockpit_->window_shown(gauges[g].window)) continue;
    const session::GaugeDescription& d = cockpit_->description(g);
    const bool has_surface = std::any_of(d.gauge.elements.begin(), d.gauge.elements.end(),
                                         [](const host::ElementDescription& e) { return e.drawing_surface; });
    if (has_surface) cockpit_->paint_surfaces(g, scale * placement_scale(g));
    Sent::Gauge& sent = sent_->gauges[g];
    if (!client.page_draws) {
      Sent::Picture& picture = sent.pictures[scale];
      auto frame = draw(g, scale);
      // The shared record is brought up to date along the way. If the picture is new, its new
      // serial makes the next send_changes() pass it to the other pages at this density.
      if (!picture.message || *picture.message != *frame) {
        picture.message = std::move(frame);
        picture.serial = ++last_serial_;
      }
      send_to(client, g, picture.message, picture.serial, true);
      continue;
    }
    // sent.displays is not updated here, as it stands for what the other pages have. A change
    // since the last update therefore reaches this page twice, with the same values.
    const session::GaugeFrame& f = cockpit_->frame(g);
    json list = json::array();
    for (size_t i = 0; i < std::min(f.elements.size(), d.gauge.elements.size()); ++i) {
      json e = display_json(d.gauge.elements[i], f.elements[i]);
      e["i"] = i;
      list.push_back(std::move(e));
    }
    all.push_back(json::array({g, std::move(list)}));
    for (const session::SurfacePicture& p : f.surfaces) {
      Sent::Surface& s = sent.surfaces[{scale, p.element}];
      if (!s.message || s.generation != p.generation || s.pixels != p.pixels) {
        s.generation = p.generation;
        s.pixels = p.pixels;
        s.message = surface_message(g, p);
        // The new serial also tells send_changes() that the server's picture at this density is
        // older than the surface and must be drawn again.
        s.serial = ++last_serial_;
      }
      send_to(client, surface_key(g, p.element), s.message, s.serial, true);
    }
  }
  if (client.page_draws) client.send_text(json{{"type", "frame"}, {"gauges", std::move(all)}}.dump());
}

// ------------------------------------------------------------ stepping ----

void Workbench::step() {
  // One update of the panel, in a fixed order: finished replays, the held press, the recorders,
  // the cockpit's advance, then what the pages see. Sending before the advance would show the
  // pages the state of the step before.
  ++statistics_.steps;
  take_replays();
  // A held press repeats once per update, before the update shows it.
  const bool repeated = cockpit_->pressed() && cockpit_->repeat();
  // The recorders hear of each step, and whether a press repeated in it while a page holds it.
  // After a reload holder_ is null, so a repeat is then not recorded as a pilot's.
  for (Recorder* r : recorders()) r->step(repeated && holder_);
  if (options_.stress) cockpit_->stress(statistics_.steps);
  // Advances by the nominal period, not by measured time, so the panel's time depends on how often
  // step() is called.
  cockpit_->advance(period());
  send_changes();
  // What changed of the values, windows and events goes out every step.
  send_state(false);
}

// Looks for changed files by their time, the panel file first and then each module. A module that
// loads makes all pages start anew; one that is refused does so only if it altered a gauge after
// all.
void Workbench::watch_modules() {
  if (!options_.watch_modules) return;
  watch_panel();
  std::error_code ec;
  for (const auto& [name, file] : cockpit_->module_files()) {
    // A file gone or being replaced just now is looked at again later; the
    // module loaded runs on meanwhile.
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec) continue;
    auto& known = module_times_[name];
    if (known == time) continue;
    // Noted before the attempt, so a file that cannot be loaded is reported once and not tried
    // again until its time changes.
    known = time;
    // What each gauge is before: a refused file changes nothing.
    const auto& gauges = cockpit_->gauges();
    std::vector<std::pair<bool, uint64_t>> before;
    for (size_t g = 0; g < gauges.size(); ++g) {
      before.push_back({gauges[g].open, gauges[g].open ? cockpit_->description(g).serial : 0});
      // Must come before the reload: the renderer is told through the old description, which
      // cannot be asked for afterwards.
      if (gauges[g].open && gauges[g].module == name) renderer_.forget(cockpit_->description(g));
    }
    std::string failure;
    try {
      cockpit_->reload_module(name);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // A reload that worked counts as a change. After a failure the gauges are compared: one that
    // was open with serial 7 and is now stopped reads {true, 7} before and {false, 0} after, so
    // the pages must be told.
    bool changed = failure.empty() || gauges.size() != before.size();
    for (size_t g = 0; !changed && g < gauges.size(); ++g)
      changed =
          before[g] != std::pair<bool, uint64_t>{gauges[g].open, gauges[g].open ? cockpit_->description(g).serial : 0};
    if (!failure.empty())
      broadcast(json{{"type", "notice"}, {"text", "reloading " + name + " failed: " + failure}}.dump());
    if (!changed) continue;
    // Else every page sees the panel anew.
    holder_ = nullptr;
    for (Recorder* r : recorders()) {
      r->release();
      r->note(name + " was reloaded here (the replay runs the file as it is now)");
    }
    // Before the greetings, so that they store their pictures in the fresh record and do not
    // compare with those of the old module.
    forget_gauges();
    if (failure.empty()) broadcast(json{{"type", "notice"}, {"text", "reloaded " + name}}.dump());
    for (Client* c : clients_)
      if (c->greeted) greet(*c);
  }
}

// -------------------------------------------------------- panel editor ----

namespace {

// ok tells a file that could not be opened from an empty one; both give an empty string.
std::string read_bytes(const std::filesystem::path& file, bool& ok) {
  std::ifstream in(file, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream bytes;
  if (ok) bytes << in.rdbuf();
  return bytes.str();
}

// Follows whole(): a text for the refusal, or nothing once out is set. An empty string passes.
std::optional<std::string> text_field(const json& m, const char* field, std::string& out) {
  const auto it = m.find(field);
  if (it == m.end() || !it->is_string()) return std::string("'") + field + "' is a text";
  out = it->get<std::string>();
  return std::nullopt;
}

}  // namespace

// To be called before the cockpit builds a new panel, while the old descriptions still exist.
// Gauges that are not open are skipped.
void Workbench::forget_drawings() {
  const auto& gauges = cockpit_->gauges();
  for (size_t g = 0; g < gauges.size(); ++g)
    if (gauges[g].open) renderer_.forget(cockpit_->description(g));
}

// The last step after the cockpit's panel was replaced: the pages are greeted with it and then
// told why. An empty notice comes from a failed rebuild; the pages are still greeted, as the
// gauges may differ and the panel message carries the error, but no notice is sent or recorded.
void Workbench::panel_rebuilt(const std::string& notice) {
  if (!notice.empty())
    for (Recorder* r : recorders())
      r->note("the panel was built anew here (" + notice + "); the replay flies the panel file as it is now");
  forget_gauges();
  // The new panel may have other windows, so the next send_state() sends the visibility of each
  // one again.
  sent_windows_.clear();
  for (Client* c : clients_)
    if (c->greeted) greet(*c);
  if (!notice.empty()) broadcast(json{{"type", "notice"}, {"text", notice}}.dump());
}

void Workbench::watch_panel() {
  const std::filesystem::path file = cockpit_->panel_file();
  if (file.empty()) return;
  const auto stamp = stamp_of(file);
  if (stamp == panel_stamp_ || stamp.second == 0) return;  // unchanged, or being rewritten
  // Noted before the file is read and built, so that a panel with a mistake in it is reported once
  // and not at each look.
  panel_stamp_ = stamp;
  bool ok = false;
  const std::string text = read_bytes(file, ok);
  // A file saved again with the same text, or written by save_panel(), needs no rebuild and would
  // only take the press from a page.
  if (!ok || text == cockpit_->panel_text()) return;
  // On failure rebuild_panel() has greeted the pages already, so this message follows the panel
  // message.
  if (!rebuild_panel(text)) {
    broadcast(json{{"type", "panelError"}, {"text", panel_error_}}.dump());
    return;
  }
  panel_rebuilt("reloaded " + file.filename().string());
}

// Builds the panel from text. On success the caller must still call panel_rebuilt() with its
// notice; on failure that has been done here, and panel_error_ holds the reason.
bool Workbench::rebuild_panel(const std::string& text) {
  holder_ = nullptr;
  for (Recorder* r : recorders()) r->release();
  // Order matters: once reload_panel() has run, the old descriptions are gone and their drawings
  // could no longer be named to the renderer.
  forget_drawings();
  try {
    cockpit_->reload_panel(text);
  } catch (const std::exception& e) {
    // Set before the greeting, because the panel message includes it; pages that connect later see
    // the error too, until a rebuild succeeds.
    panel_error_ = e.what();
    panel_rebuilt("");
    return false;
  }
  panel_error_.clear();
  return true;
}

// Fails in two ways: a malformed message is refused, while a well-formed edit that cannot be saved
// is answered with a 'saved' message whose ok is false and which gives the reason. The argument is
// the parsed JSON from receive(), passed as a plain pointer.
std::optional<Refusal> Workbench::save_panel(Client& client, const void* message) {
  const json& m = *static_cast<const json*>(message);
  // Returns no refusal, so that 'return answer(...)' ends the method with the message counted as
  // handled.
  const auto answer = [&](bool ok, const std::string& reason, bool conflict) {
    client.send_text(json{{"type", "saved"}, {"ok", ok}, {"reason", reason}, {"conflict", conflict}}.dump());
    return std::nullopt;
  };
  const panel::Config* loaded = cockpit_->panel_config();
  const std::filesystem::path file = cockpit_->panel_file();
  const auto overwrite = m.find("overwrite");
  if (overwrite != m.end() && !overwrite->is_boolean()) return bad("'overwrite' is true or false");
  const auto windows = m.find("windows");
  if (windows == m.end() || !windows->is_array()) return bad("'windows' is a list");

  // The panel as the page edited it, over the one loaded: windows by their
  // section, gauges by their key (new ones without). A background is named
  // relative to the panel file's folder; the reader holds it there.
  panel::Config edited = loaded ? *loaded : panel::Config{};
  edited.file = file;
  // The page sends the full list of windows, so one it leaves out is removed. What else the loaded
  // configuration holds is kept by the copy above.
  edited.windows.clear();
  const std::filesystem::path folder = file.parent_path();
  for (const json& w : *windows) {
    if (!w.is_object()) return bad("a window is an object");
    panel::Window win{};
    int64_t n = 0;
    std::string background;
    if (auto e = text_field(w, "section", win.section)) return bad(*e);
    if (auto e = text_field(w, "title", win.title)) return bad(*e);
    if (auto e = text_field(w, "background", background)) return bad(*e);
    // An upper bound of 2^32, exclusive, so the cast to uint32_t below loses nothing.
    if (auto e = whole(w, "ident", 0, int64_t{1} << 32, n)) return bad(*e);
    win.id = static_cast<uint32_t>(n);
    int64_t x = 0, y = 0, width = 0, height = 0;
    if (auto e = whole(w, "x", -16384, 16385, x)) return bad(*e);
    if (auto e = whole(w, "y", -16384, 16385, y)) return bad(*e);
    if (auto e = whole(w, "width", 1, 16385, width)) return bad(*e);
    if (auto e = whole(w, "height", 1, 16385, height)) return bad(*e);
    win.x = static_cast<int>(x), win.y = static_cast<int>(y);
    win.width = static_cast<int>(width), win.height = static_cast<int>(height);
    const auto visible = w.find("visible");
    if (visible == w.end() || !visible->is_boolean()) return bad("'visible' is true or false");
    win.visible = *visible;
    if (win.title.find_first_of("\r\n") != std::string::npos || background.find_first_of("\r\n") != std::string::npos)
      return bad("a title or background is one line");
    if (!background.empty()) win.background = folder / background;
    const auto gauges = w.find("gauges");
    if (gauges == w.end() || !gauges->is_array()) return bad("'gauges' is a list");
    for (const json& g : *gauges) {
      if (!g.is_object()) return bad("a gauge is an object");
      panel::Placement p{};
      if (auto e = text_field(g, "key", p.key)) return bad(*e);
      if (auto e = text_field(g, "module", p.module)) return bad(*e);
      if (auto e = text_field(g, "gauge", p.gauge)) return bad(*e);
      int64_t gx = 0, gy = 0, gw = 0, gh = 0;
      if (auto e = whole(g, "x", 0, 16385, gx)) return bad(*e);
      if (auto e = whole(g, "y", 0, 16385, gy)) return bad(*e);
      if (auto e = whole(g, "width", 1, 16385, gw)) return bad(*e);
      if (auto e = whole(g, "height", 1, 16385, gh)) return bad(*e);
      if (p.module.find_first_of(",!;\r\n") != std::string::npos ||
          p.gauge.find_first_of(",!;\r\n") != std::string::npos)
        return bad("a module or gauge name holds no ',', '!', ';' or line end");
      p.x = static_cast<int>(gx), p.y = static_cast<int>(gy), p.width = static_cast<int>(gw);
      // The bitmap's size stays 0 for a gauge that the palette does not offer.
      p.height = static_cast<int>(gh);
      // The gauge's bitmap, as its module says: the writer leaves out a
      // width or height that the bitmap gives.
      for (const PaletteGauge& offered : cockpit_->palette())
        if (offered.module == p.module && offered.gauge == p.gauge)
          p.bitmap_width = offered.width, p.bitmap_height = offered.height;
      win.gauges.push_back(p);
    }
    edited.windows.push_back(std::move(win));
  }
  // Checked after the whole message has been read, so a malformed one is refused in the same way
  // whether or not the panel may be edited.
  if (!options_.panel_editable || !loaded || file.empty()) return answer(false, options_.not_editable, false);

  std::string text;
  try {
    // Everything that can reject the edit happens before the file is written: the text is made
    // from the loaded text, read back, and each gauge checked against its window. An exception
    // leaves both the file and the panel as they were.
    text = panel::write_config_text(cockpit_->panel_text(), edited);
    panel::read_config_text(text, file);  // what is saved must read
    // and fit: every gauge inside its window, at the size the page gave it.
    for (const panel::Window& w : edited.windows)
      for (const panel::Placement& p : w.gauges) panel::check_inside(edited, w, p);
  } catch (const std::exception& e) {
    return answer(false, e.what(), false);
  }
  // The loaded text goes along so that a file changed on disk since can be noticed. That case is
  // answered with conflict set, and the page may ask again with overwrite true.
  const panel::SaveResult saved =
      panel::save_config_text(file, cockpit_->panel_text(), text, overwrite != m.end() && *overwrite);
  if (saved.status != panel::SaveResult::Status::saved)
    return answer(false, saved.message, saved.status == panel::SaveResult::Status::changed_on_disk);
  // Taken at once, so that watch_panel() does not mistake this save for a change from outside.
  panel_stamp_ = stamp_of(file);
  // The file has been written by now, so the answer says that it was saved and that only the
  // building failed.
  if (!rebuild_panel(text))
    return answer(false, "saved, but the panel could not be built from it: " + panel_error_, false);
  // Goes out before the greeting, so the page learns how its save ended before the new panel
  // message arrives.
  answer(true, "", false);
  panel_rebuilt("saved " + file.filename().string());
  return std::nullopt;
}

std::string Workbench::palette() const {
  json gauges = json::array();
  for (const PaletteGauge& g : cockpit_->palette())
    gauges.push_back({{"module", g.module}, {"gauge", g.gauge}, {"width", g.width}, {"height", g.height}});
  // The pictures a window may take: the PNG files in the panel file's
  // folder and the folders below it (two levels), named relative to it.
  json backgrounds = json::array();
  const std::filesystem::path folder = cockpit_->panel_file().parent_path();
  std::error_code ec;
  // Without a panel file the folder is an empty path, so there is nothing to search.
  if (!cockpit_->panel_file().empty())
    for (auto it = std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // Files directly in the folder have depth 0. So a/b/x.png, at depth 2, is listed, while
      // a/b/c/x.png, at depth 3, is passed over and folders at that depth are not entered.
      if (it.depth() > 2) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file(ec) && it->path().extension() == ".png")
        backgrounds.push_back(it->path().lexically_relative(folder).generic_string());
    }
  // A directory is read in no particular order, so sorting keeps the list the same from one
  // request to the next.
  std::sort(backgrounds.begin(), backgrounds.end());
  return json{{"gauges", gauges}, {"backgrounds", backgrounds}}.dump();
}

std::optional<std::string> Workbench::palette_picture(const std::string& module, const std::string& gauge) const {
  // The cockpit's answer is kept under module!gauge, whatever it was, so a gauge without a picture
  // is not tried again on each request.
  const std::string key = module + "!" + gauge;
  auto it = palette_pictures_.find(key);
  if (it == palette_pictures_.end())
    it = palette_pictures_.emplace(key, cockpit_->palette_picture(module, gauge)).first;
  return it->second;
}

std::optional<std::string> Workbench::render_arguments(size_t gauge) const {
  const auto& gauges = cockpit_->gauges();
  if (gauge >= gauges.size() || !gauges[gauge].open) return std::nullopt;
  json sets = json::array();
  for (const VariableInfo& v : cockpit_->variables()) {
    const host::Value value = cockpit_->seen(v.token);
    // The prefix keeps the type: token 12 holding the integer 5 gives 12=int:5, holding the double
    // 0.5 it gives 12=0.5.
    sets.push_back(std::to_string(v.token) + "=" +
                   (std::holds_alternative<int32_t>(value) ? "int:" + std::to_string(std::get<int32_t>(value))
                                                           : host::format_number(std::get<double>(value))));
  }
  const GaugeInfo& g = gauges[gauge];
  std::string module = cockpit_->module_path(gauge);
  for (const auto& [name, file] : cockpit_->module_files())
    if (name == g.module) module = file;  // the file, not the copy a reload runs from
  return json{{"module", host::utf8_or_1252(module)},
              {"gauge", g.gauge},
              {"sets", sets},
              {"scale", placement_scale(gauge)},
              {"failures", cockpit_->failures()}}
      .dump();
}

// The elements as the frame message has them, with path, kind, bitmap and the longer names added.
// Here hidden is present for each element, unlike the short h.
std::optional<std::string> Workbench::elements(size_t gauge) const {
  const auto& gauges = cockpit_->gauges();
  if (gauge >= gauges.size() || !gauges[gauge].open) return std::nullopt;
  const session::GaugeDescription& d = cockpit_->description(gauge);
  const session::GaugeFrame& f = cockpit_->frame(gauge);
  json list = json::array();
  for (size_t i = 0; i < std::min(f.elements.size(), d.gauge.elements.size()); ++i) {
    const host::ElementDescription& e = d.gauge.elements[i];
    json j = display_json(e, f.elements[i]);
    j["path"] = e.path;
    j["kind"] = e.kind;
    j["bitmap"] = e.bitmap;
    // The longer names the tests read.
    if (j.contains("a")) j["angle"] = j["a"];
    if (j.contains("s")) j["state"] = j["s"];
    if (j.contains("tx")) j["text"] = j["tx"];
    j["hidden"] = f.elements[i].hidden;
    list.push_back(std::move(j));
  }
  return json{{"gauge", gauges[gauge].gauge}, {"elements", list}}.dump();
}

std::optional<Fetched> Workbench::gauge_description(size_t gauge) const {
  const auto& gauges = cockpit_->gauges();
  if (gauge >= gauges.size() || !gauges[gauge].open) return std::nullopt;
  // Also fills the description cache for this gauge, so the lookup below finds its entry.
  if (!gauge_bitmaps(gauge)) return std::nullopt;  // lays out the atlas
  return *sent_->descriptions.at(gauge);
}

// Gives the atlas of a gauge's bitmaps and, in the same pass, stores the JSON description that
// says where each one lies. The two are made and replaced together, since places from one atlas
// would cut wrong pieces out of another.
std::optional<Fetched> Workbench::gauge_bitmaps(size_t gauge) const {
  const auto& gauges = cockpit_->gauges();
  if (gauge >= gauges.size() || !gauges[gauge].open) return std::nullopt;
  const session::GaugeDescription& d = cockpit_->description(gauge);
  if (auto it = sent_->atlases.find(gauge); it != sent_->atlases.end() && sent_->fetched_serial[gauge] == d.serial)
    return *it->second;
  // Every bitmap on shelves of an atlas at most 2048 pixels wide, a pixel
  // apart; opaque (the page makes black transparent where an element asks).
  constexpr int kRow = 2048, kGap = 1;
  int x = 0, y = 0, shelf = 0, width = 1;
  json places = json::object();
  std::vector<std::pair<const session::Bitmap*, std::pair<int, int>>> placed;
  for (const session::Bitmap& b : d.bitmaps) {
    // A bitmap with no size, or whose pixel count does not match it, gets no place; the copying
    // below relies on the count.
    if (b.width <= 0 || b.height <= 0 || b.pixels.size() != static_cast<size_t>(b.width) * b.height) continue;
    // Starts a new shelf when the row is full. After a 1500 by 100 bitmap, one of 600 by 50 would
    // end at 1501 + 600 = 2101, so it goes to x 0, y 101, and the atlas becomes 1500 by 151. A
    // bitmap wider than a row has a shelf from x 0 and widens the atlas instead.
    if (x > 0 && x + b.width > kRow) x = 0, y += shelf + kGap, shelf = 0;
    placed.push_back({&b, {x, y}});
    places[std::to_string(b.id)] = {x, y, b.width, b.height};
    width = std::max(width, x + b.width);
    shelf = std::max(shelf, b.height);
    x += b.width + kGap;
  }
  // At least one pixel high, and width starts at 1, so a gauge without bitmaps still gives a valid
  // image.
  host::render::Image atlas(width, std::max(1, y + shelf));
  for (const auto& [b, at] : placed)
    for (int row = 0; row < b->height; ++row)
      for (int col = 0; col < b->width; ++col)
        atlas.pixels[static_cast<size_t>(at.second + row) * atlas.width + at.first + col] =
            0xFF000000u | (b->pixels[static_cast<size_t>(row) * b->width + col] & 0xFFFFFF);
  std::string error;
  const std::vector<uint8_t> png = host::render::encode_png(atlas, error);
  // In quotes, as an HTTP entity tag is written. Both answers share it because both change exactly
  // when the description's serial does.
  const std::string tag = "\"" + epoch_ + "-" + std::to_string(d.serial) + "\"";
  auto bitmaps = std::make_shared<Fetched>(
      Fetched{"image/png", std::string(reinterpret_cast<const char*>(png.data()), png.size()), tag});
  json description = {{"serial", std::to_string(d.serial)},
                      {"instance", d.instance},
                      {"scale", {d.scale_x, d.scale_y}},
                      {"gauge", host::to_json(d.gauge)},
                      {"atlas", places}};
  sent_->descriptions[gauge] = std::make_shared<Fetched>(Fetched{"application/json", description.dump(), tag});
  sent_->atlases[gauge] = bitmaps;
  sent_->fetched_serial[gauge] = d.serial;
  return *bitmaps;
}

// ------------------------------------------------------------ messages ----

std::optional<Refusal> Workbench::receive(Client& client, std::string_view message) {
  // Takes one message from a page: size, JSON and type are checked first, then each branch checks
  // its own fields before touching the cockpit. No value means the message was handled or may be
  // ignored; a Refusal carries a WebSocket close code and its reason.
  if (message.size() > kMaxMessageBytes)
    return Refusal{1009, "message larger than " + std::to_string(kMaxMessageBytes) + " bytes"};
  // The last argument turns exceptions off: malformed text gives a discarded value, which the next
  // line tests.
  const json m = json::parse(message.begin(), message.end(), nullptr, false);
  if (m.is_discarded()) return Refusal{1007, "malformed JSON"};
  if (!m.is_object()) return Refusal{1007, "a message is a JSON object"};
  const auto type_it = m.find("type");
  if (type_it == m.end() || !type_it->is_string()) return Refusal{1007, "a message names its 'type'"};
  const std::string type = *type_it;
  int64_t n = 0;

  if (!client.greeted && type != "hello") return bad("say hello first");
  if (type == "hello" || type == "scale") {
    // Density 1 or 2, as the upper bound is exclusive.
    if (auto e = whole(m, "scale", 1, 3, n)) return bad(*e);
    client.scale = static_cast<double>(n);
    if (type == "hello") {
      // "page" (the default): the page draws every gauge from its values;
      // "server": the server's pictures.
      if (const auto draw = m.find("draw"); draw != m.end()) {
        if (!draw->is_string() || (*draw != "page" && *draw != "server"))
          return bad("'draw' is \"page\" or \"server\"");
        // A build that cannot draw pictures makes the page draw in any case; the notice saying so
        // follows the greeting.
        client.page_draws = *draw == "page" || !kDrawsPictures;
      }
      greet(client);
      if (!kDrawsPictures && m.value("draw", "") == "server")
        client.send_text(json{{"type", "notice"}, {"text", kNoPictures}}.dump());
    } else {
      send_everything(client);  // at the new density
    }
    return std::nullopt;
  }
  if (type == "pointer") return pointer(client, &m);
  if (type == "savePanel") return save_panel(client, &m);
  if (type == "tooltip") {
    const auto& gauges = cockpit_->gauges();
    int64_t x = 0, y = 0;
    if (auto e = whole(m, "gauge", 0, static_cast<int64_t>(gauges.size()), n)) return bad("unknown gauge: " + *e);
    if (!gauges[static_cast<size_t>(n)].open) return std::nullopt;  // stopped or left out: no help to give
    const host::GaugeDescription& d = cockpit_->description(static_cast<size_t>(n)).gauge;
    // Positions are in the gauge's bitmap pixels, not in window pixels, so they run from 0 to the
    // bitmap's width less one.
    if (auto e = whole(m, "x", 0, d.width, x)) return bad(*e);
    if (auto e = whole(m, "y", 0, d.height, y)) return bad(*e);
    // What rests under the pointer, as the host finds it.
    const session::Hover h = cockpit_->hover(static_cast<size_t>(n), static_cast<int>(x), static_cast<int>(y));
    json reply = {{"type", "tooltip"},
                  {"gauge", n},
                  {"x", x},
                  {"y", y},
                  {"cursor", h.cursor},
                  {"help", h.help_id},
                  {"helpText", help_text_at(d, h.help_id, x, y)},
                  {"text", nullptr}};
    if (h.tooltip) reply["text"] = host::utf8_from_1252(*h.tooltip);
    client.send_text(reply.dump());
    return std::nullopt;
  }
  if (type == "set") {
    int64_t token = 0;
    if (auto e = whole(m, "token", 0, int64_t{1} << 32, token)) return bad(*e);
    const auto& vars = cockpit_->variables();
    const auto v = std::find_if(vars.begin(), vars.end(), [&](const VariableInfo& i) { return i.token == token; });
    if (v == vars.end()) return bad("unknown variable " + std::to_string(token));
    const auto value = m.find("value");
    if (value == m.end() || !value->is_number()) return bad("'value' is not a number");
    const double d = value->get<double>();
    if (!std::isfinite(d)) return bad("'value' is not finite");
    host::Value hv = d;
    // The variable decides the type of the value, not the JSON: for an integer variable 7 and 7.0
    // both become the int32_t 7, and 7.5 is refused. The range is checked first because an
    // out-of-range cast is undefined.
    if (v->integer) {
      if (d != std::floor(d) || d < INT32_MIN || d > INT32_MAX) return bad("'value' is not a 32-bit integer");
      hv = static_cast<int32_t>(d);
    }
    if (!cockpit_->set(static_cast<uint32_t>(token), hv)) return bad("unknown variable " + std::to_string(token));
    // Recorded only after the cockpit has accepted it, so a refused value does not reach a script.
    // The other handlers keep the same order.
    for (Recorder* r : recorders()) r->set(static_cast<uint32_t>(token), hv);
    return std::nullopt;
  }
  if (type == "window") {
    int64_t id = 0;
    if (auto e = whole(m, "id", 0, int64_t{1} << 32, id)) return bad(*e);
    const auto& ws = cockpit_->windows();
    if (std::none_of(ws.begin(), ws.end(), [&](const WindowInfo& w) { return w.id == id; }))
      return bad("unknown window " + std::to_string(id));
    const auto shown = m.find("shown");
    if (shown == m.end() || !shown->is_boolean()) return bad("'shown' is true or false");
    cockpit_->show_window(static_cast<uint32_t>(id), *shown);
    for (Recorder* r : recorders()) r->window(static_cast<uint32_t>(id), *shown);
    // Sent at once instead of at the next step, so that the window's gauges appear without delay.
    send_changes();
    send_state(false);
    return std::nullopt;
  }
  if (type == "failure") {
    int64_t key = 0;
    if (auto e = whole(m, "key", 1, int64_t{1} << 32, key)) return bad(*e);
    const auto on = m.find("on");
    if (on == m.end() || !on->is_boolean()) return bad("'on' is true or false");
    if (!cockpit_->set_failure(static_cast<uint32_t>(key), *on)) return bad("unknown failure " + std::to_string(key));
    for (Recorder* r : recorders()) r->failure(static_cast<uint32_t>(key), *on);
    return std::nullopt;
  }
  if (type == "pause") {
    const auto on = m.find("on");
    if (on == m.end() || !on->is_boolean()) return bad("'on' is true or false");
    cockpit_->set_paused(*on);
    for (Recorder* r : recorders()) r->pause(*on);
    return std::nullopt;
  }
  if (type == "rate") {
    const auto v = m.find("value");
    if (v == m.end() || !v->is_number()) return bad("'value' is not a number");
    const double rate = v->get<double>();
    // Written as not within the range, so that a NaN would fail it as well.
    if (!(rate >= 0.0625 && rate <= 16)) return bad("the time rate lies in 1/16..16");
    cockpit_->set_time_rate(rate);
    for (Recorder* r : recorders()) r->time_rate(rate);
    return std::nullopt;
  }
  if (type == "restart") {
    const std::vector<Recorder*> recording = recorders();
    // While recording, as the script's flight line starts it: read anew,
    // the panel's clock from its start too.
    if (recording.empty() || !cockpit_->choose_flight(cockpit_->flight())) cockpit_->restart();
    for (Recorder* r : recording) r->flight(cockpit_->flight(), cockpit_->flight_file());
    return std::nullopt;
  }
  if (type == "flight") {
    const auto name = m.find("name");
    if (name == m.end() || !name->is_string()) return bad("'name' is a text");
    const auto flights = cockpit_->flights();
    // Only a name from the cockpit's own list goes on to choose_flight(); the page cannot name a
    // file of its own.
    if (std::find(flights.begin(), flights.end(), name->get<std::string>()) == flights.end())
      return bad("unknown flight " + name->get<std::string>());
    if (!cockpit_->choose_flight(*name)) return bad("the flight could not be read");
    for (Recorder* r : recorders()) r->flight(cockpit_->flight(), cockpit_->flight_file());
    return std::nullopt;
  }
  if (type == "record") {
    const auto on = m.find("on");
    if (on == m.end() || !on->is_boolean()) return bad("'on' is true or false");
    if (*on) return start_recording(client);
    if (!client.recording) return bad("not recording");
    finish_recording(client);
    return std::nullopt;
  }
  return bad("unknown message type '" + type + "'");
}

// Passes one pointer event to the panel, decides which page owns the press, records it, and shows
// the result at once. The argument is the JSON that receive() parsed.
std::optional<Refusal> Workbench::pointer(Client& client, const void* message) {
  const json& m = *static_cast<const json*>(message);
  const auto& gauges = cockpit_->gauges();
  int64_t g = 0, x = 0, y = 0;
  if (auto e = whole(m, "gauge", 0, static_cast<int64_t>(gauges.size()), g)) return bad("unknown gauge: " + *e);
  const GaugeInfo& info = gauges[static_cast<size_t>(g)];
  if (!info.open) return std::nullopt;  // stopped or left out: nothing to work
  const host::GaugeDescription& d = cockpit_->description(static_cast<size_t>(g)).gauge;
  const auto what_it = m.find("what");
  if (what_it == m.end() || !what_it->is_string()) return bad("'what' names the pointer event");
  const std::string what = *what_it;
  using E = session::Pointer;
  E event;
  if (what == "press")
    event = E::press;
  else if (what == "drag")
    event = E::drag;
  else if (what == "release")
    event = E::release;
  else if (what == "move")
    event = E::move;
  else
    return bad("unknown pointer event '" + what + "'");
  // A release needs no position, since it ends the press wherever the pointer is; x and y stay 0.
  if (event != E::release) {
    if (auto e = whole(m, "x", 0, d.width, x)) return bad(*e);
    if (auto e = whole(m, "y", 0, d.height, y)) return bad(*e);
  }
  // The press is the panel's; a page drags or lets go only its own.
  const bool holds = holder_ == &client && cockpit_->pressed() == static_cast<size_t>(g);
  // Ignored and not refused, because it happens in normal use: another page may have pressed
  // since, or a reload may have ended the press in the middle of a drag.
  if ((event == E::drag || event == E::release) && !holds) return std::nullopt;

  // Noted beforehand because a click may open or close windows, which taken alone need not tell.
  std::map<uint32_t, bool> windows_before;
  for (const WindowInfo& w : cockpit_->windows()) windows_before[w.id] = cockpit_->window_shown(w.id);

  const bool taken = cockpit_->pointer(static_cast<size_t>(g), event, static_cast<int>(x), static_cast<int>(y));
  // A press takes the hold from whichever page had it. It is set whether or not the gauge took the
  // event; the pressed() part of the check above covers a press that did not land.
  if (event == E::press) holder_ = &client;
  if (event == E::release) holder_ = nullptr;
  // The recordings take the pilot's pointer at window pixels, as the
  // script's click, drag-along and hold give it.
  if (event != E::move) {
    const auto [wx, wy] = window_point(static_cast<size_t>(g), static_cast<int>(x), static_cast<int>(y));
    for (Recorder* r : recorders()) {
      if (event == E::press) r->press(info.window, wx, wy);
      if (event == E::drag) r->drag(wx, wy);
      if (event == E::release) r->release();
    }
  }
  // What the event did shows now, not at the next update period: the key
  // events have reached the aircraft, the gauges are updated from it (the
  // aircraft itself steps only at its rate) and what changed goes out.
  const bool toggled = std::any_of(cockpit_->windows().begin(), cockpit_->windows().end(), [&](const WindowInfo& w) {
    return cockpit_->window_shown(w.id) != windows_before[w.id];
  });
  // A move that changes nothing, the most frequent event, costs no update and no message.
  if (taken || toggled) {
    cockpit_->update();
    send_changes();
    send_state(false);
  }
  return std::nullopt;
}

// ----------------------------------------------------------- recording ----

std::vector<Recorder*> Workbench::recorders() {
  // Collected anew at each call. The pointers go into the clients' recordings, so they must not be
  // kept past a change of a recording or the loss of a page.
  std::vector<Recorder*> all;
  for (Client* c : clients_)
    if (c->recording) all.push_back(&c->recording->recorder);
  return all;
}

// The way back from a bitmap pixel to a window pixel that, when clicked in a replay, reaches the
// same pixel of the same gauge.
std::pair<int, int> Workbench::window_point(size_t gauge, int x, int y) const {
  const auto& gauges = cockpit_->gauges();
  const GaugeInfo& g = gauges[gauge];
  const host::GaugeDescription& d = cockpit_->description(gauge).gauge;
  // The offsets in the placement the panel turns into bitmap pixel at (as
  // Panel::pointer does: floor(offset * bitmap / size)), the middle first.
  const auto offsets = [](int at, int size, int bitmap) {
    std::vector<int> found;
    if (size <= 0 || bitmap <= 0) return std::vector<int>{at};
    // The first and last offset that land on the pixel, both by rounding up. With a 200 pixel
    // bitmap placed 300 wide, pixel 10 gives lo = 3199 / 200 = 15 and hi = 3499 / 200 - 1 = 16,
    // and both map back to 10.
    const int64_t lo = (int64_t{at} * size + bitmap - 1) / bitmap;
    const int64_t hi = (int64_t{at + 1} * size + bitmap - 1) / bitmap - 1;
    for (int64_t w : {(lo + hi) / 2, lo, hi})
      if (w >= 0 && w < size && static_cast<int>(std::floor(double(w) * bitmap / size)) == at &&
          std::find(found.begin(), found.end(), w) == found.end())
        found.push_back(static_cast<int>(w));
    // None: a gauge drawn smaller than its bitmap; the nearest.
    if (found.empty())
      found.push_back(std::clamp(static_cast<int>(std::lround((at + 0.5) * size / bitmap - 0.5)), 0, size - 1));
    return found;
  };
  const std::vector<int> xs = offsets(x, g.width, d.width), ys = offsets(y, g.height, d.height);
  // One where no gauge placed later lies over it (the panel's hit test takes the last).
  for (int ox : xs)
    for (int oy : ys) {
      const int wx = g.x + ox, wy = g.y + oy;
      bool covered = false;
      for (size_t k = gauge + 1; k < gauges.size() && !covered; ++k) {
        const GaugeInfo& o = gauges[k];
        covered = o.open && o.window == g.window && wx >= o.x && wy >= o.y && wx < o.x + o.width && wy < o.y + o.height;
      }
      if (!covered) return {wx, wy};
    }
  // Each candidate lies under a later gauge, so the preferred one is given even though a click
  // there would reach the other gauge.
  return {g.x + xs.front(), g.y + ys.front()};
}

// Starts the flight over and then notes the state it starts from. The notes must come after the
// restart, and the new recorder is added last, so that it does not record the restart that belongs
// to its own beginning.
std::optional<Refusal> Workbench::start_recording(Client& client) {
  const std::filesystem::path panel = cockpit_->panel_file();
  if (panel.empty()) return bad("nothing to record: the workbench flies no panel file");
  // The script flies its flight from the start: so does the panel now, for
  // every page (the recordings already at work see a restart).
  const std::string flight = cockpit_->flight();
  if (!cockpit_->choose_flight(flight)) cockpit_->restart();
  for (Recorder* r : recorders()) r->flight(flight, cockpit_->flight_file());
  RecordingStart start;
  std::error_code ec;
  // Absolute paths, so that the recording does not depend on the folder the server was started in.
  start.panel_file = std::filesystem::absolute(panel, ec);
  start.gauges_folder = std::filesystem::absolute(options_.gauges_folder, ec);
  start.flight = flight;
  start.flight_file = std::filesystem::absolute(cockpit_->flight_file(), ec);
  start.update_rate = cockpit_->update_rate();
  start.paused = cockpit_->paused();
  start.time_rate = cockpit_->time_rate();
  for (const WindowInfo& w : cockpit_->windows()) {
    // Two lists, because a window may be shown or hidden by now against what the panel file says.
    start.windows.push_back({w.id, cockpit_->window_shown(w.id)});
    start.visible.push_back({w.id, w.visible});
  }
  // A recording this page already had is replaced, and its lines are dropped without a script.
  client.recording = std::make_shared<Client::Recording>(start);
  client.send_text(json{{"type", "recording"}, {"on", true}}.dump());
  broadcast(json{{"type", "notice"}, {"text", "recording a test: the flight " + flight + " from its start"}}.dump());
  return std::nullopt;
}

// Ends the page's recording and queues its replay; the script follows later from take_replays().
// client.recording must be set, which receive() checks.
void Workbench::finish_recording(Client& client) {
  Recorder& recorder = client.recording->recorder;
  auto job = std::make_unique<Replays::Job>();
  job->client = &client;
  job->header = recorder.header();
  job->lines = recorder.finish();
  std::error_code ec;
  job->panel_folder = std::filesystem::absolute(cockpit_->panel_file(), ec).parent_path();
  job->gauges_folder = std::filesystem::absolute(options_.gauges_folder, ec);
  job->sessions.runner = options_.panelhost.string();
  // Only now, because recorder refers into it; the job holds its own header and lines by this
  // point. From here recorders() no longer lists the page.
  client.recording.reset();
  auto& jobs = replays_->jobs;
  constexpr size_t kMostWaiting = 4;
  // The count includes the job that is running, so one runs and four wait; a sixth recording gets
  // its lines back at once, without expectations.
  if (jobs.size() > kMostWaiting) {
    // Not replayed: the lines as recorded, for the hand to check.
    std::string script = job->header + "# Not replayed: " + std::to_string(jobs.size()) +
                         " recordings wait for their replay already; check --update writes the expectations.\n";
    for (const RecordedLine& line : job->lines) script += line.text + "\n";
    client.send_text(json{{"type", "recording"}, {"on", false}, {"script", host::utf8_or_1252(script)}}.dump());
    return;
  }
  client.send_text(json{{"type", "recording"}, {"on", false}, {"replaying", true}}.dump());
  jobs.push_back(std::move(job));
  // With others ahead it waits, and take_replays() starts it when its turn comes.
  if (jobs.size() == 1) replays_->run_first();
}

// Called at each step; it waits for no replay, as it looks only at the done flag of the first job.
// It loops because the next job may be done at once, when its thread could not be started.
void Workbench::take_replays() {
  auto& jobs = replays_->jobs;
  while (!jobs.empty() && jobs.front()->done.load(std::memory_order_acquire)) {
    std::unique_ptr<Replays::Job> job = std::move(jobs.front());
    jobs.pop_front();
    // The worker sets done as its last act, so the join is short. A job whose thread did not start
    // has nothing to join.
    if (job->thread.joinable()) job->thread.join();
    // Started before the script is sent, so the worker can run while the message is written.
    if (!jobs.empty()) replays_->run_first();
    // Null when the page has left. The message tells the page's recording state as it is now,
    // since it may have begun another recording while this one was replayed.
    if (job->client)
      job->client->send_text(json{
          {"type", "recording"}, {"on", job->client->recording != nullptr}, {"script", host::utf8_or_1252(job->script)}}
                                 .dump());
  }
}

// Counts the running replay as well as the waiting ones.
size_t Workbench::replays() const { return replays_->jobs.size(); }

}  // namespace server
