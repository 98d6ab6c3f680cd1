// The waker of a pending file dialog: a holder of the UI context's repaint handle, which the
// dialog's own thread calls once the user has closed the dialog, so that a new frame polls it.
// Invariant: any thread may call it, any number of times; a woken-by-value waker holds nothing.
#pragma once

#include <utility>

#include "quarn/context.hpp"

namespace korvane {

// A copy is another holder of the same handle; calling it asks for a repaint; wake() asks and
// lets go of the holder; dropping it lets go.
class RepaintWaker {
  public:
    explicit RepaintWaker(quarn::RepaintHandle handle) : handle_(std::move(handle)) {}

    void operator()() const { handle_.request_repaint(); }
    void wake() && {
        handle_.request_repaint();
        handle_ = quarn::RepaintHandle();
    }

  private:
    quarn::RepaintHandle handle_;
};

}  // namespace korvane
