// The kit's text editor on ImGui's InputText (hazards in text_edit.hpp).
#include "quarn/text_edit.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cstdint>
#include <vector>

#include "context_impl.hpp"

namespace quarn {

namespace {

// Keys of ImGui's stb_textedit as ImGuiInputTextState::OnKeyPressed takes them.
constexpr int kStbKeyDelete = 0x200008;

struct EditorMemory {
    std::string last_text;  // the text as the editor left it in the previous pass
    // Characters typed while the kit's focus was here and ImGui's editor was not yet active
    // (hazard 4): `held_mark` of them came before frame `held_frame`, the rest in it. A pass run
    // again from the same input replaces what its frame added, and the held characters are typed
    // in every pass of the first frame that finds the editor active.
    std::vector<ImWchar> held;
    std::size_t held_mark = 0;
    std::uint64_t held_frame = 0;
    std::uint64_t typed_frame = 0;  // the frame that typed `held`, 0 while none did
    std::string glyphs_of;          // the text whose missing glyphs the atlas was asked for
};

// Forgets the held characters once a frame before `frame` typed them; true when it did.
bool forget_typed(EditorMemory& mem, std::uint64_t frame) {
    if (mem.typed_frame == 0 || mem.typed_frame == frame) return false;
    mem.held.clear();
    mem.typed_frame = 0;
    return true;
}

// Keeps this frame's characters (`typed`) for an editor that ImGui has not made active yet.
void hold_characters(EditorMemory& mem, std::uint64_t frame, const std::vector<ImWchar>& typed) {
    forget_typed(mem, frame);
    if (mem.held_frame != frame) {
        mem.held_mark = mem.held.size();
        mem.held_frame = frame;
    }
    mem.held.resize(mem.held_mark);
    mem.held.insert(mem.held.end(), typed.begin(), typed.end());
}

// Puts the held characters ahead of this frame's for the active editor to type.
void type_held_characters(EditorMemory& mem, std::uint64_t frame) {
    if (mem.held.empty() || forget_typed(mem, frame)) return;
    mem.typed_frame = frame;
    ImVector<ImWchar>& queue = ImGui::GetIO().InputQueueCharacters;
    ImVector<ImWchar> joined;  // ImVector inserts one element at a time
    for (const ImWchar c : mem.held)
        joined.push_back(c);
    for (const ImWchar c : queue)
        joined.push_back(c);
    queue.swap(joined);
}

// Applies a caller's change of the text to the active editor's state as an edit that can
// be undone (hazard 2).
void apply_external_change(ImGuiInputTextState* st, const std::string& text) {
    st->SelectAll();
    st->OnKeyPressed(kStbKeyDelete);
    detail::for_each_imgui_char(text, [st](unsigned c) { st->OnKeyPressed(static_cast<int>(c)); });
}

}  // namespace

Response text_edit(Ui& ui, std::string& text, const TextEditOptions& o) {
    Context& ctx = ui.ctx();
    auto& m = ctx.impl();
    const float row_h = o.font.size;
    const uint32_t rows = std::max<uint32_t>(o.desired_rows, 1);
    Vec2 size{o.desired_width, row_h * static_cast<float>(rows) + o.margin.top + o.margin.bottom};
    Rect frame = ui.available_frame_for(size);
    Rect rect = Align2{ui.layout().is_horizontal() ? Align::Min : ui.layout().cross_align,
                       ui.layout().is_horizontal() ? ui.layout().cross_align : Align::Min}
                    .align_size_within(size, frame);
    Response resp = ui.allocate_rect(rect, Sense::from_bits(4));
    resp.id = o.id;
    const bool interactive =
        o.interactive && ui.is_enabled() && ui.is_visible() && !ui.is_sizing_pass();
    if (interactive) ctx.register_focusable(o.id);

    ImGuiContext& g = *GImGui;
    ImGui::PushOverrideID(o.id.imgui_id());
    const ImGuiID editor_imid = ImGui::GetID("##quarn-text");
    ImGui::PopID();

    EditorMemory& mem = ctx.memory().get_temp_or_insert<EditorMemory>(
        o.id.with("quarn-editor"), EditorMemory{text, {}, 0, 0, 0, {}});
    bool active = g.ActiveId == editor_imid;
    // Escape (hazard 1): the focused editor gives up focus and keeps its text.
    if (ctx.has_focus(o.id) && ctx.input().key_pressed(Key::Escape)) ctx.surrender_focus(o.id);
    bool focused = interactive && ctx.has_focus(o.id);
    if (focused) ctx.note_focused_text_editor(o.id);
    if (active && !focused) {
        ImGui::ClearActiveID();
        active = false;
    }
    // ImGui keeps one edit state, that of the editor active last: also an inactive editor
    // whose state it still is takes the caller's change as an edit (hazard 2).
    if (text != mem.last_text) {
        if (ImGuiInputTextState* st = ImGui::GetInputTextState(editor_imid))
            apply_external_change(st, text);
    }

    ImFont* font = nullptr;
    float scale = 1.0f;
    font = ctx.imgui_font(o.font, &scale);
    ImGui::SetCursorScreenPos(ImVec2(rect.min.x + o.margin.left, rect.min.y + o.margin.top));
    ImGui::PushClipRect(ImVec2(ui.clip_rect().min.x, ui.clip_rect().min.y),
                        ImVec2(ui.clip_rect().max.x, ui.clip_rect().max.y), true);
    float saved_scale = font ? font->Scale : 1.0f;
    if (font) {
        font->Scale = scale;
        ImGui::PushFont(font);
    }
    const Visuals& v = ui.visuals();
    // ImGui draws the text itself: it takes the region's opacity (a disabled region's fade).
    const float opacity = ui.painter().opacity();
    const Color32 text_color = o.text_color.value_or(v.text_color()).gamma_multiply(opacity);
    const Color32 hint_color = o.hint_color.gamma_multiply(opacity);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(text_color.to_imgui()));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled,
                          ImGui::ColorConvertU32ToFloat4(hint_color.to_imgui()));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg,
                          ImGui::ColorConvertU32ToFloat4(v.selection.bg_fill.to_imgui()));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    if (focused && !active) ImGui::SetKeyboardFocusHere(0);
    // Hazard 4: an editor activated by a focus request ignores this frame's characters.
    const bool activated_by_focus =
        g.ActiveId != editor_imid &&
        (g.NavActivateInputId == editor_imid ||
         (g.NavActivateId == editor_imid && g.NavInputSource == ImGuiInputSource_Keyboard));
    if (focused && active && interactive) type_held_characters(mem, ctx.frame_nr());
    std::vector<ImWchar> typed;  // this frame's characters, which the editor may clear
    if (focused && interactive) {
        const ImVector<ImWchar>& queue = ImGui::GetIO().InputQueueCharacters;
        typed.assign(queue.begin(), queue.end());
    }
    if (!interactive) ImGui::BeginDisabled();
    ImGuiInputTextFlags flags = 0;
    if (o.password) flags |= ImGuiInputTextFlags_Password;
    float w = std::max(1.0f, rect.width() - o.margin.left - o.margin.right);
    bool changed = false;
    ImGui::PushOverrideID(o.id.imgui_id());
    if (o.multiline) {
        float h = std::max(1.0f, rect.height() - o.margin.top - o.margin.bottom);
        changed = ImGui::InputTextMultiline("##quarn-text", &text, ImVec2(w, h), flags);
        // ImGui's multi-line editor shows no hint: it is drawn here while the text is empty.
        if (text.empty() && !o.hint.empty() && font)
            ImGui::GetWindowDrawList()->AddText(
                font, o.font.size, ImVec2(rect.min.x + o.margin.left, rect.min.y + o.margin.top),
                hint_color.to_imgui(), o.hint.data(), o.hint.data() + o.hint.size(), w);
    } else {
        ImGui::SetNextItemWidth(w);
        // A hint wider than the field ends in "…" instead of being cut inside a letter.
        changed = o.hint.empty()
                      ? ImGui::InputText("##quarn-text", &text, flags)
                      : ImGui::InputTextWithHint(
                            "##quarn-text", ctx.fit_text_with_ellipsis(o.hint, o.font, w).c_str(),
                            &text, flags);
    }
    bool now_active = ImGui::IsItemActive();
    bool hovered = ImGui::IsItemHovered();
    if (focused && interactive && (!now_active || activated_by_focus)) {
        hold_characters(mem, ctx.frame_nr(), typed);
    } else if (!focused) {
        mem.held.clear();
        mem.typed_frame = 0;
    }
    ImGui::PopID();
    if (!interactive) ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(6);
    if (font) {
        ImGui::PopFont();
        font->Scale = saved_scale;
    }
    ImGui::PopClipRect();

    if (now_active && !focused && interactive) {
        ctx.request_focus(o.id);  // clicked into the editor
        m.press_claimed_focus = true;
    } else if (!now_active && focused && active) {
        ctx.surrender_focus(o.id);  // ImGui ended the edit (Enter, a click elsewhere)
    }
    if (now_active && ctx.input().pointer.any_pressed()) m.press_claimed_focus = true;
    // ImGui draws the editor's characters itself: the atlas learns those it lacks here, as it
    // does for every laid-out text.
    if (text != mem.glyphs_of && !o.password) {
        ctx.want_glyphs(o.font, text);
        mem.glyphs_of = text;
    }
    mem.last_text = text;
    resp.changed = changed;
    resp.hovered = hovered && ui.is_enabled();
    resp.contains_pointer = hovered;
    resp.has_focus = ctx.has_focus(o.id);
    resp.gained_focus = resp.has_focus && m.inter.focus_prev_frame != o.id;
    resp.lost_focus = !resp.has_focus && m.inter.focus_prev_frame == o.id;
    m.responses[o.id] = resp;
    WidgetInfo info;
    info.kind = WidgetKind::TextEdit;
    info.enabled = ui.is_enabled();
    if (!o.password) info.current_text_value = text;  // a secret is never handed out
    info.hint_text = std::string(o.hint);
    resp.widget_info([&] { return info; });
    return resp;
}

}  // namespace quarn
