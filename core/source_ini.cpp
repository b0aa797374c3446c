// The eight source sections of SONVEXA_DLLS.INI.
#include <cstdio>

#include "source_table.h"
#include "stream_id.h"

namespace svx {

namespace {
constexpr int kDefaultChannels = 2;

void ReplaceControlCharacters(char* text) {
  for (char* c = text; *c; ++c) {
    if (static_cast<unsigned char>(*c) < 32 || *c == 127) *c = '?';
  }
}
}  // namespace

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
    e.dSampleRate =
        static_cast<double>(static_cast<uint32_t>(os::ProfileGetInt(section, "iSampleRate", 48000, kIniFileName)));
    int32_t channels = os::ProfileGetInt(section, "nChannelsPerSamplePoint", kDefaultChannels, kIniFileName);
    // The ring is divided by the channel count: a count below 1 falls back to the default.
    e.nChannelsPerSamplePoint = channels > 0 ? channels : kDefaultChannels;
    e.iDisableOutput = os::ProfileGetInt(section, "iDisableOutput", 0, kIniFileName);
    t->iDayLastUsed[n - 1] = os::ProfileGetInt(section, "iDayLastUsed", 0, kIniFileName);
  }
}

void SaveSourcesToIni(const SVX_SourceTable* t, const char* modulePath) {
  char text[64];
  os::ProfileWriteString("About", "i1", "in_Sonvexa - Sonvexa audio stream library, built " __DATE__,
                         kIniFileName);
  os::ProfileWriteString("About", "i2", modulePath, kIniFileName);
  os::ProfileWriteString("About", "i3", "", kIniFileName);
  os::ProfileWriteString("About", "d", "", kIniFileName);
  for (int n = 1; n <= SVX_SOURCE_COUNT; ++n) {
    const SVX_SourceEntry& e = t->entries[n - 1];
    char section[32], id[SVX_STREAM_ID_MAX + 1], desc[SVX_DESCRIPTION_MAX + 1];
    snprintf(section, sizeof(section), "AudioSource%d", n);
    CopyText(id, e.StreamID, SVX_STREAM_ID_MAX);
    CopyText(desc, e.Description, SVX_DESCRIPTION_MAX);
    // A line end would start a line of its own in the file: another process may have left any
    // bytes in the table.
    ReplaceControlCharacters(id);
    ReplaceControlCharacters(desc);
    os::ProfileWriteString(section, "StreamID", id, kIniFileName);
    os::ProfileWriteString(section, "Description", desc, kIniFileName);
    double rate = e.dSampleRate;
    long long irate = rate >= -2147483648.0 && rate < 4294967296.0 ? static_cast<long long>(rate) : 0;
    snprintf(text, sizeof(text), "%lld", irate);
    os::ProfileWriteString(section, "iSampleRate", text, kIniFileName);
    snprintf(text, sizeof(text), "%d", static_cast<int>(e.nChannelsPerSamplePoint));
    os::ProfileWriteString(section, "nChannelsPerSamplePoint", text, kIniFileName);
    snprintf(text, sizeof(text), "%d", static_cast<int>(e.iDisableOutput));
    os::ProfileWriteString(section, "iDisableOutput", text, kIniFileName);
    snprintf(text, sizeof(text), "%d", static_cast<int>(t->iDayLastUsed[n - 1]));
    os::ProfileWriteString(section, "iDayLastUsed", text, kIniFileName);
    os::ProfileWriteString(section, "d", "", kIniFileName);
  }
}

}  // namespace svx
