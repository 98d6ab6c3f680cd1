// An export made a piece at a time: the items are formatted a block at a time
// into reused buffers, which go to the sink in order. The bytes are those of
// formatting every item in order into one buffer; the memory touched stays that
// of a few blocks, and the kernel copies each piece from pages already mapped.
//
// A large export formats its blocks on a few worker threads while the calling
// thread hands the finished pieces to the sink, in block order. Worker w formats
// blocks w, w + n, w + 2n, ... and sends each piece over its own bounded channel;
// the caller takes piece b from worker b % n and sends the emptied buffer back
// for reuse. The formatter only reads what it is given, so the workers share
// nothing but the channels. The sink is called on the calling thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/bounded_channel.hpp"
#include "export/export.hpp"

namespace korvane::export_pieces {

// Four workers format a million rows in about a quarter of the time of one;
// more gain little and take cores from the window and the rest of the system.
inline constexpr std::size_t kMaxWorkers = 4;

// Workers for `blocks` blocks: none for a single block, else half the cores the
// system reports, at most kMaxWorkers.
inline std::size_t worker_count(std::size_t blocks) {
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::min({blocks, std::max<std::size_t>(cores / 2, 1), kMaxWorkers});
}

template <typename Buffer>
bool send_piece(const Buffer& buffer, const ExportSink& sink) {
    return buffer.empty() ||
           sink({reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()});
}

// Notes the items written once the block ending at `last` went to the sink; false when the
// export is to stop.
inline bool note_items(WorkMonitor* monitor, std::size_t last, std::size_t count) {
    return note_progress(monitor, WorkStage::Exporting, last, count);
}

// The blocks formatted one after another on the calling thread.
template <typename Buffer, typename Lead, typename Format>
bool write_in_order(std::size_t count, std::size_t block_items, std::size_t buffer_bytes,
                    Lead& lead, Format& format, const ExportSink& sink, WorkMonitor* monitor) {
    Buffer buffer;
    buffer.reserve(buffer_bytes);
    lead(buffer);
    for (std::size_t first = 0; first < count; first += block_items) {
        const std::size_t last = std::min(count, first + block_items);
        format(first, last, buffer);
        if (!send_piece(buffer, sink)) return false;
        buffer.clear();
        if (!note_items(monitor, last, count)) return false;
    }
    return send_piece(buffer, sink);
}

// The worker threads of one export and the caller's ends of their channels.
// Dropping it (also while an exception leaves the caller) closes the channels,
// which ends every worker at its next send or wait, and joins them.
template <typename Buffer>
class PieceWorkers {
  public:
    struct Lane {
        ChannelReceiver<Buffer> pieces;  // formatted blocks, in the lane's order
        ChannelSender<Buffer> spares;    // emptied buffers going back
        std::exception_ptr failure;      // what ended the worker early, read after join
        std::thread thread;
    };

    PieceWorkers() = default;
    PieceWorkers(const PieceWorkers&) = delete;
    PieceWorkers& operator=(const PieceWorkers&) = delete;
    ~PieceWorkers() { stop(); }

    // Closes every channel and joins every worker; rethrows the first worker's
    // failure when `rethrow`.
    void stop(bool rethrow = false) {
        for (Lane& lane : lanes) {
            lane.pieces = ChannelReceiver<Buffer>();
            lane.spares = ChannelSender<Buffer>();
        }
        for (Lane& lane : lanes) {
            if (lane.thread.joinable()) lane.thread.join();
        }
        if (!rethrow) return;
        for (Lane& lane : lanes) {
            if (lane.failure) std::rethrow_exception(lane.failure);
        }
    }

    std::vector<Lane> lanes;
};

// `lead(buffer)` appends what comes before the items; `format(first, last,
// buffer)` appends the bytes of items [first, last) and may run on several
// threads at once for distinct blocks. The buffer (a std::string or Bytes) is
// emptied after each piece. False when the sink stopped it or the monitor's work
// was cancelled; the items written are noted through the monitor on the calling
// thread. A failure thrown by `format` reaches the caller once every worker has
// ended. `workers` at most 1: all on the calling thread.
template <typename Buffer, typename Lead, typename Format>
bool write_in_pieces_on(std::size_t workers, std::size_t count, std::size_t block_items,
                        std::size_t buffer_bytes, Lead lead, Format format, const ExportSink& sink,
                        WorkMonitor* monitor = nullptr) {
    const std::size_t blocks = (count + block_items - 1) / block_items;
    workers = std::min(workers, blocks);
    if (workers <= 1) {
        return write_in_order<Buffer>(count, block_items, buffer_bytes, lead, format, sink,
                                      monitor);
    }

    // Each worker keeps one piece ready ahead of the caller and gets up to two
    // emptied buffers back.
    PieceWorkers<Buffer> pool;
    pool.lanes.resize(workers);
    try {
        for (std::size_t w = 0; w < workers; ++w) {
            auto piece_channel = make_bounded_channel<Buffer>(1);
            auto spare_channel = make_bounded_channel<Buffer>(2);
            auto& lane = pool.lanes[w];
            lane.pieces = std::move(piece_channel.second);
            lane.spares = std::move(spare_channel.first);
            std::exception_ptr* failure = &lane.failure;
            lane.thread = std::thread([=, &lead, &format, pieces = std::move(piece_channel.first),
                                       spares = std::move(spare_channel.second)]() mutable {
                try {
                    for (std::size_t b = w; b < blocks; b += workers) {
                        auto reused = spares.try_recv();
                        Buffer buffer;
                        if (reused.value) {
                            buffer = std::move(*reused.value);
                        } else {
                            buffer.reserve(buffer_bytes);
                        }
                        if (b == 0) lead(buffer);
                        const std::size_t first = b * block_items;
                        format(first, std::min(count, first + block_items), buffer);
                        if (!pieces.send(std::move(buffer))) return;
                    }
                } catch (...) {
                    *failure = std::current_exception();
                }
            });
        }
    } catch (const std::system_error&) {
        // No thread to be had: the export goes on without workers.
        pool.stop();
        return write_in_order<Buffer>(count, block_items, buffer_bytes, lead, format, sink,
                                      monitor);
    }

    bool ok = true;
    for (std::size_t b = 0; b < blocks && ok; ++b) {
        auto& lane = pool.lanes[b % workers];
        auto piece = lane.pieces.recv();
        if (!piece) {  // the worker failed; stop() rethrows its failure
            ok = false;
            break;
        }
        ok = send_piece(*piece, sink);
        piece->clear();
        lane.spares.try_send(std::move(*piece));
        if (ok) ok = note_items(monitor, std::min(count, (b + 1) * block_items), count);
    }
    pool.stop(true);
    return ok;
}

// write_in_pieces_on with the workers this system affords.
template <typename Buffer, typename Lead, typename Format>
bool write_in_pieces(std::size_t count, std::size_t block_items, std::size_t buffer_bytes,
                     Lead lead, Format format, const ExportSink& sink,
                     WorkMonitor* monitor = nullptr) {
    const std::size_t blocks = (count + block_items - 1) / block_items;
    return write_in_pieces_on<Buffer>(worker_count(blocks), count, block_items, buffer_bytes,
                                      std::move(lead), std::move(format), sink, monitor);
}

}  // namespace korvane::export_pieces
