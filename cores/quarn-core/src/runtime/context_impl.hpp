// The private state of a Context, shared by the runtime's source files.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "draw_list_sink.hpp"
#include "font_atlas.hpp"
#include "menu_frame.hpp"
#include "quarn/context.hpp"

namespace quarn {

struct RepaintHandle::Shared {
    mutable std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> due;
    // The waker runs under its own lock, so replacing it waits for a wake in progress and
    // no thread calls the old one afterwards (the host clears it before GLFW goes away).
    std::mutex waker_mutex;
    std::function<void()> waker;
    void request_at(std::chrono::steady_clock::time_point t) {
        {
            std::lock_guard lock(mutex);
            if (!due || t < *due) due = t;
        }
        std::lock_guard wake(waker_mutex);
        if (waker) waker();
    }
};

// Interaction state that a discarded pass must not change (invariant 1 of context.hpp).
struct InteractionState {
    std::optional<Id> pressed_id;
    PointerButton pressed_button = PointerButton::Primary;
    Vec2 press_origin;
    bool dragging = false;
    double last_press_time = -1.0;
    Vec2 last_press_pos;
    int click_count = 0;
    std::optional<Id> focus;
    std::optional<Id> focus_prev_frame;
    std::optional<Vec2> last_pointer_pos;
};

struct ShownLayer {
    LayerId layer;
    ImGuiWindow* window = nullptr;
    Rect rect;
    uint64_t seq = 0;
};

struct Context::Impl {
    detail::FontAtlas atlas;
    std::shared_ptr<RepaintHandle::Shared> repaint = std::make_shared<RepaintHandle::Shared>();

    InteractionState inter;
    InteractionState inter_snapshot;
    ImGuiIO io_snapshot;
    bool down_held[3] = {false, false, false};
    // A button's press of this pass went to one widget (a quick click brings its press and
    // release in one pass: the widgets drawn after the one that took it must not take it again).
    bool press_taken[3] = {false, false, false};
    // What the last presented frame drew, and how many frames in a row asked for the next one
    // only because their drawing changed (invariant 4 of context.hpp).
    uint64_t drawn_hash = 0;
    int changed_in_a_row = 0;

    bool discard_requested = false;
    std::vector<std::string> discard_reasons;

    std::vector<Id> focus_order;
    std::unordered_set<Id, IdHash> focus_seen;
    bool press_claimed_focus = false;

    std::unordered_map<Id, Response, IdHash> responses;
    std::unordered_map<Id, Response, IdHash> prev_responses;

    std::vector<ShownLayer> shown;
    std::vector<ShownLayer> prev_shown;
    uint64_t layer_seq = 0;
    std::optional<std::pair<LayerId, uint64_t>> modal;  // this pass: layer and its seq
    std::optional<std::pair<LayerId, uint64_t>> prev_modal;
    std::unordered_map<Id, AreaState, IdHash> areas;

    std::unordered_set<uint16_t> suppressed_keys;
    bool key_hidden[static_cast<size_t>(Key::Count)] = {};

    ImGuiWindow* root_window = nullptr;
    std::unordered_map<ImGuiWindow*, std::unique_ptr<detail::DrawListSink>> sinks;
    std::unique_ptr<detail::DrawListSink> fg_sink;
    std::unique_ptr<detail::DrawListSink> bg_sink;

    detail::MenuFrameState menu;

    FrameOutput output;
    std::string clipboard;  // the editors' clipboard of a context without a host window
    std::optional<std::string> pending_tooltip;
    Id pending_tooltip_id;

    ShapeSink* sink_for(ImGuiWindow* window);
    Response interact(Ui& ui, const Rect& rect, Id id, Sense sense);
    void hide_key_from_imgui(Key key);
};

int imgui_key_index(Key key);

// The flags of the ImGui windows the context opens (the root and every area): ImGui only
// holds their draw lists; placement, input and display order are the kit's.
inline constexpr ImGuiWindowFlags kLayerWindowFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse |
    ImGuiWindowFlags_NoFocusOnAppearing;

namespace detail {
// Shows the tooltip requested in this pass (Response::on_hover_text) on its own layer.
void show_tooltip_area(Context& ctx, const std::string& text);
}  // namespace detail

}  // namespace quarn
