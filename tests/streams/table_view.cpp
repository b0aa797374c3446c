/*
 * Sums up the shared source table and one stream's buffer as a single line of text. Both are
 * mapped for the length of the call, and the result is empty unless both mappings succeed. The
 * event history is reduced to one hash, while slots in use are listed by owner.
 */
#include "table_view.h"

#include <cstdio>
#include <cstring>

#include "os.h"
#include "sonvexa.h"

namespace svx::test {

namespace {

// Maps an object someone else holds; null when nobody does.
const void* MapExisting(const std::string& name, size_t size, os::SharedMemory* shm) {
  if (!os::SharedMemoryOpen(name.c_str(), size, shm)) return nullptr;
  if (os::SharedMemoryMap(shm)) return shm->view;
  os::SharedMemoryClose(shm);
  return nullptr;
}

// Passing an earlier result as `h` continues that hash, as if the blocks lay end to end.
uint32_t Fnv1a(const void* data, size_t size, uint32_t h = 2166136261u) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

}  // namespace

std::string TableView(const std::string& stream, const std::string& reader) {
  os::SharedMemory table_shm, buffer_shm;
  const auto* t = static_cast<const SVX_SourceTable*>(
      MapExisting("Sonvexa_SourceTable", sizeof(SVX_SourceTable), &table_shm));
  const auto* b = static_cast<const SVX_StreamBuffer*>(
      MapExisting("SonvexaBuffer_" + stream, sizeof(SVX_StreamBuffer), &buffer_shm));
  std::string view;
  if (t && b) {
    uint32_t history = Fnv1a(t->events, sizeof(t->events));
    history = Fnv1a(&t->iEventHead, sizeof(t->iEventHead), history);
    history = Fnv1a(&t->iEventCount, sizeof(t->iEventCount), history);
    std::string owners;
    int mine = 0;
    for (const SVX_ConnectionSlot& s : b->slots) {
      if (!(s.iSlotFlags & SVX_SLOT_IN_USE)) continue;
      // Owners 4 and 7 give "4,7", in slot order.
      owners += (owners.empty() ? "" : ",") + std::to_string(s.iOwnerInstance);
      if (strncmp(s.szReaderName, reader.c_str(), sizeof(s.szReaderName)) == 0) {
        // With several slots of this name the last one counts; with none, `mine` stays 0.
        mine = s.iOwnerInstance;
      }
    }
    char text[160];
    snprintf(text, sizeof(text), "attach=%d last=%d events=%d head=%d history=%08x",
             t->iAttachCount, t->iLastInstance, t->iEventCount, t->iEventHead,
             static_cast<unsigned>(history));
    view = std::string(text) + " owners=" + owners + " mine=" + std::to_string(mine);
  }
  // Closed only now because t and b point into these mappings; the returned string is a copy.
  os::SharedMemoryClose(&buffer_shm);
  os::SharedMemoryClose(&table_shm);
  return view;
}

}  // namespace svx::test
