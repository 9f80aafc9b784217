#pragma once
// Snapshots from the audio thread to the editor: room for two, and a push into a full queue drops
// the oldest, so it never fails and never waits.

#include "plugins/velto/core/texture.h"

#include "framework/queue.h"

namespace velto {

using ScopeQueue = fw::LatestQueue<Snapshot, 2>;

}  // namespace velto
