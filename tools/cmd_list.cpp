// `sonvexa list` and `sonvexa events`: the source table as it stands, read without taking part.
#include <cmath>
#include <cstdio>
#include <memory>

#include "bounded_text.h"
#include "commands.h"
#include "event_history.h"
#include "table_view.h"
#include "terminal.h"
#include "thread.h"
#include "os.h"

namespace svx::tools {

namespace {

int ShownChannels(int32_t channels) {
  return channels < 1 ? 0 : channels > 4 ? 4 : channels;
}

std::string Number(double v) {
  if (!std::isfinite(v)) return "null";
  char text[40];
  snprintf(text, sizeof(text), "%.10g", v);
  return text;
}

}  // namespace

std::string StreamsJson(const std::vector<StreamState>& streams, bool table) {
  std::string out = std::string("{\"table\":") + (table ? "true" : "false") + ",\"streams\":[";
  char text[160];
  for (size_t i = 0; i < streams.size(); ++i) {
    const StreamState& s = streams[i];
    out += i ? ",\n" : "\n";
    snprintf(text, sizeof(text), "{\"entry\":%d,\"stream_id\":", s.entry);
    out += text + JsonString(s.id) + ",\"description\":" + JsonString(s.description) +
           ",\"sample_rate\":" + Number(s.rate);
    snprintf(text, sizeof(text),
             ",\"channels\":%d,\"writer_open\":%s,\"writer_instance\":%d,\"writer_ended\":%s,"
             "\"fill_level\":%d,\"peaks\":[",
             static_cast<int>(s.channels), s.writer_open ? "true" : "false",
             static_cast<int>(s.writer_instance), s.writer_ended ? "true" : "false",
             static_cast<int>(s.fill_level));
    out += text;
    for (int c = 0; c < ShownChannels(s.channels); ++c) {
      out += (c ? "," : "") + Number(s.peaks[c]);
    }
    out += "],\"readers\":[";
    for (size_t j = 0; j < s.readers.size(); ++j) {
      const ReaderState& r = s.readers[j];
      snprintf(text, sizeof(text), "%s{\"slot\":%d,\"name\":", j ? "," : "", r.slot);
      out += text + JsonString(r.name);
      snprintf(text, sizeof(text), ",\"instance\":%d,\"behind\":", static_cast<int>(r.instance));
      out += text + (r.behind < 0 ? std::string("null") : std::to_string(r.behind)) +
             ",\"ended\":" + (r.ended ? "true" : "false") + "}";
    }
    out += "]}";
  }
  return out + "]}\n";
}

namespace {

void PrintText(const std::vector<StreamState>& streams) {
  for (const StreamState& s : streams) {
    printf("Stream \"%s\" (entry %d): %s Hz, %d channels, \"%s\"\n", Printable(s.id).c_str(),
           s.entry, Number(s.rate).c_str(), static_cast<int>(s.channels),
           Printable(s.description).c_str());
    if (s.writer_ended) {
      printf("  writer ended without closing (instance %d)\n", static_cast<int>(s.writer_instance));
    } else if (s.writer_open) {
      printf("  writer open (instance %d), fill %d/255, peaks", static_cast<int>(s.writer_instance),
             static_cast<int>(s.fill_level));
      for (int c = 0; c < ShownChannels(s.channels); ++c) printf(" %.4f", s.peaks[c]);
      printf("\n");
    } else {
      printf("  writer closed\n");
    }
    if (s.readers.empty()) printf("  no readers\n");
    for (const ReaderState& r : s.readers) {
      printf("  reader slot %d \"%s\" (instance %d), ", r.slot, Printable(r.name).c_str(),
             static_cast<int>(r.instance));
      if (r.ended) {
        printf("ended without closing\n");
      } else if (r.behind < 0) {
        printf("position unknown\n");
      } else {
        printf("%lld points behind the writer\n", static_cast<long long>(r.behind));
      }
    }
  }
}

}  // namespace

int RunList(const ListOptions& o) {
  // Buffers that killed processes left, which nobody has open any more: removed and shown.
  const std::vector<std::string> removed = RemoveStaleBuffers();
  auto table = std::make_unique<SVX_SourceTable>();
  bool have = ReadTable(table.get());
  std::vector<StreamState> streams;
  if (have) streams = OpenStreams(*table);
  if (o.ids) {
    for (const StreamState& s : streams) printf("%s\n", Printable(s.id).c_str());
    return fflush(stdout) == 0 ? 0 : 1;
  }
  if (!o.json) {
    for (const std::string& name : removed) {
      printf("removed '%s': every process that had it open has ended\n",
             Printable(name).c_str());
    }
  }
  if (o.json) {
    std::string json = StreamsJson(streams, have);
    if (!removed.empty()) {  // before the closing brace
      std::string names;
      for (size_t k = 0; k < removed.size(); ++k) names += (k ? "," : "") + JsonString(removed[k]);
      json.insert(json.size() - 2, ",\"removed\":[" + names + "]");
    }
    fputs(json.c_str(), stdout);
  } else if (streams.empty()) {
    printf(have ? "no streams open\n" : "no streams (no process has the Sonvexa library loaded)\n");
  } else {
    PrintText(streams);
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

namespace {

EventLine FormatEvent(const SVX_EventEntry& e) {
  char when[64];
  snprintf(when, sizeof(when), "%04u-%02u-%02u %02u:%02u:%02u.%03u", e.time.wYear % 10000u,
           e.time.wMonth % 100u, e.time.wDay % 100u, e.time.wHour % 100u, e.time.wMinute % 100u,
           e.time.wSecond % 100u, e.time.wMilliseconds % 1000u);
  return {when, std::string(e.szText, BoundedLength(e.szText, sizeof(e.szText)))};
}

// Another process may have left anything here: the count is at most the ring, the head an
// index into it (64 stands for 0).
void Bounds(const SVX_SourceTable& t, int* count, int* head) {
  *count = t.iEventCount;
  if (*count < 0) *count = 0;
  if (*count > SVX_EVENT_COUNT) *count = SVX_EVENT_COUNT;
  *head = t.iEventHead;
  if (*head < 0 || *head >= SVX_EVENT_COUNT) *head = 0;
}

// The `count` events before `head`, oldest first.
std::vector<EventLine> EventsBefore(const SVX_SourceTable& table, int head, int count) {
  std::vector<EventLine> out;
  for (int k = 0; k < count; ++k) {
    // A record that was being written when the table was copied is left out.
    SVX_EventEntry e;
    if (!ReadEventRecord(table.events[(head - count + k + 2 * SVX_EVENT_COUNT) % SVX_EVENT_COUNT],
                         &e)) {
      continue;
    }
    out.push_back(FormatEvent(e));
  }
  return out;
}

void PrintEventLine(const EventLine& e, bool json) {
  if (json) {
    printf("{\"time\":\"%s\",\"text\":%s}\n", e.time.c_str(), JsonString(e.text).c_str());
  } else {
    printf("%s UTC  %s\n", e.time.c_str(), Printable(e.text).c_str());
  }
}

}  // namespace

std::vector<EventLine> ReadEvents(const SVX_SourceTable& table) {
  int count = 0, head = 0;
  Bounds(table, &count, &head);
  return EventsBefore(table, head, count);
}

std::string EventsJson(const std::vector<EventLine>& events, bool table) {
  std::string out = std::string("{\"table\":") + (table ? "true" : "false") + ",\"events\":[";
  for (size_t k = 0; k < events.size(); ++k) {
    out += (k ? ",\n{\"time\":\"" : "\n{\"time\":\"") + events[k].time +
           "\",\"text\":" + JsonString(events[k].text) + "}";
  }
  return out + "]}\n";
}

int RunEvents(const ListOptions& o) {
  auto table = std::make_unique<SVX_SourceTable>();
  bool have = ReadTable(table.get());
  std::vector<EventLine> events;
  int count = 0, head = 0;
  if (have) {
    Bounds(*table, &count, &head);
    events = EventsBefore(*table, head, count);
  }
  if (o.json) {
    fputs(EventsJson(events, have).c_str(), stdout);
  } else if (events.empty() && !o.follow) {
    printf(have ? "no events\n" : "no events (no process has the Sonvexa library loaded)\n");
  } else {
    for (const EventLine& e : events) PrintEventLine(e, false);
  }
  if (fflush(stdout) != 0) return 1;
  if (!o.follow) return 0;
  // New events are those between the head seen last and the head now; a count that fell means
  // the history was cleared, and what is there now is new. The ring holds 64: more between two
  // looks, and the oldest of them are gone.
  os::InstallStopHandler();
  while (!os::StopRequested()) {
    os::SleepMs(100);
    const int last_head = head, last_count = count;
    if (!ReadTable(table.get())) continue;
    Bounds(*table, &count, &head);
    int fresh = count < last_count ? count : (head - last_head + SVX_EVENT_COUNT) % SVX_EVENT_COUNT;
    if (count > last_count && fresh == 0) fresh = count - last_count;
    if (fresh > count) fresh = count;
    for (const EventLine& e : EventsBefore(*table, head, fresh)) PrintEventLine(e, o.json);
    if (fresh > 0 && fflush(stdout) != 0) return 1;
  }
  return 0;
}

}  // namespace svx::tools
