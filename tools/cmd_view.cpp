// `sonvexa view`: a web page of the machine's streams, served over HTTP. The lists are what
// `sonvexa list` and `sonvexa events` print as JSON; the live data travels as server-sent
// events; the signal of a stream comes from a reader slot of its own (view_taps.h).
#include <httplib.h>
// httplib.h brings windows.h on Windows, whose LoadLibrary macro would rename the tools' own.
#undef LoadLibrary

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "commands.h"
#include "listen_socket.h"
#include "os.h"
#include "table_view.h"
#include "terminal.h"
#include "view_taps.h"
#include "web_files.h"

namespace svx::tools {

namespace {

// Live connections at once: each holds one of the server's threads while it lasts; the rest of
// the pool answers the plain requests.
constexpr int kMaxLive = 48;
constexpr int kThreads = kMaxLive + 8;
constexpr size_t kMaxViewedPerPage = SVX_SOURCE_COUNT;
constexpr int kTableMs = 500;
constexpr int kKeepAliveMs = 2000;

std::string ErrorJson(const std::string& text) { return "{\"error\":" + JsonString(text) + "}\n"; }

void Answer(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(ErrorJson(text), "application/json");
}

// Copies of the table, as `list` and `events` see them.
struct TableJson {
  std::string streams, events;
};
TableJson ReadTableJson() {
  auto table = std::make_unique<SVX_SourceTable>();
  const bool have = ReadTable(table.get());
  TableJson out;
  out.streams = StreamsJson(have ? OpenStreams(*table) : std::vector<StreamState>{}, have);
  out.events = EventsJson(have ? ReadEvents(*table) : std::vector<EventLine>{}, have);
  return out;
}

std::string TapsJson(const std::vector<TapInfo>& taps) {
  std::string out = "[";
  for (size_t i = 0; i < taps.size(); ++i) {
    const TapInfo& t = taps[i];
    char text[200];
    snprintf(text, sizeof(text), ",\"points\":%lld,\"viewers\":%d,\"time\":",
             static_cast<long long>(t.points), t.viewers);
    out += (i ? "," : "") + std::string("{\"stream_id\":") + JsonString(t.id) + text;
    if (t.unix_time >= 0) {
      snprintf(text, sizeof(text), "%.3f", t.unix_time);
      out += text;
    } else {
      out += "null";
    }
    if (t.position) {
      snprintf(text, sizeof(text), ",\"latitude\":%.6f,\"longitude\":%.6f,\"altitude\":%.1f",
               t.latitude, t.longitude, t.altitude);
      out += text;
    }
    out += "}";
  }
  return out + "]";
}

bool IsLoopbackName(const std::string& host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

struct Server {
  const ViewOptions* o;
  LibraryBinding binding;
  std::unique_ptr<TapHub> hub;
  httplib::Server http;
  std::atomic<int> live{0};
  std::atomic<bool> stopping{false};
};

// One browser's live connection: its feed, the streams it watches, what it was last sent.
struct Live {
  Server* s;
  std::shared_ptr<Feed> feed = std::make_shared<Feed>();
  std::vector<std::string> ids;
  std::string hello;
  std::string last_streams, last_events, last_taps;
  std::chrono::steady_clock::time_point last_table{}, last_write = std::chrono::steady_clock::now();
  bool started = false;

  explicit Live(Server* server) : s(server) { ++s->live; }
  ~Live() {
    for (const std::string& id : ids) s->hub->Detach(id, feed);
    --s->live;
  }

  bool Write(httplib::DataSink& sink, const std::string& text) {
    last_write = std::chrono::steady_clock::now();
    return sink.write(text.data(), text.size());
  }

  // One turn of the event stream: waits a little for frames, sends them and, now and then, the
  // table when it changed. False when the browser has gone.
  bool Pump(httplib::DataSink& sink) {
    if (s->stopping) {
      sink.done();
      return true;
    }
    if (!started) {
      started = true;
      if (!Write(sink, "retry: 2000\n\n" + SseMessage("hello", hello))) return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last_table >= std::chrono::milliseconds(kTableMs)) {
      last_table = now;
      TableJson t = ReadTableJson();
      std::string taps = TapsJson(s->hub->Info());
      if (t.streams != last_streams || taps != last_taps) {
        last_streams = t.streams;
        last_taps = taps;
        std::string payload = "{\"list\":" + t.streams + ",\"taps\":" + taps + "}";
        if (!Write(sink, SseMessage("streams", payload))) return false;
      }
      if (t.events != last_events) {
        last_events = t.events;
        if (!Write(sink, SseMessage("events", t.events))) return false;
      }
    }
    for (const std::string& m : feed->Take(100)) {
      if (!Write(sink, m)) return false;
    }
    if (std::chrono::steady_clock::now() - last_write >= std::chrono::milliseconds(kKeepAliveMs)) {
      // A comment: tells a browser that left apart from one that is only quiet.
      if (!Write(sink, ": keep-alive\n\n")) return false;
    }
    return true;
  }
};

void ServeLive(Server* s, const httplib::Request& req, httplib::Response& res) {
  const size_t count = req.get_param_value_count("stream");
  if (count > kMaxViewedPerPage) {
    return Answer(res, 400, "at most " + std::to_string(kMaxViewedPerPage) + " streams per page");
  }
  // One FFT length for the page's streams (the query's parser drops repeated equal pairs, so
  // lengths cannot be paired with streams by their order).
  int fft = 2048;
  if (req.has_param("fft")) {
    const std::string text = req.get_param_value("fft");
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    fft = text.empty() || *end != 0 || v < 0 || v > 1 << 20 ? -1 : static_cast<int>(v);
  }
  if (!ValidFftLength(fft)) {
    return Answer(res, 400, "the FFT length must be a power of two from 256 to 16384");
  }
  std::vector<std::string> ids;
  for (size_t i = 0; i < count; ++i) {
    const std::string id = req.get_param_value("stream", i);
    StreamState state;
    if (!FindStream(id, &state)) {
      return Answer(res, 404, "no stream \"" + Printable(id) + "\" is open (see `sonvexa list`)");
    }
    ids.push_back(id);
  }
  if (s->live >= kMaxLive) {
    return Answer(res, 503, "too many live views at once (" + std::to_string(kMaxLive) +
                                "); close some and try again");
  }
  auto live = std::make_shared<Live>(s);
  live->hello = "{\"streams\":[";
  for (size_t i = 0; i < ids.size(); ++i) {
    std::string error;
    int status = 500;
    if (!s->hub->Attach(ids[i], fft, live->feed, &error, &status)) {
      return Answer(res, status, error);  // `live` detaches what it had attached
    }
    live->ids.push_back(ids[i]);
    live->hello += (i ? "," : "") + std::string("{\"stream_id\":") + JsonString(ids[i]) +
                   ",\"fft\":" + std::to_string(fft) + "}";
  }
  live->hello += "]}";
  res.set_header("Cache-Control", "no-store");
  // The connection's end (browser gone, server stopped) drops the provider and with it `live`,
  // whose slots close then.
  res.set_chunked_content_provider(
      "text/event-stream",
      [live](size_t, httplib::DataSink& sink) { return live->Pump(sink); });
}

void SetUpRoutes(Server* s) {
  httplib::Server& http = s->http;
  const bool loopback = IsLoopbackName(s->o->bind);
  const std::string port = std::to_string(s->o->port);
  http.set_pre_routing_handler([s, loopback](const httplib::Request& req, httplib::Response& res) {
    // A view bound to loopback answers only requests that name a loopback host, so that a page
    // of another site cannot read it through a name that it points at 127.0.0.1.
    if (loopback) {
      std::string host = req.get_header_value("Host");
      const size_t colon = host.rfind(':');
      if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        host = host.substr(0, colon);
      }
      if (!IsLoopbackName(host)) {
        Answer(res, 403, "this view answers only for localhost, not for \"" + Printable(host) + "\"");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (req.method != "GET" && req.method != "HEAD") {
      Answer(res, 405, "only GET: the view changes nothing");
      return httplib::Server::HandlerResponse::Handled;
    }
    (void)s;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  for (size_t i = 0; i < kWebFileCount; ++i) {
    const WebFile& f = kWebFiles[i];
    auto serve = [&f](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-cache");
      res.set_content(f.data, f.size, f.type);
    };
    http.Get(f.path, serve);
    if (std::string(f.path) == "/index.html") http.Get("/", serve);
  }
  http.Get("/api/streams", [s](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(ReadTableJson().streams, "application/json");
  });
  http.Get("/api/events", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(ReadTableJson().events, "application/json");
  });
  http.Get("/api/views", [s](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content("{\"live\":" + std::to_string(s->live.load()) + ",\"max_live\":" +
                        std::to_string(kMaxLive) + ",\"readers\":" + TapsJson(s->hub->Info()) +
                        "}\n",
                    "application/json");
  });
  http.Get("/api/live",
           [s](const httplib::Request& req, httplib::Response& res) { ServeLive(s, req, res); });
  // Unknown paths, malformed requests (httplib answers 400 itself) and failures all get a text.
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    std::string text = res.status == 404 ? "nothing at \"" + Printable(req.path) + "\""
                                         : httplib::detail::status_message(res.status);
    res.set_content(ErrorJson(text), "application/json");
  });
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Answer(res, 500, "the view failed on this request");
      });
  (void)port;
}

}  // namespace

CLI::App* AddViewCommand(CLI::App& app, ViewOptions* o) {
  CLI::App* view = app.add_subcommand(
      "view", "a web page of the streams: lists, levels, waveform, spectrum and spectrogram");
  view->add_option("--port", o->port, "TCP port to serve on (default 8080; 0: any free one)")
      ->check(CLI::Range(0, 65535));
  view->add_option("--bind", o->bind,
                   "address to serve on (default 127.0.0.1: this machine only; another address "
                   "shows the streams to every host that reaches it)");
  view->add_option("--lib", o->library, "path of the library to load");
  return view;
}

int RunView(const ViewOptions& o) {
  auto s = std::make_unique<Server>();
  s->o = &o;
  if (!LoadLibrary(o.library, &s->binding)) return 1;
  s->hub = std::make_unique<TapHub>(&s->binding);
  s->http.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  s->http.set_keep_alive_timeout(2);
  s->http.set_socket_options([](socket_t sock) {
    SetListenOptions(static_cast<uintptr_t>(sock));
  });
  int port = o.port;
  bool bound;
  if (port == 0) {
    port = s->http.bind_to_any_port(o.bind);
    bound = port > 0;
  } else {
    bound = s->http.bind_to_port(o.bind, port);
  }
  if (!bound) {
    const std::string why = LastSocketError();
    Binding_Release(&s->binding);
    return Fail("cannot serve on " + o.bind + " port " + std::to_string(o.port) + ": " + why +
                " (another program may have the port: choose another with --port)");
  }
  ViewOptions shown = o;
  shown.port = port;
  s->o = &shown;
  SetUpRoutes(s.get());
  os::InstallStopHandler();
  const std::string host = o.bind.find(':') != std::string::npos ? "[" + o.bind + "]" : o.bind;
  printf("Serving the streams on http://%s:%d/ ; Ctrl+C ends it.\n", host.c_str(), port);
  fflush(stdout);
  std::thread watcher([&s] {
    while (!os::StopRequested() && !s->stopping) os::SleepMs(50);
    s->stopping = true;
    s->http.stop();
  });
  const bool ok = s->http.listen_after_bind();
  s->stopping = true;
  watcher.join();
  s->hub.reset();  // every slot closes
  Binding_Release(&s->binding);
  printf("View ended.\n");
  fflush(stdout);
  return ok ? 0 : Fail("serving failed: " + LastSocketError());
}

}  // namespace svx::tools
