// The panel's decisions that do not need a window: when to repaint, the title, the typed
// tone frequency, the position kept at close and the About text. Tested natively.
#pragma once

#include <cstddef>
#include <cstdint>

#include "panel_state.h"
#include "process_state.h"

namespace svx {

// What one timer tick found.
enum RefreshResult : uint32_t {
  kRefreshNothing = 0,
  kRefreshRepaint = 1,  // something shown changed: repaint the whole window
  kRefreshRetitle = 2,  // the display mode changed: set the title anew (repaint too)
};

// One tick's comparisons against what the panel saw last. `entry` is the selected entry; its
// shown fill level is updated in `shared` (the same entry in the table, null for the built-in
// one). `table` is this process's view, or null.
uint32_t RefreshCheck(ControlPanel* panel, const SVX_SourceEntry& entry, SVX_SourceEntry* shared,
                      const SVX_SourceTable* table, int32_t displayMode);

// The window title for a display mode, with the selected entry's stream ID where it has one.
void PanelTitle(int32_t displayMode, const SVX_SourceEntry& entry, char* buf, size_t size);

// The leading decimal number of a typed text (blanks, sign, digits, fraction, exponent); 0
// when there is none.
double ParseLeadingNumber(const char* text);
// What typing `text` into the tone field does to the entry: the frequency always, tone mode
// only for a frequency above 0.
void ApplyToneText(const char* text, SVX_SourceEntry* entry);

// Keeps the earlier x1 / y1 for an edge at or beyond the left or top of the screen.
void KeepWindowPosition(PanelSettings* settings, int32_t left, int32_t top);
// Writes x1, y1, DisplayMode and an empty "d" to the panel's section of the INI file.
void SavePanelSettings(const PanelSettings& settings);

// The About box text for a library at modulePath.
void FormatAboutText(const char* modulePath, char* buf, size_t size);

inline constexpr const char* kAboutCaption = "About this Sonvexa DLL";
inline constexpr const char* kRegistrationCaption = "in_Sonvexa.dll";
inline constexpr const char* kRegisteredText =
    "Successfully registered this SONVEXA-DLL\nas an ASIO driver.";
inline constexpr const char* kUnregisteredText =
    "Successfully UN-registered this SONVEXA-DLL\nas an ASIO driver.";
inline constexpr const char* kPanelClassName = "in_Sonvexa_DLL";
inline constexpr int32_t kPanelClosedEvent = 10;

// Claims the one message box this process may show at a time; false while another is open.
bool ClaimMessageBox();
void ReleaseMessageBox();

}  // namespace svx
