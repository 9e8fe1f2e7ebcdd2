#include "server/server.h"

// clang-format off
#include <utility>  // before Asio: its coroutine header uses std::exchange without including it
// clang-format on

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>

#include "server/api.h"
#include "server/files.h"

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kMaxQueuedText = 8u << 20;  // bytes of text a page may fall behind by
constexpr auto kHttpTimeout = std::chrono::seconds(30);

// ------------------------------------------------------------ WebSocket ----

class Page : public Client, public std::enable_shared_from_this<Page> {
 public:
  Page(tcp::socket socket, Workbench& workbench, bool deflate)
      : ws_(std::move(socket)), workbench_(workbench), deflate_(deflate) {}
  ~Page() override {
    if (attached_) workbench_.detach(*this);
  }

  void start(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // Up to a mebibyte is read and refused by the workbench with 1009 and
    // its reason; beyond that Beast stops reading the message itself.
    ws_.read_message_max(1u << 20);
    if (deflate_) {
      websocket::permessage_deflate pmd;
      pmd.server_enable = true;
      pmd.server_max_window_bits = 12;
      pmd.compLevel = 1;
      pmd.memLevel = 8;
      ws_.set_option(pmd);
    }
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->workbench_.attach(*self);
      self->attached_ = true;
      self->read();
    });
  }

  void send_text(std::string text) override {
    if (closing_ || !attached_) return;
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

  void send_picture(size_t gauge, std::shared_ptr<const std::string> frame) override {
    if (closing_ || !attached_) return;
    auto [it, fresh] = pictures_.insert_or_assign(gauge, std::move(frame));
    (void)it;
    if (fresh) picture_order_.push_back(gauge);
    write_next();
  }

  void refuse(Refusal r) {
    if (closing_) return;
    closing_ = r;
    texts_.clear();
    pictures_.clear();
    picture_order_.clear();
    if (!writing_) close_now();
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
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
    buffer_.consume(buffer_.size());
    if (!closing_) {
      if (auto refusal = workbench_.receive(*this, message)) refuse(*refusal);
    }
    read();
  }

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
      self->writing_ = false;
      if (ec) {
        self->finish();
        return;
      }
      self->write_next();
    });
  }

  void close_now() {
    if (close_sent_) return;
    close_sent_ = true;
    writing_ = true;
    websocket::close_reason reason(static_cast<websocket::close_code>(closing_->code), closing_->reason);
    ws_.async_close(reason, [self = shared_from_this()](beast::error_code) {
      self->writing_ = false;
      self->finish();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  Workbench& workbench_;
  bool deflate_;
  beast::flat_buffer buffer_;
  bool attached_ = false, writing_ = false, close_sent_ = false;
  std::optional<Refusal> closing_;
  std::deque<std::shared_ptr<const std::string>> texts_;
  size_t queued_text_bytes_ = 0;
  std::map<size_t, std::shared_ptr<const std::string>> pictures_;
  std::deque<size_t> picture_order_;
};

// ---------------------------------------------------------------- HTTP ----

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Workbench& workbench, const ServeOptions& options)
      : stream_(std::move(socket)), workbench_(workbench), options_(options) {}

  void start() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(8 * 1024);
    stream_.expires_after(kHttpTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof) return close();
    if (ec) {
      // A request too large or not HTTP at all.
      const bool big = ec == http::error::header_limit || ec == http::error::body_limit;
      return answer(big ? http::status::payload_too_large : http::status::bad_request,
                    big ? "the request is too large" : "malformed request: " + ec.message(), false);
    }
    http::request<http::string_body> request = parser_->release();
    if (websocket::is_upgrade(request)) {
      if (request.target() != "/ws") return answer(http::status::not_found, "the panel's WebSocket is /ws", false);
      stream_.expires_never();
      std::make_shared<Page>(stream_.release_socket(), workbench_, options_.deflate)->start(std::move(request));
      return;
    }
    keep_alive_ = request.keep_alive();
    head_ = request.method() == http::verb::head;
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return answer(http::status::method_not_allowed, "only GET and HEAD", keep_alive_);
    const std::string target(request.target());
    if (target.rfind("/api/", 0) == 0) return api(target, request[http::field::if_none_match]);
    const PageFile file = page_file(options_.page_folder, target);
    if (file.status != 200) return answer(static_cast<http::status>(file.status), file.reason, keep_alive_);
    std::ifstream in(file.path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    send(http::status::ok, file.content_type, content.str(), keep_alive_);
  }

  void api(const std::string& target, std::string_view if_none_match) {
    const ApiAnswer a = api_answer(workbench_, target, if_none_match);
    if (a.status != 200 && a.status != 304) return answer(static_cast<http::status>(a.status), a.reason, keep_alive_);
    send(static_cast<http::status>(a.status), a.content_type, a.body, keep_alive_, a.cache, a.etag);
  }

  void answer(http::status status, const std::string& reason, bool keep_alive) {
    send(status, "text/plain; charset=utf-8", std::to_string(static_cast<int>(status)) + " " + reason + "\n",
         keep_alive);
  }

  void send(http::status status, const std::string& type, std::string body, bool keep_alive,
            const char* cache = "no-store", const std::string& etag = {}) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::server, "panelhost");
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, cache);
    response->set("X-Content-Type-Options", "nosniff");
    if (!etag.empty()) response->set(http::field::etag, etag);
    response->keep_alive(keep_alive);
    response->body() = std::move(body);
    response->prepare_payload();
    if (head_) response->body().clear();
    stream_.expires_after(kHttpTimeout);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, keep_alive](beast::error_code ec, size_t) {
                        if (ec || !keep_alive) return self->close();
                        self->read();
                      });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  Workbench& workbench_;
  const ServeOptions& options_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keep_alive_ = false, head_ = false;
};

}  // namespace

// -------------------------------------------------------------- server ----

struct Server::Impl {
  Impl(Workbench& w, ServeOptions o)
      : workbench(w), options(std::move(o)), acceptor(io), ticker(io), watcher(io), signals(io, SIGINT, SIGTERM) {}

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (!ec) std::make_shared<Connection>(std::move(socket), workbench, options)->start();
      if (acceptor.is_open()) accept();
    });
  }

  void tick() {
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(workbench.period()));
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now - 5 * period) next = now;  // fell far behind: no burst to catch up
    ticker.expires_at(next);
    ticker.async_wait([this](beast::error_code ec) {
      if (ec) return;
      try {
        workbench.step();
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
      workbench.watch_modules();
      watch();
    });
  }

  Workbench& workbench;
  ServeOptions options;
  asio::io_context io{1};
  tcp::acceptor acceptor;
  asio::steady_timer ticker, watcher;
  asio::signal_set signals;
  std::chrono::steady_clock::time_point next;
};

Server::Server(Workbench& workbench, ServeOptions options)
    : impl_(std::make_unique<Impl>(workbench, std::move(options))) {}
Server::~Server() = default;

void Server::listen() {
  beast::error_code ec;
  const auto address = asio::ip::make_address(impl_->options.bind, ec);
  if (ec) throw std::runtime_error("not an address to bind: " + impl_->options.bind);
  const tcp::endpoint endpoint(address, impl_->options.port);
  auto& a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("cannot listen on " + impl_->options.bind + ":" + std::to_string(impl_->options.port) +
                             ": " + ec.message());
}

uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

void Server::run() {
  impl_->signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) stop();
  });
  impl_->accept();
  impl_->next = std::chrono::steady_clock::now();
  impl_->tick();
  impl_->watch();
  impl_->io.run();
}

void Server::stop() {
  beast::error_code ec;
  impl_->acceptor.close(ec);
  impl_->ticker.cancel();
  impl_->watcher.cancel();
  impl_->signals.cancel();
  impl_->io.stop();
}

}  // namespace server
