// A reader's walk through the ring, with every value it takes from shared memory checked: the
// stream's channel count, the reader's own position and the writer's. Used by the reader API and
// by the player's play thread, which reads the ring straight from its connection slot.
#pragma once

#include <cstdint>

#include "ring_position.h"
#include "shared_access.h"
#include "sonvexa.h"

namespace svx {

struct RingCursor {
  int32_t n = 0;    // channels per sample point, as the entry says now
  int32_t L = 0;    // used ring length for n
  int32_t pos = 0;  // the reader's next point, safe to index with
};

// Takes the channel count from the entry and the slot's position (acquire); false when the
// channel count cannot be used.
inline bool BeginRingRead(const SVX_SourceEntry& e, const SVX_ConnectionSlot& s, RingCursor* c) {
  c->n = LoadAcquire(e.nChannelsPerSamplePoint);  // a writer may change it this moment
  c->L = UsedLength(c->n);
  if (c->n < 1 || c->L == 0) return false;
  c->pos = SafePosition(LoadAcquire(s.iReadIndex), c->n, c->L);
  return true;
}

// Sample points the writer has published beyond the cursor (acquire).
inline int32_t PointsAvailable(const SVX_StreamBuffer& b, const RingCursor& c) {
  return Distance(c.pos, LoadAcquire(b.iWriteIndex), c.L) / c.n;
}

// Publishes the reader's new position after it has copied the points before it (release).
inline void EndRingRead(SVX_ConnectionSlot& s, int32_t pos) {
  StoreRelease(s.iReadIndex, pos);
}

}  // namespace svx
