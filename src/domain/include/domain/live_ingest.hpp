// Live batch ingestion: appends one flush of the capture thread to the active
// session of the workspace and brings the derived views up to date at a cost
// proportional to the batch: pairing continues with the workspace's
// assembler, the bus activity is corrected and extended, the linter reruns
// only when the batch can change its findings (over the few transactions its
// rules count), and in the natural order the visible lists are updated in
// place (new rows appended, completed transactions listed or unlisted) with
// the result of a full refresh; other orders are rebuilt.
//
// Invariants: (1) a batch only appends rows, descriptors, events and findings;
// open transactions may be completed in place; (2) devices and statistics are
// replaced by the batch's; (3) the comparison, the summary and the timeline
// are not touched. Window thread only.
#pragma once

#include "domain/live.hpp"
#include "domain/workspace.hpp"

namespace korvane {

void ingest_live_batch(SessionWorkspace& workspace, LiveBatch batch);

}  // namespace korvane
