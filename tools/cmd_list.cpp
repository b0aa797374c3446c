// `sonvexa list` and `sonvexa events`: the source table as it stands, read without taking part.
#include <cmath>
#include <cstdio>
#include <memory>

#include "bounded_text.h"
#include "commands.h"
#include "table_view.h"

namespace svx::tools {

namespace {

// Clamps a channel count to 0..4, so the loops over peaks touch only indexes 0 to 3 whatever the
// table holds: -1 gives 0 and 6 gives 4. Only those loops use it; the count itself is still
// printed as it stands.
int ShownChannels(int32_t channels) {
  return channels < 1 ? 0 : channels > 4 ? 4 : channels;
}

// JSON has no way to write infinity or NaN, so both become null. Finite values keep ten
// significant digits: 48000 prints as 48000, a third as 0.3333333333.
std::string Number(double v) {
  if (!std::isfinite(v)) return "null";
  char text[40];
  snprintf(text, sizeof(text), "%.10g", v);
  return text;
}

}  // namespace

// The table flag lets a script tell an unreadable table from one without open streams, since both
// give an empty array.
std::string StreamsJson(const std::vector<StreamState>& streams, bool table) {
  std::string out = std::string("{\"table\":") + (table ? "true" : "false") + ",\"streams\":[";
  // Holds only fixed keys and numbers. Strings of unknown length are appended to out directly, so
  // the buffer's size cannot cut them short.
  char text[160];
  for (size_t i = 0; i < streams.size(); ++i) {
    const StreamState& s = streams[i];
    out += i ? ",\n" : "\n";
    snprintf(text, sizeof(text), "{\"entry\":%d,\"stream_id\":", s.entry);
    out += text + JsonString(s.id) + ",\"description\":" + JsonString(s.description) +
           ",\"sample_rate\":" + Number(s.rate);
    snprintf(text, sizeof(text),
             ",\"channels\":%d,\"writer_open\":%s,\"writer_instance\":%d,\"fill_level\":%d,"
             "\"peaks\":[",
             static_cast<int>(s.channels), s.writer_open ? "true" : "false",
             static_cast<int>(s.writer_instance), static_cast<int>(s.fill_level));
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
      // A negative lag means the reader's position is unknown and becomes null. The parenthesised
      // part must be a std::string, or the + after the char array would not join text.
      out += text + (r.behind < 0 ? std::string("null") : std::to_string(r.behind)) + "}";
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
    // Fill and peaks are shown only while a writer is open; the JSON form carries them either way.
    // Readers are listed in both cases.
    if (s.writer_open) {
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
      if (r.behind < 0) {
        printf("position unknown\n");
      } else {
        printf("%lld points behind the writer\n", static_cast<long long>(r.behind));
      }
    }
  }
}

}  // namespace

// A table that cannot be read is not an error: it leaves the list empty and changes only the
// message or the JSON flag.
int RunList(const ListOptions& o) {
  auto table = std::make_unique<SVX_SourceTable>();
  bool have = ReadTable(table.get());
  std::vector<StreamState> streams;
  if (have) streams = OpenStreams(*table);
  if (o.json) {
    fputs(StreamsJson(streams, have).c_str(), stdout);
  } else if (streams.empty()) {
    printf(have ? "no streams open\n" : "no streams (no process has the Sonvexa library loaded)\n");
  } else {
    PrintText(streams);
  }
  // Output may still sit in the stdio buffer, so a failure to write it out shows up here and
  // becomes exit status 1.
  return fflush(stdout) == 0 ? 0 : 1;
}

// Returns the entries that end just before the head, in ring order.
std::vector<EventLine> ReadEvents(const SVX_SourceTable& table) {
  // Another process may have left anything here: the count is at most the ring, the head an
  // index into it (64 stands for 0).
  int count = table.iEventCount;
  if (count < 0) count = 0;
  if (count > SVX_EVENT_COUNT) count = SVX_EVENT_COUNT;
  int head = table.iEventHead;
  if (head < 0 || head >= SVX_EVENT_COUNT) head = 0;
  std::vector<EventLine> out;
  for (int k = 0; k < count; ++k) {
    // With a ring of 64, head 3 and count 5, k = 0 gives (3 - 5 + 0 + 128) % 64 = 62, then 63, 0,
    // 1 and 2 follow. The added two rings keep the left side from going negative, where % would
    // yield a negative index.
    const SVX_EventEntry& e =
        table.events[(head - count + k + 2 * SVX_EVENT_COUNT) % SVX_EVENT_COUNT];
    char when[64];
    // The remainders hold each field to its printed width, so even garbage gives 23 characters: a
    // month of 113 prints as 13.
    snprintf(when, sizeof(when), "%04u-%02u-%02u %02u:%02u:%02u.%03u", e.time.wYear % 10000u,
             e.time.wMonth % 100u, e.time.wDay % 100u, e.time.wHour % 100u, e.time.wMinute % 100u,
             e.time.wSecond % 100u, e.time.wMilliseconds % 1000u);
    // The text may fill its array without a terminating zero, so its length is bounded by the
    // array's size.
    out.push_back({when, std::string(e.szText, BoundedLength(e.szText, sizeof(e.szText)))});
  }
  return out;
}

// The time goes in unescaped, which relies on ReadEvents building it from digits and punctuation
// alone; the text can hold anything and needs JsonString.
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
  if (have) events = ReadEvents(*table);
  if (o.json) {
    fputs(EventsJson(events, have).c_str(), stdout);
  } else if (events.empty()) {
    printf(have ? "no events\n" : "no events (no process has the Sonvexa library loaded)\n");
  } else {
    // Only this form labels the times as UTC; the JSON carries no zone.
    for (const EventLine& e : events) printf("%s UTC  %s\n", e.time.c_str(), Printable(e.text).c_str());
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace svx::tools
