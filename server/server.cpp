#include "server/server.h"

// clang-format off
#include <utility>  // before Asio: its coroutine header uses std::exchange without including it
// clang-format on

#if defined(_WIN32)
#include <winsock2.h>
// after winsock2.h
#include <bcrypt.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>
#else
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/random.h>
#endif

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <iostream>
#include <list>
#include <sstream>

#include "server/api.h"
#include "server/files.h"

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// ------------------------------------------------------------- access ----

std::vector<std::string> host_names(const std::string& bind, uint16_t port) {
  const std::string p = ":" + std::to_string(port);
  std::vector<std::string> names = {"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
  const auto add = [&](const asio::ip::address& a) {
    std::string name = a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name += p;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  beast::error_code ec;
  const auto address = asio::ip::make_address(bind, ec);
  if (ec) return names;
  add(address);
  if (address.is_unspecified()) {
    // Listening everywhere: the page is opened as one of the machine's
    // addresses (link-local ones, which need a zone, are left out).
#if defined(_WIN32)
    ULONG size = 16 * 1024;
    std::vector<unsigned char> room;
    ULONG got = ERROR_BUFFER_OVERFLOW;
    for (int tries = 0; tries < 3 && got == ERROR_BUFFER_OVERFLOW; ++tries) {
      room.resize(size);
      got = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                 nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(room.data()), &size);
    }
    if (got == NO_ERROR) {
      for (auto* i = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(room.data()); i; i = i->Next) {
        if (i->OperStatus != IfOperStatusUp) continue;
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = i->FirstUnicastAddress; u; u = u->Next) {
          const sockaddr* sa = u->Address.lpSockaddr;
          if (!sa) continue;
          if (sa->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
            add(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
          } else if (sa->sa_family == AF_INET6 && address.is_v6()) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(sa);
            asio::ip::address_v6::bytes_type bytes;
            std::copy(std::begin(in->sin6_addr.s6_addr), std::end(in->sin6_addr.s6_addr), bytes.begin());
            const asio::ip::address_v6 a(bytes);
            if (!a.is_link_local()) add(a);
          }
        }
      }
    }
#else
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
      for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        if (i->ifa_addr->sa_family == AF_INET) {
          const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
          add(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
        } else if (i->ifa_addr->sa_family == AF_INET6 && address.is_v6()) {
          const auto* in = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
          asio::ip::address_v6::bytes_type bytes;
          std::copy(std::begin(in->sin6_addr.s6_addr), std::end(in->sin6_addr.s6_addr), bytes.begin());
          const asio::ip::address_v6 a(bytes);
          if (!a.is_link_local()) add(a);
        }
      }
      freeifaddrs(list);
    }
#endif
  }
  return names;
}

bool needs_token(const std::string& bind) {
  beast::error_code ec;
  const auto address = asio::ip::make_address(bind, ec);
  return ec || !address.is_loopback();
}

std::string new_token() {
  unsigned char bytes[32];
#if defined(_WIN32)
  // The system's preferred generator (the same as RtlGenRandom's).
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::runtime_error("no random bytes for the token: BCryptGenRandom failed");
#else
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random bytes for the token: " + std::string(std::strerror(errno)));
    got += static_cast<size_t>(n);
  }
#endif
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

bool same_token(std::string_view a, std::string_view b) {
  // Every byte of the longer one is looked at, whatever differs first.
  const size_t n = std::max(a.size(), b.size());
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    differ |= static_cast<unsigned char>(x ^ y);
  }
  return differ == 0 && !b.empty();
}

std::string close_reason_text(std::string_view reason) {
  constexpr size_t kLimit = 123;  // 125 bytes of a control frame, less the code
  if (reason.size() <= kLimit) return std::string(reason);
  size_t end = kLimit;
  // Back over continuation bytes (10xxxxxx) to the start of the character cut.
  while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80) --end;
  return std::string(reason.substr(0, end));
}

namespace {

constexpr size_t kMaxQueuedText = 8u << 20;  // bytes of text a page may fall behind by
constexpr auto kHttpTimeout = std::chrono::seconds(30);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What every connection shares: the workbench, the options and who waits.
struct Shared {
  Workbench& workbench;
  ServeOptions options;
  std::vector<std::string> hosts;  // the Host values answered
  std::string cookie_name;         // the token's cookie
  struct Waiting {
    virtual ~Waiting() = default;
    virtual void drop() = 0;
  };
  std::list<std::weak_ptr<Waiting>> waiting;  // oldest first
  std::atomic<uint64_t> accept_pauses{0}, waiting_dropped{0}, connection_errors{0};

  void failed(const char* who, const std::exception& e) {
    ++connection_errors;
    std::cerr << "panelhost serve: " << who << " failed (" << e.what() << "); its connection is closed\n";
  }
};

// The token of a request: ?token=... or its cookie. Also the target
// without the token, as the rest of the server reads it.
struct TokenSeen {
  std::string in_query, in_cookie, target;
};

TokenSeen token_of(std::string_view target, std::string_view cookies, const std::string& cookie_name) {
  TokenSeen t;
  const auto mark = target.find('?');
  t.target = std::string(target.substr(0, mark));
  if (mark != std::string_view::npos) {
    std::string rest;
    std::string_view query = target.substr(mark + 1);
    const auto hash = query.find('#');
    if (hash != std::string_view::npos) query = query.substr(0, hash);
    while (!query.empty()) {
      const auto amp = query.find('&');
      const std::string_view pair = query.substr(0, amp);
      if (pair.rfind("token=", 0) == 0) {
        if (!percent_decode(pair.substr(6), t.in_query)) t.in_query.clear();
      } else if (!pair.empty()) {
        rest += (rest.empty() ? "" : "&") + std::string(pair);
      }
      query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    }
    if (!rest.empty()) t.target += "?" + rest;
  }
  while (!cookies.empty()) {
    const auto semi = cookies.find(';');
    std::string_view c = cookies.substr(0, semi);
    while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
    if (c.size() > cookie_name.size() && c.substr(0, cookie_name.size()) == cookie_name && c[cookie_name.size()] == '=')
      t.in_cookie = std::string(c.substr(cookie_name.size() + 1));
    cookies = semi == std::string_view::npos ? std::string_view{} : cookies.substr(semi + 1);
  }
  return t;
}

// ------------------------------------------------------------ WebSocket ----

class Page : public Client, public std::enable_shared_from_this<Page> {
 public:
  Page(tcp::socket socket, Shared& shared) : ws_(std::move(socket)), shared_(shared), workbench_(shared.workbench) {}
  ~Page() override {
    if (attached_) workbench_.detach(*this);
  }

  // request: the upgrade as it came, and whatever the client sent after it
  // before the answer (its first frames).
  void start(std::string request) {
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    // A page that is let go has this long to answer the close frame.
    timeouts.handshake_timeout = std::chrono::seconds(5);
    ws_.set_option(timeouts);
    // Up to a mebibyte is read and refused by the workbench with 1009 and
    // its reason; beyond that Beast stops reading the message itself.
    ws_.read_message_max(1u << 20);
    if (shared_.options.deflate) {
      websocket::permessage_deflate pmd;
      pmd.server_enable = true;
      pmd.server_max_window_bits = 12;
      pmd.compLevel = 1;
      pmd.memLevel = 8;
      ws_.set_option(pmd);
    }
    upgrade_ = std::move(request);
    ws_.async_accept(asio::buffer(upgrade_), [self = shared_from_this()](beast::error_code ec) {
      self->guarded([&] {
        self->upgrade_.clear();
        if (ec) return;
        self->workbench_.attach(*self);
        self->attached_ = true;
        self->read();
      });
    });
  }

  void send_text(std::string text) override {
    if (closing_ || !attached_) return;
    text = shared_.options.paths(std::move(text));
    queued_text_bytes_ += text.size();
    texts_.push_back(std::make_shared<std::string>(std::move(text)));
    if (queued_text_bytes_ > kMaxQueuedText) {
      // Pictures are replaced, but state must arrive in order: a page that
      // cannot keep up with it is let go, and the others go on.
      texts_.clear();
      queued_text_bytes_ = 0;
      refuse({1008, "the page does not keep up with the panel"});
      return;
    }
    write_next();
  }

  // At most one frame waits for a gauge. If gauge 3 has one waiting, a newer frame takes its place
  // and gauge 3 keeps its turn in picture_order_, so a slow page skips frames and does not pile
  // them up.
  void send_picture(size_t gauge, std::shared_ptr<const std::string> frame) override {
    if (closing_ || !attached_) return;
    auto [it, fresh] = pictures_.insert_or_assign(gauge, std::move(frame));
    (void)it;
    if (fresh) picture_order_.push_back(gauge);
    write_next();
  }

  void refuse(Refusal r) {
    if (closing_) return;
    r.reason = close_reason_text(shared_.options.paths(std::move(r.reason)));
    closing_ = r;
    texts_.clear();
    pictures_.clear();
    picture_order_.clear();
    if (!writing_) close_now();
  }

 private:
  // One handler's work: an exception is this page's alone. It is logged,
  // the socket closed and the page let go; the server goes on.
  template <class F>
  void guarded(F&& work) {
    try {
      work();
    } catch (const std::exception& e) {
      shared_.failed("a page's WebSocket", e);
      beast::error_code ec;
      beast::get_lowest_layer(ws_).socket().close(ec);
      finish();
    }
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->guarded([&] { self->on_read(ec); });
    });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      // message_too_big: Beast has closed with 1009 itself.
      finish();
      return;
    }
    if (!ws_.got_text()) {
      buffer_.consume(buffer_.size());
      refuse({1003, "the panel takes text messages (JSON) only"});
      read();
      return;
    }
    const std::string message = beast::buffers_to_string(buffer_.data());
    // Must be emptied before the next read, which would otherwise append to this message.
    buffer_.consume(buffer_.size());
    if (!closing_) {
      if (auto refusal = workbench_.receive(*this, message)) refuse(*refusal);
    }
    // Reading goes on after a refusal too: messages that still arrive are dropped, and the read
    // that fails at the end calls finish.
    read();
  }

  // A failed read, a failed write and a completed close can each lead here; attached_ keeps detach
  // from running twice.
  void finish() {
    if (attached_) workbench_.detach(*this);
    attached_ = false;
    texts_.clear();
    pictures_.clear();
    picture_order_.clear();
  }

  void write_next() {
    if (writing_ || !attached_) return;
    if (closing_) {
      close_now();
      return;
    }
    std::shared_ptr<const std::string> next;
    bool text = false;
    if (!texts_.empty()) {
      next = texts_.front();
      texts_.pop_front();
      queued_text_bytes_ -= next->size();
      text = true;
    } else if (!picture_order_.empty()) {
      const size_t gauge = picture_order_.front();
      picture_order_.pop_front();
      auto it = pictures_.find(gauge);
      if (it == pictures_.end()) return write_next();
      next = it->second;
      pictures_.erase(it);
    } else {
      return;
    }
    writing_ = true;
    ws_.text(text);
    ws_.async_write(asio::buffer(*next), [self = shared_from_this(), next](beast::error_code ec, size_t) {
      self->guarded([&] {
        self->writing_ = false;
        if (ec) {
          self->finish();
          return;
        }
        self->write_next();
      });
    });
  }

  void close_now() {
    if (close_sent_) return;
    close_sent_ = true;
    writing_ = true;
    websocket::close_reason reason(static_cast<websocket::close_code>(closing_->code),
                                   close_reason_text(closing_->reason));
    ws_.async_close(reason, [self = shared_from_this()](beast::error_code) {
      self->guarded([&] {
        self->writing_ = false;
        self->finish();
      });
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  Shared& shared_;
  Workbench& workbench_;
  std::string upgrade_;
  beast::flat_buffer buffer_;
  bool attached_ = false, writing_ = false, close_sent_ = false;
  std::optional<Refusal> closing_;
  std::deque<std::shared_ptr<const std::string>> texts_;
  size_t queued_text_bytes_ = 0;
  std::map<size_t, std::shared_ptr<const std::string>> pictures_;
  std::deque<size_t> picture_order_;
};

// ---------------------------------------------------------------- HTTP ----

class Connection : public Shared::Waiting, public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Shared& shared)
      : stream_(std::move(socket)), shared_(shared), options_(shared.options) {}
  ~Connection() override { stop_waiting(); }

  void start() { read(); }

  // Let go for a newer connection: the read under way ends and so does this.
  void drop() override {
    waiting_.reset();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

 private:
  template <class F>
  void guarded(F&& work) {
    try {
      work();
    } catch (const std::exception& e) {
      shared_.failed("an HTTP connection", e);
      beast::error_code ec;
      stream_.socket().close(ec);
    }
  }

  // Among the connections waiting for a request's header: at most
  // max_waiting at once, the oldest let go for a newcomer.
  void wait_for_request() {
    auto& list = shared_.waiting;
    while (list.size() >= std::max<size_t>(1, options_.max_waiting)) {
      auto oldest = list.front().lock();
      list.pop_front();
      if (oldest) {
        ++shared_.waiting_dropped;
        oldest->drop();
      }
    }
    list.push_back(weak_from_this());
    waiting_ = std::prev(list.end());
  }
  void stop_waiting() {
    if (!waiting_) return;
    shared_.waiting.erase(*waiting_);
    waiting_.reset();
  }

  void read() {
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(8 * 1024);
    wait_for_request();
    // The first request's header is due soon after the accept; later ones
    // on a kept-alive connection may take as long as a page idles.
    stream_.expires_after(requests_ == 0
                              ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(options_.first_request)
                              : kHttpTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->guarded([&] { self->on_read(ec); });
    });
  }

  void on_read(beast::error_code ec) {
    stop_waiting();
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
        ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
      return close();
    if (ec) {
      // A request too large or not HTTP at all.
      const bool big = ec == http::error::header_limit || ec == http::error::body_limit;
      return answer(big ? http::status::payload_too_large : http::status::bad_request,
                    big ? "the request is too large" : "malformed request: " + ec.message(), false);
    }
    ++requests_;
    http::request<http::string_body> request = parser_->release();
    keep_alive_ = request.keep_alive();
    head_ = request.method() == http::verb::head;
    set_cookie_.clear();

    // Only as the names the server listens as: a page of another site that
    // a name of its own leads here (DNS rebinding) is not answered.
    const std::string host = lower(request[http::field::host]);
    if (std::find(shared_.hosts.begin(), shared_.hosts.end(), host) == shared_.hosts.end())
      return answer(http::status::misdirected_request,
                    "this server answers only as " + shared_.hosts.front() + " and the other names it listens as",
                    false);
    const bool upgrade = websocket::is_upgrade(request);
    if (upgrade) {
      // A browser says which page opens the socket: only the workbench's own.
      const std::string origin = lower(request[http::field::origin]);
      const bool own = origin.rfind("http://", 0) == 0 &&
                       std::find(shared_.hosts.begin(), shared_.hosts.end(), origin.substr(7)) != shared_.hosts.end();
      if (!own)
        return answer(http::status::forbidden, "the panel's WebSocket is for the workbench's own page only", false);
    }
    const TokenSeen token = token_of(request.target(), request[http::field::cookie], shared_.cookie_name);
    if (!options_.token.empty()) {
      const bool by_query = same_token(token.in_query, options_.token);
      if (!by_query && !same_token(token.in_cookie, options_.token))
        return answer(http::status::forbidden,
                      "this workbench wants its token: open the address it printed (/?token=...)", false);
      if (by_query) {
        set_cookie_ = shared_.cookie_name + "=" + options_.token + "; Path=/; HttpOnly; SameSite=Strict";
        // The page itself: once more without the token in its address, so
        // it stays out of the history and what the page shows.
        if (!upgrade &&
            (token.target == "/" || token.target.rfind("/?", 0) == 0 || token.target.rfind("/index.html", 0) == 0))
          return redirect(token.target);
      }
    }
    const std::string target = token.target;

    if (upgrade) {
      if (target != "/ws") return answer(http::status::not_found, "the panel's WebSocket is /ws", false);
      stream_.expires_never();
      // The socket takes the request again with the bytes read past it: a
      // client that sends its first frames without waiting loses none.
      std::ostringstream upgrade;
      upgrade << request;
      std::make_shared<Page>(stream_.release_socket(), shared_)
          ->start(upgrade.str() + beast::buffers_to_string(buffer_.data()));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return answer(http::status::method_not_allowed, "only GET and HEAD", keep_alive_);
    if (target.rfind("/api/", 0) == 0) return api(target, request[http::field::if_none_match]);
    const PageFile file = page_file(options_.page_folder, target);
    if (file.status != 200) return answer(static_cast<http::status>(file.status), file.reason, keep_alive_);
    send_file(file);
  }

  void api(const std::string& target, std::string_view if_none_match) {
    const ApiAnswer a = api_answer(shared_.workbench, target, if_none_match, options_.font_folder);
    if (a.status != 200 && a.status != 304)
      return answer(static_cast<http::status>(a.status), options_.paths(a.reason), keep_alive_);
    // Text is scrubbed of the machine's paths; pictures and fonts go as they are.
    const bool text = a.content_type.rfind("image/", 0) != 0 && a.content_type.rfind("font/", 0) != 0;
    send(static_cast<http::status>(a.status), a.content_type, text ? options_.paths(a.body) : a.body, keep_alive_,
         a.cache, a.etag);
  }

  void answer(http::status status, const std::string& reason, bool keep_alive) {
    send(status, "text/plain; charset=utf-8", std::to_string(static_cast<int>(status)) + " " + reason + "\n",
         keep_alive);
  }

  void redirect(const std::string& target) {
    auto response = std::make_shared<http::response<http::string_body>>(http::status::see_other, 11);
    head(*response, "text/plain; charset=utf-8", "no-store");
    response->set(http::field::location, target);
    response->body() = "303 the page, its token kept in a cookie\n";
    response->prepare_payload();
    write_whole(response);
  }

  template <class Body>
  void head(http::response<Body>& response, const std::string& type, const char* cache) {
    response.set(http::field::server, "panelhost");
    response.set(http::field::content_type, type);
    response.set(http::field::cache_control, cache);
    response.set("X-Content-Type-Options", "nosniff");
    // The page isolated from other sites' windows and embeds; it then holds
    // a shared buffer its socket's worker writes the server's messages into,
    // read as each frame starts.
    response.set("Cross-Origin-Opener-Policy", "same-origin");
    response.set("Cross-Origin-Embedder-Policy", "require-corp");
    if (!set_cookie_.empty()) response.set(http::field::set_cookie, set_cookie_);
    response.keep_alive(keep_alive_);
  }

  void send(http::status status, const std::string& type, std::string body, bool keep_alive,
            const char* cache = "no-store", const std::string& etag = {}) {
    keep_alive_ = keep_alive;
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    head(*response, type, cache);
    if (!etag.empty()) response->set(http::field::etag, etag);
    response->body() = std::move(body);
    response->prepare_payload();
    if (head_) response->body().clear();
    write_whole(response);
  }

  template <class Response>
  void write_whole(std::shared_ptr<Response> response) {
    stream_.expires_after(kHttpTimeout);
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, size_t) {
      self->guarded([&] { self->written(ec); });
    });
  }

  void written(beast::error_code ec) {
    if (ec || !keep_alive_) return close();
    read();
  }

  // A file goes from the disk in pieces, each when the socket takes it: a
  // big one neither sits whole in memory nor holds up the panel, and a
  // reader that stops holds a piece and what the socket buffers.
  void send_file(const PageFile& file) {
    beast::error_code ec;
    http::file_body::value_type body;
    // Beast takes the path as UTF-8 (on Windows it widens it itself).
    const std::u8string name = file.path.u8string();
    body.open(reinterpret_cast<const char*>(name.c_str()), beast::file_mode::scan, ec);
    if (ec) return answer(http::status::not_found, "the file cannot be read", keep_alive_);
    if (head_) {
      auto response = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
      head(*response, file.content_type, "no-store");
      response->content_length(body.size());
      return write_whole(response);
    }
    auto response = std::make_shared<http::response<http::file_body>>(http::status::ok, 11);
    head(*response, file.content_type, "no-store");
    response->body() = std::move(body);
    response->prepare_payload();
    auto serializer = std::make_shared<http::response_serializer<http::file_body>>(*response);
    write_piece(response, serializer);
  }

  void write_piece(std::shared_ptr<http::response<http::file_body>> response,
                   std::shared_ptr<http::response_serializer<http::file_body>> serializer) {
    // The deadline is for each piece: a slow reader of a big file is not cut
    // off while it reads.
    stream_.expires_after(kHttpTimeout);
    http::async_write_some(stream_, *serializer,
                           [self = shared_from_this(), response, serializer](beast::error_code ec, size_t) {
                             self->guarded([&] {
                               if (ec || serializer->is_done()) return self->written(ec);
                               self->write_piece(response, serializer);
                             });
                           });
  }

  // Ends the sending side and ignores errors; the socket itself closes when the last reference to
  // the connection goes.
  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  Shared& shared_;
  const ServeOptions& options_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<std::list<std::weak_ptr<Shared::Waiting>>::iterator> waiting_;
  uint64_t requests_ = 0;
  bool keep_alive_ = false, head_ = false;
  std::string set_cookie_;
};

}  // namespace

// -------------------------------------------------------------- server ----

struct Server::Impl {
  Impl(Workbench& w, ServeOptions o)
      : shared{w, std::move(o)}, acceptor(io), pause(io), ticker(io), watcher(io), signals(io, SIGINT, SIGTERM) {}

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (!acceptor.is_open()) return;
      if (ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
          ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
        // Out of descriptors: the connection waits in the backlog until one
        // is free; trying again at once would only spin.
        ++shared.accept_pauses;
        pause.expires_after(kAcceptPause);
        pause.async_wait([this](beast::error_code e) {
          if (!e) accept();
        });
        return;
      }
      if (!ec) {
        try {
          beast::error_code option;
          socket.set_option(tcp::no_delay(true), option);  // a picture goes out as soon as it is written
          if (shared.options.accepted) shared.options.accepted(socket.native_handle());
          std::make_shared<Connection>(std::move(socket), shared)->start();
        } catch (const std::exception& e) {
          shared.failed("a new connection", e);
        }
      }
      accept();
    });
  }

  void tick() {
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(shared.workbench.period()));
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now - 5 * period) next = now;  // fell far behind: no burst to catch up
    ticker.expires_at(next);
    ticker.async_wait([this](beast::error_code ec) {
      if (ec) return;
      try {
        shared.workbench.step();
      } catch (const std::exception& e) {
        std::cerr << "panelhost serve: " << e.what() << '\n';
      }
      tick();
    });
  }

  void watch() {
    watcher.expires_after(std::chrono::seconds(1));
    watcher.async_wait([this](beast::error_code ec) {
      if (ec) return;
      try {
        shared.workbench.watch_modules();
      } catch (const std::exception& e) {
        std::cerr << "panelhost serve: " << e.what() << '\n';
      }
      watch();
    });
  }

  void stop() {
    beast::error_code ec;
    acceptor.close(ec);
    pause.cancel();
    ticker.cancel();
    watcher.cancel();
    signals.cancel();
    io.stop();
  }

  Shared shared;
  asio::io_context io{1};
  tcp::acceptor acceptor;
  asio::steady_timer pause, ticker, watcher;
  asio::signal_set signals;
  std::chrono::steady_clock::time_point next;
};

Server::Server(Workbench& workbench, ServeOptions options)
    : impl_(std::make_unique<Impl>(workbench, std::move(options))) {}
Server::~Server() = default;

void Server::listen() {
  const ServeOptions& o = impl_->shared.options;
  beast::error_code ec;
  const auto address = asio::ip::make_address(o.bind, ec);
  if (ec) throw std::runtime_error("not an address to bind: " + o.bind);
  const tcp::endpoint endpoint(address, o.port);
  auto& a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + o.bind + ":" + std::to_string(o.port) + ": " + ec.message());
  impl_->shared.hosts = server::host_names(o.bind, port());
  // Cookies are the host's, whatever the port: each workbench its own.
  impl_->shared.cookie_name = "panel_token_" + std::to_string(port());
}

// Asked of the socket, so with port 0 it gives the port the system chose. It throws before listen
// has opened the socket.
uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

const std::vector<std::string>& Server::host_names() const { return impl_->shared.hosts; }

void Server::run() {
  impl_->signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) impl_->stop();
  });
  impl_->accept();
  impl_->next = std::chrono::steady_clock::now();
  impl_->tick();
  impl_->watch();
  // Each connection catches its own exceptions; should one still come out
  // of a handler, it is said and the server goes on.
  for (;;) {
    try {
      impl_->io.run();
      return;
    } catch (const std::exception& e) {
      ++impl_->shared.connection_errors;
      std::cerr << "panelhost serve: " << e.what() << '\n';
    }
  }
}

void Server::stop() {
  asio::post(impl_->io, [this] { impl_->stop(); });
}

ServerCounters Server::counters() const {
  return {impl_->shared.accept_pauses.load(), impl_->shared.waiting_dropped.load(),
          impl_->shared.connection_errors.load()};
}

}  // namespace server
