/*
 * Compares a source entry with what the panel saw last, turns typed text into a tone frequency,
 * writes the panel settings to the INI file and guards the message box. On each timer tick the
 * window calls RefreshCheck, and PanelTitle only if the result carries kRefreshRetitle. At close
 * KeepWindowPosition has to run before SavePanelSettings, or the old position is written. What was
 * last seen is kept in the caller's ControlPanel, except for the fill level, which is remembered
 * in the entry.
 */
#include "panel_rules.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "os.h"
#include "source_table.h"
#include "svx_version.h"

namespace svx {

uint32_t RefreshCheck(ControlPanel* panel, const SVX_SourceEntry& entry, SVX_SourceEntry* shared,
                      const SVX_SourceTable* table, int32_t displayMode) {
  uint32_t result = kRefreshNothing;
  int32_t channels = entry.nChannelsPerSamplePoint;
  // lastLevels holds four values, so a larger count must not reach the loop; a negative one simply
  // skips it.
  if (channels > 4) channels = 4;
  for (int32_t c = 0; c < channels; ++c) {
    float level = entry.fPeak[c];
    if (level != panel->lastLevels[c]) {
      panel->lastLevels[c] = level;
      result |= kRefreshRepaint;
    }
  }
  int32_t fill = entry.iFillLevel;
  // With shared null the shown level can't be stored, so a difference is reported again on the
  // next tick.
  if (fill != entry.iShownFillLevel) {
    if (shared) shared->iShownFillLevel = fill;
    result |= kRefreshRepaint;
  }
  if (table) {
    int32_t changes = table->iChangeCount;
    if (changes != panel->lastChangeCount) {
      panel->lastChangeCount = changes;
      result |= kRefreshRepaint;
    }
  }
  // lastMode is set to -1 when the window is created, so the first tick with a valid mode also
  // sets the title.
  if (displayMode != panel->lastMode) {
    panel->lastMode = displayMode;
    result |= kRefreshRepaint | kRefreshRetitle;
  }
  return result;
}

void PanelTitle(int32_t displayMode, const SVX_SourceEntry& entry, char* buf, size_t size) {
  // The stream ID may come from shared memory: never read past its array.
  int id_length = static_cast<int>(BoundedLength(entry.StreamID, sizeof(entry.StreamID)));
  switch (displayMode) {
    case kShowWaveform:
      snprintf(buf, size, "Waveform: %.*s", id_length, entry.StreamID);
      break;
    case kShowSpectrum:
      snprintf(buf, size, "Spectrum: %.*s", id_length, entry.StreamID);
      break;
    case kShowEventHistory:
      snprintf(buf, size, "Sonvexa Event History");
      break;
    default:
      snprintf(buf, size, "Sonvexa DLL Panel");
      break;
  }
}

static bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
static bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

double ParseLeadingNumber(const char* text) {
  if (!text) return 0.0;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  // The sign is consumed here because from_chars does not accept a leading '+'; it is applied
  // again at the return.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* start = p;
  size_t digits = 0;
  while (IsDigit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p, ++digits;
  }
  // A lone sign or point, such as "-.", counts as no number.
  if (digits == 0) return 0.0;
  bool negative_exponent = false;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') negative_exponent = *e++ == '-';
    // The exponent is taken only if a digit follows: "5e+" gives 5, "5e+2" gives 500.
    if (IsDigit(*e)) {
      while (IsDigit(*e)) ++e;
      p = e;
    }
  }
  // Converted without the locale: the typed decimal point is always '.'.
  double value = 0.0;
  std::from_chars_result r = std::from_chars(start, p, value, std::chars_format::general);
  // from_chars leaves value unchanged when out of range, so the exponent's sign picks the result:
  // "1e-999" becomes 0, "1e999" infinity.
  if (r.ec == std::errc::result_out_of_range) value = negative_exponent ? 0.0 : HUGE_VAL;
  return negative ? -value : value;
}

void ApplyToneText(const char* text, SVX_SourceEntry* entry) {
  double value = ParseLeadingNumber(text);
  // Beyond the float range the frequency becomes infinite, as the hardware would round it.
  float frequency = std::fabs(value) > FLT_MAX
                        ? static_cast<float>(value > 0 ? INFINITY : -INFINITY)
                        : static_cast<float>(value);
  entry->fToneFrequency = frequency;
  // An emptied field parses as 0: the frequency is cleared but iPlayerMode keeps its value.
  if (value > 0) entry->iPlayerMode = 5;
}

// Each edge is judged alone: left -5 and top 40 keep x1 and set y1 to 40. A minimised window,
// which Windows places at negative coordinates, thus leaves both as they were.
void KeepWindowPosition(PanelSettings* settings, int32_t left, int32_t top) {
  if (left > 0) settings->x1 = left;
  if (top > 0) settings->y1 = top;
}

void SavePanelSettings(const PanelSettings& settings) {
  // The longest value, "-2147483648", needs 12 bytes with its terminator.
  char text[16];
  snprintf(text, sizeof(text), "%d", static_cast<int>(settings.x1));
  os::ProfileWriteString(kPanelSection, "x1", text, kIniFileName);
  snprintf(text, sizeof(text), "%d", static_cast<int>(settings.y1));
  os::ProfileWriteString(kPanelSection, "y1", text, kIniFileName);
  snprintf(text, sizeof(text), "%d", static_cast<int>(settings.displayMode));
  os::ProfileWriteString(kPanelSection, "DisplayMode", text, kIniFileName);
  os::ProfileWriteString(kPanelSection, "d", "", kIniFileName);
}

void FormatAboutText(const char* modulePath, char* buf, size_t size) {
  snprintf(buf, size,
           "Sonvexa-DLL with WINAMP-input-plugin for Vantor v2.7 .\n"
           "Written by the Sonvexa developers\n"
           "\n"
           "Compiled: %s\nLocation: %s\nWebsite:  https://www.sonvexa.example/\n"
           "Version:  %s",
           __DATE__, modulePath ? modulePath : "", SVX_VERSION_STRING);
}

// Test and set are one atomic step, so of two threads asking together just one gets true. That
// caller must call ReleaseMessageBox afterwards, or every later claim fails.
bool ClaimMessageBox() {
  int32_t clear = 0;
  return g_process.messageBoxActive.compare_exchange_strong(clear, 1);
}

// Clears the flag without checking who set it, so call it only after a successful claim.
void ReleaseMessageBox() {
  g_process.messageBoxActive.store(0);
}

}  // namespace svx
