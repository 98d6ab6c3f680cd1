// The UI context: input of the pass, focus, memory, layers, repaint requests; the pass loop
// that runs the root Ui is in pass_loop.cpp.
#include "quarn/context.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "context_impl.hpp"

namespace quarn {

namespace {

// The index must lie inside io.KeysDown, because ImGui reads KeysDown[KeyMap[k]] for mapped keys.
// hide_key_from_imgui and begin_pass skip it, so that slot stays false.
constexpr int kNeverKey = 500;  // a key index ImGui is never told is down (Tab, Escape)

// Ctrl and Command count as one modifier here, so a shortcut that wants Ctrl also matches Command.
// Alt, Shift and mac_cmd must agree exactly: Ctrl+Z does not match Ctrl+Shift+Z.
bool modifiers_match(const Modifiers& want, const Modifiers& got) {
    return want.alt == got.alt && (want.ctrl || want.command) == (got.ctrl || got.command) &&
           want.shift == got.shift && want.mac_cmd == got.mac_cmd;
}

// The returned 1 is only a non-null marker. ImGui passes a section's lines to the line reader only
// when the open function gave non-null, and settings_read_line ignores the pointer.
void* settings_read_open(ImGuiContext*, ImGuiSettingsHandler*, const char* name) {
    return std::strcmp(name, "Memory") == 0 ? reinterpret_cast<void*>(1) : nullptr;
}

void settings_read_line(ImGuiContext*, ImGuiSettingsHandler* h, void*, const char* line) {
    static_cast<Memory*>(h->UserData)->load_persisted_line(line);
}

void settings_write_all(ImGuiContext*, ImGuiSettingsHandler* h, ImGuiTextBuffer* out) {
    auto* memory = static_cast<Memory*>(h->UserData);
    std::string text = memory->serialize_persisted();
    // The header has to agree with the handler's TypeName and with the name settings_read_open
    // accepts, or the saved lines would be skipped on load.
    out->append("[Quarn][Memory]\n");
    out->append(text.c_str());
    out->append("\n");
}

// The settings text holds one entry a line, so line breaks in a value are written as two
// characters. The backslash is doubled as well, so a value that really contains a backslash and an
// n does not come back as a line break.
std::string escape_value(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string unescape_value(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash at the very end has nothing to pair with and is kept as it is. Before a
        // character other than n or r the backslash is dropped, which also turns a doubled
        // backslash back into one.
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Copies ImGui's input state for the re-run of a discarded pass. ImVector's assignment passes
// a null pointer to memcpy for an empty vector, so the struct is copied around its one vector.
void copy_io(ImGuiIO& dst, const ImGuiIO& src) {
    // The destination's own buffer is set aside first; otherwise the memcpy would overwrite its
    // pointer and leak it.
    ImVector<ImWchar> keep;
    keep.swap(dst.InputQueueCharacters);
    std::memcpy(static_cast<void*>(&dst), static_cast<const void*>(&src), sizeof(ImGuiIO));
    // After the memcpy the vector points at the source's buffer. Placement new forgets that
    // pointer without freeing it, so the two structs never own the same memory.
    new (&dst.InputQueueCharacters) ImVector<ImWchar>();
    dst.InputQueueCharacters.swap(keep);
    // Setting the size to zero keeps the capacity, so the characters are usually copied without a
    // new allocation.
    dst.InputQueueCharacters.resize(0);
    for (ImWchar c : src.InputQueueCharacters)
        dst.InputQueueCharacters.push_back(c);
}

}  // namespace

// Other keys use their enum value directly as the index into KeysDown, so the KeyMap set up in the
// constructor and the loop in begin_pass must both go through this function.
int imgui_key_index(Key key) {
    if (key == Key::Tab || key == Key::Escape || key == Key::None) return kNeverKey;
    return static_cast<int>(key);
}

// ---- memory -----------------------------------------------------------------------------------

std::optional<std::string> Memory::get_persisted(std::string_view key) const {
    auto it = persisted_.find(key);
    if (it == persisted_.end()) return std::nullopt;
    return it->second;
}

void Memory::set_persisted(std::string_view key, std::string value) {
    auto it = persisted_.find(key);
    // Writing an equal value leaves the dirty flag alone, so a widget may store its state in every
    // pass without causing a save.
    if (it != persisted_.end() && it->second == value) return;
    persisted_[std::string(key)] = std::move(value);
    persisted_dirty_ = true;
}

void Memory::remove_persisted(std::string_view key) {
    auto it = persisted_.find(key);
    if (it == persisted_.end()) return;
    persisted_.erase(it);
    persisted_dirty_ = true;
}

std::string Memory::serialize_persisted() const {
    std::string out;
    for (const auto& [k, v] : persisted_) {
        // Keys are not escaped, so one holding '=' or a line break could not be read back. Such an
        // entry stays in memory but is left out of the saved text.
        if (k.find('=') != std::string::npos || k.find('\n') != std::string::npos) continue;
        out += k;
        out += '=';
        out += escape_value(v);
        out += '\n';
    }
    return out;
}

// The line is split at its first '=', so "a=b=c" gives key "a" and value "b=c". Lines with no '='
// or an empty key are ignored, and a repeated key takes the last value. The dirty flag is not set,
// since the data came from saved text.
void Memory::load_persisted_line(std::string_view line) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) return;
    persisted_[std::string(line.substr(0, eq))] = unescape_value(line.substr(eq + 1));
}

// ---- input -------------------------------------------------------------------------------------

bool InputState::key_pressed(Key key) const {
    // Modifiers are ignored here, and presses already taken by count_and_consume_key are no longer
    // found.
    for (const auto& e : events)
        if (auto* k = std::get_if<KeyEvent>(&e); k && k->pressed && k->key == key) return true;
    return false;
}

bool InputState::key_down(Key key) const {
    // This is the held state that begin_pass carries from pass to pass, so consuming a key's press
    // event does not change it.
    return held_[static_cast<size_t>(key)];
}

// Matching presses are removed from the event list, so the first caller in a pass gets them and
// later widgets do not. Two presses in one frame return 2. The next begin_pass refills the list
// from the raw input, so a re-run sees them again.
int InputState::count_and_consume_key(Modifiers mods, Key key) {
    int count = 0;
    std::erase_if(events, [&](const Event& e) {
        auto* k = std::get_if<KeyEvent>(&e);
        if (k && k->pressed && k->key == key && modifiers_match(mods, k->modifiers)) {
            ++count;
            return true;
        }
        return false;
    });
    // ImGui keeps its own copy of the key state. Without this call its text editor could act on a
    // press that was already used as a shortcut.
    if (count > 0 && ctx_) ctx_->impl().hide_key_from_imgui(key);
    return count;
}

bool InputState::consume_shortcut(const KeyboardShortcut& s) {
    return consume_key(s.modifiers, s.key);
}

std::string InputState::typed_text() const {
    std::string out;
    for (const auto& e : events) {
        if (auto* t = std::get_if<TextEvent>(&e)) out += t->text;
        // Only committed IME text counts as typed; other IME events are left out. Text and commits
        // are joined in the order they arrived.
        if (auto* i = std::get_if<ImeEvent>(&e); i && i->kind == ImeEvent::Kind::Commit)
            out += i->text;
    }
    return out;
}

void Context::Impl::hide_key_from_imgui(Key key) {
    // Works on the current ImGui context, so this context must be current. The durations are reset
    // too, because ImGui derives "pressed this frame" from them, and -1 is its value for a key
    // that is up.
    int idx = imgui_key_index(key);
    if (idx == kNeverKey) return;
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[idx] = false;
    io.KeysDownDuration[idx] = -1.0f;
    io.KeysDownDurationPrev[idx] = -1.0f;
    key_hidden[static_cast<size_t>(key)] = true;
}

// ---- repaint ------------------------------------------------------------------------------------

void RepaintHandle::request_repaint() const {
    if (shared_) shared_->request_at(std::chrono::steady_clock::now());
}

void RepaintHandle::request_repaint_after(double seconds) const {
    if (!shared_) return;
    // Written as a negated comparison so that NaN also becomes zero, as negative delays do.
    if (!(seconds > 0.0)) seconds = 0.0;
    // The cap keeps infinite or huge delays from overflowing the clock's integer duration in the
    // cast below. It is roughly 115 days.
    seconds = std::min(seconds, 1.0e7);
    shared_->request_at(std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds)));
}

void Context::request_repaint() {
    repaint_handle().request_repaint();
}
void Context::request_repaint_after(double s) {
    repaint_handle().request_repaint_after(s);
}
RepaintHandle Context::repaint_handle() const {
    return RepaintHandle(impl_->repaint);
}

void Context::set_repaint_waker(std::function<void()> waker) {
    // The old waker is moved out and destroyed after the lock is released, so destructors of
    // whatever it captured do not run while waker_mutex is held.
    std::function<void()> old;
    {
        std::lock_guard lock(impl_->repaint->waker_mutex);
        old = std::exchange(impl_->repaint->waker, std::move(waker));
    }
}

std::optional<double> Context::repaint_due_in(double) const {
    std::lock_guard lock(impl_->repaint->mutex);
    if (!impl_->repaint->due) return std::nullopt;
    double d =
        std::chrono::duration<double>(*impl_->repaint->due - std::chrono::steady_clock::now())
            .count();
    // An overdue repaint gives 0 rather than a negative time; nullopt means that none is
    // requested.
    return std::max(d, 0.0);
}

// ---- construction
// ---------------------------------------------------------------------------------

Context::Context(ContextOptions options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
    // The caller's ImGui context is remembered because the setup below needs the new one to be
    // current. It is put back at the end.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // With no file names ImGui does no settings or log file I/O of its own; settings pass through
    // save_settings_text and load_settings_text instead.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags = ImGuiConfigFlags_NoMouseCursorChange;
    // This lets ImGui emit draw commands with a vertex offset, so the code that renders draw_data
    // has to honour VtxOffset.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigInputTextCursorBlink = true;
    // Every slot is filled first, so ImGui keys not mapped below, Tab and Escape among them, read
    // as never down. Tab therefore moves focus only through end_pass_focus.
    for (int k = 0; k < ImGuiKey_COUNT; ++k)
        io.KeyMap[k] = kNeverKey;
    io.KeyMap[ImGuiKey_LeftArrow] = imgui_key_index(Key::ArrowLeft);
    io.KeyMap[ImGuiKey_RightArrow] = imgui_key_index(Key::ArrowRight);
    io.KeyMap[ImGuiKey_UpArrow] = imgui_key_index(Key::ArrowUp);
    io.KeyMap[ImGuiKey_DownArrow] = imgui_key_index(Key::ArrowDown);
    io.KeyMap[ImGuiKey_PageUp] = imgui_key_index(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = imgui_key_index(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = imgui_key_index(Key::Home);
    io.KeyMap[ImGuiKey_End] = imgui_key_index(Key::End);
    io.KeyMap[ImGuiKey_Insert] = imgui_key_index(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = imgui_key_index(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = imgui_key_index(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = imgui_key_index(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = imgui_key_index(Key::Enter);
    io.KeyMap[ImGuiKey_A] = imgui_key_index(Key::A);
    io.KeyMap[ImGuiKey_C] = imgui_key_index(Key::C);
    io.KeyMap[ImGuiKey_V] = imgui_key_index(Key::V);
    io.KeyMap[ImGuiKey_X] = imgui_key_index(Key::X);
    io.KeyMap[ImGuiKey_Y] = imgui_key_index(Key::Y);
    io.KeyMap[ImGuiKey_Z] = imgui_key_index(Key::Z);

    // Zero padding, spacing and borders keep ImGui from adding gaps of its own around what is
    // drawn. A disabled alpha of 1 keeps it from fading disabled items.
    ImGuiStyle& st = ImGui::GetStyle();
    st.WindowPadding = ImVec2(0, 0);
    st.WindowBorderSize = 0.0f;
    st.WindowRounding = 0.0f;
    st.FramePadding = ImVec2(0, 0);
    st.FrameBorderSize = 0.0f;
    st.ItemSpacing = ImVec2(0, 0);
    st.DisabledAlpha = 1.0f;
    st.AntiAliasedFill = true;
    st.AntiAliasedLines = true;

    // Without a window the editors copy into the frame output (the host installs the system
    // clipboard instead).
    io.ClipboardUserData = this;
    // The text goes to two places: the stored string answers a later paste through the getter
    // below, and copy_text puts it in the output. The callbacks receive the context as a raw
    // pointer, so it must keep its address.
    io.SetClipboardTextFn = [](void* ud, const char* text) {
        auto* ctx = static_cast<Context*>(ud);
        ctx->impl().clipboard = text;
        ctx->copy_text(text);
    };
    io.GetClipboardTextFn = [](void* ud) {
        return static_cast<Context*>(ud)->impl().clipboard.c_str();
    };

    ImGuiSettingsHandler handler;
    handler.TypeName = "Quarn";
    // ImGui finds a handler by the hash of the section's type name, so this must be the hash of
    // the same string as TypeName.
    handler.TypeHash = ImHashStr("Quarn");
    handler.ReadOpenFn = settings_read_open;
    handler.ReadLineFn = settings_read_line;
    handler.WriteAllFn = settings_write_all;
    // The handler keeps a raw pointer to memory_, another reason why the context must not move
    // while its ImGui context lives.
    handler.UserData = &memory_;
    imgui_->SettingsHandlers.push_back(handler);

    style_ = std::make_shared<Style>(Style::with_visuals(Visuals::dark()));
    font_definitions_ = FontDefinitions::builtin();
    impl_->atlas.configure(font_definitions_, options_.bake_sizes, options_.load_fonts);
    input_.ctx_ = this;
    impl_->fg_sink = std::make_unique<detail::DrawListSink>();
    impl_->bg_sink = std::make_unique<detail::DrawListSink>();
    // If no context was current before, the new one stays current.
    ImGui::SetCurrentContext(previous ? previous : imgui_);
}

Context::~Context() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui_);
    // The sinks refer to draw lists that belong to this ImGui context, so they are released before
    // it is destroyed.
    impl_->sinks.clear();
    impl_->fg_sink.reset();
    impl_->bg_sink.reset();
    ImGui::DestroyContext(imgui_);
    // If this context was the current one, null is set instead of a dangling pointer.
    ImGui::SetCurrentContext(previous == imgui_ ? nullptr : previous);
}

ImDrawData* Context::draw_data() const {
    // Leaves this context current. The returned data belongs to ImGui and holds only until its
    // next frame starts.
    ImGui::SetCurrentContext(imgui_);
    return ImGui::GetDrawData();
}

std::string Context::save_settings_text() {
    ImGui::SetCurrentContext(imgui_);
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    // The text just produced includes the persisted memory, so nothing is waiting to be saved any
    // more.
    memory_.clear_persisted_dirty();
    // The buffer belongs to ImGui and is reused by later saves, so the caller gets a copy.
    return std::string(text, size);
}

void Context::load_settings_text(std::string_view text) {
    ImGui::SetCurrentContext(imgui_);
    // Lines in the Quarn section reach Memory::load_persisted_line through the registered handler.
    // They replace entries with the same key and leave the others in place.
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

// ---- style, fonts
// -----------------------------------------------------------------------------------

ThemePreference Context::theme() const {
    return style_->visuals.dark_mode ? ThemePreference::Dark : ThemePreference::Light;
}

void Context::set_theme(ThemePreference theme) {
    bool dark = theme == ThemePreference::Dark;
    // When the mode already fits, the current visuals are kept, custom changes included. A real
    // switch replaces all visuals with the built-in dark or light set.
    if (style_->visuals.dark_mode == dark) return;
    // The style is shared, so a changed copy is swapped in; holders of the old pointer keep seeing
    // the old style.
    auto s = std::make_shared<Style>(*style_);
    s->visuals = dark ? Visuals::dark() : Visuals::light();
    style_ = std::move(s);
}

void Context::set_fonts(FontDefinitions definitions) {
    font_definitions_ = std::move(definitions);
    impl_->atlas.configure(font_definitions_, options_.bake_sizes, options_.load_fonts);
}

void Context::add_font(const std::string& name, FontData data,
                       const std::vector<FontInsert>& inserts) {
    // The definitions are kept in full, so a font can be added to them and the atlas configured
    // again from the whole set.
    font_definitions_.add_font(name, std::move(data), inserts);
    impl_->atlas.configure(font_definitions_, options_.bake_sizes, options_.load_fonts);
}

void Context::register_glyph_text(std::string_view text) {
    impl_->atlas.add_text(text);
}

ImFont* Context::imgui_font(const FontId& font, float* scale) const {
    ImFont* f = impl_->atlas.font_for(font.family, font.size);
    // The atlas may return a font baked at another size. For size 12 and a font baked at 16, the
    // scale is 0.75.
    if (scale) *scale = f ? font.size / f->FontSize : 1.0f;
    return f;
}

bool Context::font_has_glyph(const FontId& font, char32_t c) const {
    if (c > 0xFFFF) return false;
    ImFont* f = imgui_font(font, nullptr);
    // The lookup without fallback matters: the plain one would return the replacement glyph and
    // make each character seem present.
    return f && f->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

void Context::want_glyphs(const FontId& font, std::string_view text) {
    ImFont* f = imgui_font(font, nullptr);
    if (!f) return;
    // The atlas state is noted before the scan so that a repaint is requested only when it turns
    // from clean to dirty, not again for further missing glyphs.
    const bool was_dirty = impl_->atlas.dirty();
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        unsigned c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        // Advances by at least one byte, so the loop ends even if the decoder reports no length.
        p += n > 0 ? n : 1;
        if (c >= 0x80 && !f->FindGlyphNoFallback(static_cast<ImWchar>(c)))
            impl_->atlas.note_missing(c, f);
    }
    if (!was_dirty && impl_->atlas.dirty()) request_repaint();
}

FontTextureSize Context::font_texture_size() const {
    return impl_->atlas.texture_size();
}

GalleyPtr Context::layout(TextLayoutJob job) {
    ImFont* f = imgui_font(job.font, nullptr);
    bool was_dirty = impl_->atlas.dirty();
    auto g = std::make_shared<Galley>(detail::layout_text(job, f, &impl_->atlas));
    // Layout can note missing glyphs in the atlas; the text then needs another frame to be drawn
    // with them. As in want_glyphs, only the change from clean to dirty asks for it.
    if (!was_dirty && impl_->atlas.dirty()) request_repaint();
    return g;
}

GalleyPtr Context::layout_no_wrap(std::string text, FontId font, Color32 color) {
    TextLayoutJob job;
    job.text = std::move(text);
    job.font = std::move(font);
    job.color = color;
    return layout(std::move(job));
}

GalleyPtr Context::layout_wrapped(std::string text, FontId font, Color32 color, float wrap_width) {
    TextLayoutJob job;
    job.text = std::move(text);
    job.font = std::move(font);
    job.color = color;
    job.wrap_width = wrap_width;
    return layout(std::move(job));
}

float Context::row_height(const FontId& font) {
    return font.size;
}

std::string Context::fit_text_with_ellipsis(std::string_view text, const FontId& font,
                                            float max_width) {
    TextLayoutJob job;
    job.text = std::string(text);
    job.font = font;
    // A negative width is treated as zero. With a single row and breaks allowed anywhere, the cut
    // can fall inside a word, and the galley's text holds the shortened result.
    job.wrap_width = std::max(max_width, 0.0f);
    job.max_rows = 1;
    job.break_anywhere = true;
    return layout(std::move(job))->text;
}

// ---- platform output
// --------------------------------------------------------------------------------

void Context::send_viewport_command(ViewportCommand c) {
    impl_->output.commands.push_back(std::move(c));
}
void Context::copy_text(std::string text) {
    // Commands queue up, but copied text is a single value, so the last copy wins.
    impl_->output.copied_text = std::move(text);
}
void Context::set_cursor_icon(CursorIcon icon) {
    impl_->output.cursor_icon = icon;
}

// ---- passes
// ------------------------------------------------------------------------------------------

void Context::request_discard(std::string reason) {
    impl_->discard_requested = true;
    impl_->discard_reasons.push_back(std::move(reason));
}

bool Context::will_discard() const {
    // A request counts only while another pass is left. With max_passes 2, pass 0 can be discarded
    // and pass 1 is kept whatever is requested.
    return impl_->discard_requested && pass_index_ + 1 < static_cast<uint32_t>(options_.max_passes);
}

std::optional<Response> Context::read_response(Id id) const {
    // Looks in the previous responses, because this pass's map is still being filled; a widget can
    // thus ask about itself before it is drawn.
    auto it = impl_->prev_responses.find(id);
    if (it == impl_->prev_responses.end()) return std::nullopt;
    return it->second;
}

std::optional<Id> Context::dragged_id() const {
    if (impl_->inter.pressed_id && impl_->inter.dragging) return impl_->inter.pressed_id;
    return std::nullopt;
}

void Context::stop_dragging() {
    impl_->inter.pressed_id.reset();
    impl_->inter.dragging = false;
    ImGui::SetCurrentContext(imgui_);
    // ImGui tracks its own active item. Clearing only the state above would let it carry on with
    // the press.
    ImGui::ClearActiveID();
}

void Context::request_focus(Id id) {
    // Not final until the pass ends: end_pass_focus drops the focus again if this id was not
    // registered as focusable in the pass.
    focus_ = id;
}

void Context::surrender_focus(Id id) {
    // Only the current holder can give up focus, so a late call from another widget does no harm
    // to it.
    if (focus_ == id) focus_.reset();
}

void Context::register_focusable(Id id) {
    // The set stops an id from entering the order twice; the vector keeps drawing order, which Tab
    // follows.
    if (impl_->focus_seen.insert(id).second) impl_->focus_order.push_back(id);
}

// ---- layers
// ------------------------------------------------------------------------------------------

bool Context::register_modal_layer(LayerId layer) {
    auto& m = *impl_;
    uint64_t seq = 0;
    for (const auto& s : m.shown)
        if (s.layer == layer) seq = s.seq;
    // The modal with the highest sequence number wins, and on a tie the later call does. A layer
    // not yet shown in this pass counts as 0. The result holds only for the moment, since a modal
    // registered later can still take over.
    if (!m.modal || m.modal->second <= seq) m.modal = std::make_pair(layer, seq);
    return m.modal->first == layer;
}

bool Context::is_topmost_modal(const LayerId& layer) const {
    const auto& m = *impl_;
    if (!m.modal || !(m.modal->first == layer)) return false;
    // This pass's modal alone is not enough, because one above it may not have been drawn yet. If
    // A had sequence 3 and B had 5 in the previous pass, A registers first now but still gets
    // false, as 3 is not above 5.
    if (!m.prev_modal || m.prev_modal->first == layer) return true;
    for (const auto& s : m.prev_shown)
        if (s.layer == layer) return s.seq > m.prev_modal->second;
    return true;  // not shown before: it opened above the previous top
}

std::optional<LayerId> Context::top_modal_layer() const {
    if (impl_->modal) return impl_->modal->first;
    if (impl_->prev_modal) return impl_->prev_modal->first;
    return std::nullopt;
}

bool Context::layer_accepts_input(const LayerId& layer) const {
    auto& m = *impl_;
    auto check = [&](const std::optional<std::pair<LayerId, uint64_t>>& modal,
                     const std::vector<ShownLayer>& shown) {
        // Without a modal every layer accepts input, and tooltips and the modal itself do in any
        // case. Other layers must have been shown above the modal; one missing from the list is
        // refused.
        if (!modal || modal->first == layer || layer.order == Order::Tooltip) return true;
        for (const auto& s : shown)
            if (s.layer == layer) return s.seq > modal->second;
        return false;
    };
    // The modal and the list must come from the same pass, because sequence numbers restart in
    // each one. Until a modal registers in this pass, the previous pair decides.
    if (m.modal) return check(m.modal, m.shown);
    return check(m.prev_modal, m.prev_shown);
}

std::optional<LayerId> Context::layer_id_at(Vec2 pos) const {
    std::vector<const ShownLayer*> order;
    // Uses the previous pass, whose list of layers is complete. Candidates are sorted topmost
    // first, by order and then by later sequence number, so the first rectangle that contains the
    // point wins.
    for (const auto& s : impl_->prev_shown)
        order.push_back(&s);
    std::sort(order.begin(), order.end(), [](const ShownLayer* a, const ShownLayer* b) {
        if (a->layer.order != b->layer.order) return a->layer.order > b->layer.order;
        return a->seq > b->seq;
    });
    for (const ShownLayer* s : order)
        if (s->rect.contains(pos)) return s->layer;
    if (screen_rect().contains(pos)) return LayerId{Order::Background, Id::make("quarn-root")};
    return std::nullopt;
}

std::optional<AreaState> Context::area_state(Id id) const {
    auto it = impl_->areas.find(id);
    if (it == impl_->areas.end()) return std::nullopt;
    return it->second;
}

Painter Context::layer_painter(LayerId layer) {
    ImGui::SetCurrentContext(imgui_);
    auto& m = *impl_;
    // Layers share two sinks: Background draws behind the windows, and all other orders draw in
    // front. The sink is pointed at ImGui's list anew on each call.
    detail::DrawListSink* sink =
        layer.order == Order::Background ? m.bg_sink.get() : m.fg_sink.get();
    sink->reset(layer.order == Order::Background ? ImGui::GetBackgroundDrawList()
                                                 : ImGui::GetForegroundDrawList());
    return Painter(sink, screen_rect());
}

ShapeSink* Context::Impl::sink_for(ImGuiWindow* window) {
    auto& slot = sinks[window];
    if (!slot) slot = std::make_unique<detail::DrawListSink>();
    // A sink is reused across calls and reset only when the window has a different draw list or no
    // slots are open, so slots still open on the same list are kept.
    if (slot->list() != window->DrawList || slot->open_slots() == 0) slot->reset(window->DrawList);
    return slot.get();
}

// ---- the pass loop
// -----------------------------------------------------------------------------------

void Context::begin_pass(const RawInput& raw, bool rerun) {
    auto& m = *impl_;
    ImGuiIO& io = ImGui::GetIO();
    // A re-run starts from the state saved by the first pass, which undoes what the discarded one
    // did to ImGui's input and to the interaction state. The tiny time step avoids counting the
    // frame's time twice, while ImGui still gets a value above zero.
    if (rerun) {
        copy_io(io, m.io_snapshot);
        io.DeltaTime = 1.0e-4f;
        m.inter = m.inter_snapshot;
        std::memset(m.key_hidden, 0, sizeof(m.key_hidden));
    }
    // Fresh input for this pass (invariant 1).
    bool held[static_cast<size_t>(Key::Count)];
    // Events report only changes, so the held keys have to survive the reset of input_.
    std::memcpy(held, input_.held_, sizeof(held));
    input_ = InputState();
    input_.ctx_ = this;
    std::memcpy(input_.held_, held, sizeof(held));
    input_.time = raw.time;
    input_.screen_rect = raw.screen_rect;
    input_.modifiers = raw.modifiers;
    input_.events = raw.events;
    input_.focused = raw.viewport.focused;

    // The pointer starts from the last known position and held buttons, then the events are
    // replayed over it. A press and release in one frame leave down false but set both pressed and
    // released.
    PointerState ps;
    if (m.inter.last_pointer_pos) ps.pos = m.inter.last_pointer_pos;
    for (int b = 0; b < 3; ++b)
        ps.down[b] = m.down_held[b];
    Vec2 wheel;
    for (const auto& e : raw.events) {
        if (auto* mv = std::get_if<PointerMovedEvent>(&e)) {
            ps.pos = mv->pos;
        } else if (auto* pb = std::get_if<PointerButtonEvent>(&e)) {
            ps.pos = pb->pos;
            int b = static_cast<int>(pb->button);
            if (pb->pressed) {
                ps.down[b] = true;
                ps.pressed[b] = true;
                ps.press_pos[b] = pb->pos;
            } else {
                ps.down[b] = false;
                ps.released[b] = true;
                ps.release_pos[b] = pb->pos;
            }
        } else if (std::get_if<PointerGoneEvent>(&e)) {
            ps.pos.reset();
        } else if (auto* w = std::get_if<WheelEvent>(&e)) {
            wheel += w->delta;
        }
    }
    if (ps.pos && m.inter.last_pointer_pos) ps.delta = *ps.pos - *m.inter.last_pointer_pos;
    input_.pointer = ps;
    input_.raw_scroll_delta = wheel;
    input_.smooth_scroll_delta = wheel;

    m.discard_requested = false;
    m.discard_reasons.clear();
    for (bool& taken : m.press_taken)
        taken = false;
    m.focus_order.clear();
    m.focus_seen.clear();
    m.press_claimed_focus = false;
    m.responses.clear();
    m.shown.clear();
    m.layer_seq = 0;
    m.modal.reset();
    m.pending_tooltip.reset();
    m.output.cursor_icon = CursorIcon::Default;
    // Focus restarts from the value that end_pass_focus stored, or from the snapshot on a re-run,
    // so a discarded pass cannot move it.
    focus_ = m.inter.focus;
    access_.begin_pass();

    // Only the first pass feeds ImGui. A re-run already has this input from the snapshot, and
    // adding it again would type the characters twice.
    if (!rerun) {
        io.DisplaySize = ImVec2(raw.screen_rect.width(), raw.screen_rect.height());
        io.DisplayFramebufferScale = ImVec2(raw.pixels_per_point, raw.pixels_per_point);
        io.DeltaTime = std::max(input_.dt, 1.0e-4f);
        // ImGui takes -FLT_MAX as "no mouse".
        io.MousePos = ps.pos ? ImVec2(ps.pos->x, ps.pos->y) : ImVec2(-FLT_MAX, -FLT_MAX);
        // A click that begins and ends within one frame is reported as down for this frame; ImGui
        // would otherwise miss it. The next frame then shows the release.
        for (int b = 0; b < 3; ++b)
            io.MouseDown[b] = ps.down[b] || (ps.pressed[b] && ps.released[b]);
        // A wheel delta of 50 becomes one ImGui wheel step, so 100 gives 2. The horizontal sign is
        // flipped.
        io.MouseWheel = wheel.y / 50.0f;
        io.MouseWheelH = -wheel.x / 50.0f;
        // ImGui reads one modifier state a frame. A shortcut tapped faster than a frame
        // (Ctrl, A, then both up, as a tool or a quick hand sends them) ends with no modifier
        // held: the modifiers that came with a key press of this frame count as held too.
        Modifiers held = raw.modifiers;
        for (const auto& e : raw.events) {
            if (auto* k = std::get_if<KeyEvent>(&e); k && k->pressed) {
                held.ctrl = held.ctrl || k->modifiers.ctrl;
                held.command = held.command || k->modifiers.command;
                held.shift = held.shift || k->modifiers.shift;
                held.alt = held.alt || k->modifiers.alt;
                held.mac_cmd = held.mac_cmd || k->modifiers.mac_cmd;
            }
        }
        io.KeyCtrl = held.ctrl || held.command;
        io.KeyShift = held.shift;
        io.KeyAlt = held.alt;
        io.KeySuper = held.mac_cmd;
        // Remembers keys tapped within the frame: their held state is already false again after
        // the release, yet ImGui must see them down once.
        std::vector<bool> pressed_now(static_cast<size_t>(Key::Count), false);
        for (const auto& e : raw.events) {
            if (auto* k = std::get_if<KeyEvent>(&e)) {
                auto i = static_cast<size_t>(k->key);
                if (i >= static_cast<size_t>(Key::Count)) continue;
                input_.held_[i] = k->pressed;
                if (k->pressed) pressed_now[i] = true;
                // A suppressed key stays hidden from ImGui until it is released; the next press
                // then counts normally.
                if (!k->pressed) m.suppressed_keys.erase(static_cast<uint16_t>(i));
            } else if (auto* t = std::get_if<TextEvent>(&e)) {
                io.AddInputCharactersUTF8(t->text.c_str());
            } else if (auto* ime = std::get_if<ImeEvent>(&e);
                       ime && ime->kind == ImeEvent::Kind::Commit) {
                io.AddInputCharactersUTF8(ime->text.c_str());
            }
        }
        for (size_t i = 1; i < static_cast<size_t>(Key::Count); ++i) {
            int idx = imgui_key_index(static_cast<Key>(i));
            if (idx == kNeverKey) continue;
            bool down = input_.held_[i] || pressed_now[i];
            io.KeysDown[idx] = down && !m.suppressed_keys.count(static_cast<uint16_t>(i));
        }
        // The snapshot is taken once all input is in and before NewFrame and the widgets change
        // it, so a re-run begins from the same point.
        copy_io(m.io_snapshot, io);
        m.inter_snapshot = m.inter;
    }
    detail::begin_menu_pass(*this, rerun);
    ImGui::NewFrame();

    // Position and size apply to the next Begin, so the root window is fitted to the screen in
    // each pass. It is still open on return, and what is drawn next goes into it.
    ImGui::SetNextWindowPos(ImVec2(raw.screen_rect.min.x, raw.screen_rect.min.y));
    ImGui::SetNextWindowSize(ImVec2(raw.screen_rect.width(), raw.screen_rect.height()));
    ImGui::Begin("##quarn-root", nullptr, kLayerWindowFlags);
    m.root_window = ImGui::GetCurrentWindow();
}

// Must run after the widgets are drawn, since it relies on the ids and press claims they
// registered. Lost focus is settled first, then Tab moves it, and the result is stored for the
// next pass.
void Context::end_pass_focus() {
    auto& m = *impl_;
    // A focused widget that was not drawn in this pass loses focus.
    if (focus_ && !m.focus_seen.count(*focus_)) focus_.reset();
    // A press that no focusable widget took clears the focus.
    if (input_.pointer.any_pressed() && !m.press_claimed_focus) focus_.reset();
    detail::note_menu_focus(*this, focus_);
    // Tab and Shift+Tab move the focus in drawing order (unless a menu cancelled the move).
    if (detail::menu_focus_move_cancelled(*this)) {
        // The focus is still stored, but the Tab presses are left unconsumed.
        m.inter.focus = focus_;
        return;
    }
    int tabs = input_.count_and_consume_key(Modifiers::none(), Key::Tab);
    Modifiers shift;
    shift.shift = true;
    int back = input_.count_and_consume_key(shift, Key::Tab);
    if ((tabs || back) && !m.focus_order.empty()) {
        const auto& order = m.focus_order;
        auto it = focus_ ? std::find(order.begin(), order.end(), *focus_) : order.end();
        long n = static_cast<long>(order.size());
        long at = it == order.end() ? -1 : static_cast<long>(it - order.begin());
        long steps = tabs - back;
        // With nothing focused, one Tab gives index 0, the first widget, and one Shift+Tab gives n
        // - 1, the last.
        if (at < 0)
            at = steps > 0 ? steps - 1 : n + steps;
        else
            at += steps;
        // C++'s remainder keeps the sign of a negative number, so n is added before the second
        // one. With 4 widgets, -1 becomes 3 and 5 becomes 1.
        at = ((at % n) + n) % n;
        focus_ = order[static_cast<size_t>(at)];
        // The widgets of this pass were drawn with the old focus, so another frame is needed to
        // show the move.
        request_repaint();
    }
    m.inter.focus = focus_;
}

}  // namespace quarn
