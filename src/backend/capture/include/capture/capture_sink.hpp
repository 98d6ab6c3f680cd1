// What a live capture shares with the window thread: the two one-byte flags
// the window steers it with (stop, pause), and the sink it reports through:
// one status operation and the batch operations (offer, the room check, the
// waiting send). The application core implements the sink over its capture
// channel; the capture code sees nothing else of it.
//
// Invariants: (1) a flag is read and written as an atomic byte with relaxed
// ordering; no other data is published through it; (2) every start of a
// capture makes new flags, so a thread of an earlier capture keeps its own.
// The sink belongs to the capture thread; flags are shared by both threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "domain/live.hpp"
#include "domain/session.hpp"

namespace korvane {

// ---- shared flags -----------------------------------------------------------

// A reference-counted cell holding one byte.
using SharedFlag = std::shared_ptr<std::atomic<std::uint8_t>>;

inline SharedFlag new_shared_flag() {
    return std::make_shared<std::atomic<std::uint8_t>>(0);
}
inline bool read_flag(const SharedFlag& flag) {
    return flag->load(std::memory_order_relaxed) != 0;
}
inline void write_flag(const SharedFlag& flag, bool on) {
    flag->store(on ? 1 : 0, std::memory_order_relaxed);
}

// ---- the capture sink ---------------------------------------------------------

class CaptureSink {
  public:
    virtual ~CaptureSink() = default;

    // Sends a copy of the capture's state; waits while the window is behind,
    // so a status is never lost while the window lives.
    virtual void emit_capture_status(CaptureState state) = 0;
    // Offers one batch without waiting; one the window has no room for is
    // dropped and counted, the count travelling with the next message.
    virtual void emit_capture_batch(LiveBatch batch) = 0;
    // Whether a batch offered now is taken. The capture thread is the only
    // sender, so room seen here is still there when it offers.
    virtual bool has_batch_room() const { return true; }
    // Sends one batch, waiting while the window is behind; it is lost only
    // when the window has gone.
    virtual void send_capture_batch(LiveBatch batch) { emit_capture_batch(std::move(batch)); }
};

}  // namespace korvane
