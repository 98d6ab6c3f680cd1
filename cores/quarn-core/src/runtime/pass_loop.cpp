// The pass loop of a frame (Context::run): the frame's input, then passes of the root Ui until
// one is kept, then what the frame leaves for the next one and whether it settles.
#include <algorithm>
#include <cstring>
#include <utility>

#include "context_impl.hpp"
#include "quarn/context.hpp"
#include "quarn/ui.hpp"

namespace quarn {

namespace {

// A press and release in one frame that no widget took is a click on empty space to ImGui: at
// the frame's end it makes the window under the pointer active to move it, and only a later
// frame with the button up clears that. The kit's windows never move, and a window waiting for
// input may draw its next frame only at the next click, whose widgets the stale active id
// would block: so the move is dropped at once.
void drop_window_move() {
    ImGuiContext& g = *GImGui;
    if (g.ActiveId != 0 && g.ActiveIdWindow && g.ActiveId == g.ActiveIdWindow->MoveId)
        ImGui::ClearActiveID();
}

// A hash of what a frame drew: every vertex, index and command of every list.
uint64_t hash_draw_data(const ImDrawData* data) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](const void* bytes, size_t n) {
        const auto* p = static_cast<const unsigned char*>(bytes);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w = 0;
            std::memcpy(&w, p + i, 8);
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        uint64_t w = 0;
        std::memcpy(&w, p + i, n - i);
        h = (h ^ w ^ n) * 0x9E3779B97F4A7C15ull;
    };
    if (!data || !data->Valid) return h;
    mix(&data->DisplaySize, sizeof(data->DisplaySize));
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        mix(list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            mix(&cmd.ClipRect, sizeof(cmd.ClipRect));
            mix(&cmd.TextureId, sizeof(cmd.TextureId));
            const unsigned counts[3] = {cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount};
            mix(counts, sizeof(counts));
        }
    }
    return h;
}

}  // namespace

FrameOutput Context::run(const RawInput& raw, const std::function<void(Ui&)>& run_ui) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui_);
    auto& m = *impl_;
    m.output = FrameOutput();
    double prev_time = raw_.time;
    raw_ = raw;
    system_theme_ = raw.system_theme;
    ++frame_nr_;
    {
        std::lock_guard lock(m.repaint->mutex);
        m.repaint->due.reset();
    }
    ImGuiIO& io = ImGui::GetIO();
    if (m.atlas.dirty() || !io.Fonts->IsBuilt()) {
        switch (m.atlas.update(io.Fonts, raw.pixels_per_point)) {
            case detail::FontAtlas::Update::Rebuilt: {
                m.output.fonts_changed = true;
                unsigned char* pixels = nullptr;
                int w = 0, h = 0;
                io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
                break;
            }
            case detail::FontAtlas::Update::GlyphsAdded: {
                const detail::TextureRows rows = m.atlas.added_rows();
                m.output.font_rows_added = {rows.begin, rows.end};
                break;
            }
            case detail::FontAtlas::Update::None:
                break;
        }
        fonts_built_ = options_.load_fonts;
    }
    float dt = frame_nr_ == 1 ? 1.0f / 60.0f : static_cast<float>(raw.time - prev_time);
    if (!(dt > 0.0f)) dt = 1.0e-4f;
    const std::optional<Id> focus_before = m.inter.focus;
    const std::optional<Id> pressed_before = m.inter.pressed_id;
    const ImGuiID active_before = GImGui->ActiveId;

    uint32_t passes = 0;
    for (int pass = 0; pass < options_.max_passes; ++pass) {
        pass_index_ = static_cast<uint32_t>(pass);
        ++cumulative_pass_nr_;
        ++passes;
        input_.dt = dt;
        begin_pass(raw, pass > 0);
        {
            Ui root(*this, LayerId{Order::Background, Id::make("quarn-root")},
                    Id::make("quarn-root"), raw.screen_rect, m.root_window);
            run_ui(root);
        }
        if (m.pending_tooltip) {
            std::string text = *m.pending_tooltip;
            m.pending_tooltip.reset();
            detail::show_tooltip_area(*this, text);
        }
        end_pass_focus();
        ImGui::End();  // root
        // Display order: the root at the back, then the areas by order and first show (a
        // layer raised in this pass counts as shown last).
        detail::apply_raised_layers(*this);
        std::vector<ShownLayer> order = m.shown;
        std::stable_sort(order.begin(), order.end(), [](const ShownLayer& a, const ShownLayer& b) {
            if (a.layer.order != b.layer.order) return a.layer.order < b.layer.order;
            return a.seq < b.seq;
        });
        ImGui::BringWindowToDisplayBack(m.root_window);
        for (const auto& s : order)
            if (s.window) ImGui::BringWindowToDisplayFront(s.window);
        bool discard = will_discard();
        for (auto& r : m.discard_reasons)
            m.output.discard_reasons.push_back(r);
        if (m.discard_requested && !discard) request_repaint();
        if (discard) {
            detail::keep_menu_effects_through_discard(*this);
            ImGui::EndFrame();
            drop_window_move();
            continue;
        }
        ImGui::Render();
        drop_window_move();
        break;
    }
    m.prev_responses.swap(m.responses);
    m.prev_shown = m.shown;
    m.prev_modal = m.modal;
    m.inter.focus_prev_frame = focus_;
    m.inter.last_pointer_pos = input_.pointer.pos;
    for (int b = 0; b < 3; ++b)
        m.down_held[b] = input_.pointer.down[b];
    for (size_t i = 0; i < static_cast<size_t>(Key::Count); ++i)
        if (m.key_hidden[i] && input_.held_[i]) m.suppressed_keys.insert(static_cast<uint16_t>(i));
    std::memset(m.key_hidden, 0, sizeof(m.key_hidden));
    m.output.passes = passes;
    m.output.access_events = access_.take_frame_events();
    if (m.output.cursor_icon == CursorIcon::Default) {
        ImGuiMouseCursor c = ImGui::GetMouseCursor();
        if (c == ImGuiMouseCursor_TextInput) m.output.cursor_icon = CursorIcon::Text;
    }
    // Invariant 4: what this frame did must reach the screen without further input.
    const bool input_arrived = !raw.events.empty() || !raw.dropped_files.empty();
    const bool interaction_changed = m.inter.focus != focus_before ||
                                     m.inter.pressed_id != pressed_before ||
                                     GImGui->ActiveId != active_before;
    const uint64_t drawn = hash_draw_data(ImGui::GetDrawData());
    const bool drawing_changed = frame_nr_ > 1 && drawn != m.drawn_hash;
    m.drawn_hash = drawn;
    bool settling = input_arrived || interaction_changed || m.atlas.dirty();
    if (settling || !drawing_changed) m.changed_in_a_row = 0;
    if (!settling && drawing_changed && m.changed_in_a_row < kSettleFrames) {
        ++m.changed_in_a_row;
        settling = true;
    }
    m.output.settling = settling;
    if (settling) request_repaint();
    FrameOutput out = std::move(m.output);
    m.output = FrameOutput();
    out.repaint_after = repaint_due_in(0.0);
    ImGui::SetCurrentContext(previous ? previous : imgui_);
    return out;
}

}  // namespace quarn
