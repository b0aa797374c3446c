// The machine-wide source table: process attach and detach, entry lookup and choice, day numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bounded_text.h"
#include "process_state.h"

namespace svx {

inline constexpr const char* kSourceTableName = "Sonvexa_SourceTable";
inline constexpr const char* kIniFileName = "SONVEXA_DLLS.INI";
inline constexpr const char* kPanelSection = "SonvexaControlPanel";

// Load hook: creates or joins the table. False when the shared memory is unusable.
bool LibraryAttach();
// Unload hook: closes this process's writers and readers, saves the table when last.
// processEnding: the process is terminating and its other threads no longer run.
void LibraryDetach(bool processEnding = false);

void BumpChangeCount();

// First entry whose StreamID equals name (null: the first empty one); -1 when none.
int FindEntryByStreamID(const char* name, SVX_SourceEntry** entry = nullptr);
// The entry that a new stream name takes over: the first never used, else the least recent.
int ChooseEntryForStream(const char* name);

// The claim on choosing and naming entries, one for all processes (EntryClaim holds it): waits
// while a live process holds it, takes it over from one that ended; false after timeout_ms.
bool ClaimEntryChoice(int32_t timeout_ms);
void ReleaseEntryChoice();

// Days since 1970-01-01 of a Gregorian date; today's from the UTC clock.
int32_t DateToDayNumber(int year, int month, int day);
int32_t TodayDayNumber();


// Reads the eight source sections from the INI file into a new table; writes them back, false
// (with why) when the file cannot be written.
void LoadSourcesFromIni(SVX_SourceTable* table);
bool SaveSourcesToIni(const SVX_SourceTable* table, const char* modulePath, char* why,
                      size_t why_size);

}  // namespace svx
