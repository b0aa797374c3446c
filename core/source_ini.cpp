// The eight source sections of SONVEXA_DLLS.INI.
#include <cstdio>

#include "source_table.h"
#include "stream_id.h"

namespace svx {

namespace {
// Moves the source entries and their last-used days between the shared table and the INI file,
// entry n - 1 to and from section AudioSource<n>. Loading passes a default for each key it reads,
// so absent keys still give a usable entry. Saving sends all keys through one IniWriter, whose
// state decides the result.
constexpr int kDefaultChannels = 2;

// Writes keys until one fails; the first failure's cause stays in `why`.
struct IniWriter {
  char* why;
  size_t why_size;
  bool ok = true;
  void operator()(const char* section, const char* key, const char* value) {
    if (ok) ok = os::ProfileWriteString(section, key, value, kIniFileName, why, why_size);
  }
};

// The unsigned cast keeps bytes from 128 up: as signed chars they would be negative and count as
// control characters.
void ReplaceControlCharacters(char* text) {
  for (char* c = text; *c; ++c) {
    if (static_cast<unsigned char>(*c) < 32 || *c == 127) *c = '?';
  }
}
}  // namespace

// Plain stores are enough: LibraryAttach sets iLastInstance, which joining processes wait for,
// only after this returns.
void LoadSourcesFromIni(SVX_SourceTable* t) {
  for (int n = 1; n <= SVX_SOURCE_COUNT; ++n) {
    SVX_SourceEntry& e = t->entries[n - 1];
    char section[32], def[32], text[128];
    snprintf(section, sizeof(section), "AudioSource%d", n);
    snprintf(def, sizeof(def), "Stream%d", n);
    os::ProfileGetString(section, "StreamID", def, text, sizeof(text), kIniFileName);
    CutStreamID(e.StreamID, text);
    os::ProfileGetString(section, "Description", "", text, sizeof(text), kIniFileName);
    CopyText(e.Description, text, SVX_DESCRIPTION_MAX);
    // The unsigned step turns a negative int back into a rate above 2147483647: -1294967296
    // becomes 3000000000.
    e.dSampleRate =
        static_cast<double>(static_cast<uint32_t>(os::ProfileGetInt(section, "iSampleRate", 48000, kIniFileName)));
    int32_t channels = os::ProfileGetInt(section, "nChannelsPerSamplePoint", kDefaultChannels, kIniFileName);
    // The ring is divided by the channel count: a count below 1 falls back to the default.
    e.nChannelsPerSamplePoint = channels > 0 ? channels : kDefaultChannels;
    e.iDisableOutput = os::ProfileGetInt(section, "iDisableOutput", 0, kIniFileName);
    t->iDayLastUsed[n - 1] = os::ProfileGetInt(section, "iDayLastUsed", 0, kIniFileName);
  }
}

bool SaveSourcesToIni(const SVX_SourceTable* t, const char* modulePath, char* why,
                      size_t why_size) {
  char text[64];
  IniWriter write{why, why_size};
  write("About", "i1", "in_Sonvexa - Sonvexa audio stream library, built " __DATE__);
  write("About", "i2", modulePath);
  write("About", "i3", "");
  write("About", "d", "");
  for (int n = 1; n <= SVX_SOURCE_COUNT; ++n) {
    const SVX_SourceEntry& e = t->entries[n - 1];
    char section[32], id[SVX_STREAM_ID_MAX + 1], desc[SVX_DESCRIPTION_MAX + 1];
    snprintf(section, sizeof(section), "AudioSource%d", n);
    // Cleaned as local copies, so the shared entry keeps its text and no other process can change
    // it between cleaning and writing.
    CopyText(id, e.StreamID, SVX_STREAM_ID_MAX);
    CopyText(desc, e.Description, SVX_DESCRIPTION_MAX);
    // A line end would start a line of its own in the file: another process may have left any
    // bytes in the table.
    ReplaceControlCharacters(id);
    ReplaceControlCharacters(desc);
    write(section, "StreamID", id);
    write(section, "Description", desc);
    double rate = e.dSampleRate;
    // Converting a double that the integer cannot hold is undefined, so the range is tested first;
    // NaN fails the test and is saved as 0. Fractions are cut: 44100.5 is saved as 44100.
    long long irate = rate >= -2147483648.0 && rate < 4294967296.0 ? static_cast<long long>(rate) : 0;
    snprintf(text, sizeof(text), "%lld", irate);
    write(section, "iSampleRate", text);
    snprintf(text, sizeof(text), "%d", static_cast<int>(e.nChannelsPerSamplePoint));
    write(section, "nChannelsPerSamplePoint", text);
    snprintf(text, sizeof(text), "%d", static_cast<int>(e.iDisableOutput));
    write(section, "iDisableOutput", text);
    snprintf(text, sizeof(text), "%d", static_cast<int>(t->iDayLastUsed[n - 1]));
    write(section, "iDayLastUsed", text);
    write(section, "d", "");
  }
  return write.ok;
}

}  // namespace svx
