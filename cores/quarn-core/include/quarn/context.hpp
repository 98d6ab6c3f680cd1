// The UI context: one per window. It owns the ImGui context, the typed per-id memory, the
// persisted UI memory, the pass loop (several passes per frame, discard requests, sizing
// passes), the input of the pass, keyboard focus and Tab traversal, the accessibility
// recorder, layers (areas, popups, modal layers), repaint requests and the frame output.
//
// Pass loop (Context::run):
//
//     frame input --> [pass 0] --discard requested--> [pass 1] ... --> render --> output
//                       |                                 ^
//                       +--- input restored, ImGui frame  |
//                            ended without rendering -----+
//
// Invariants:
//   (1) Every pass of a frame starts from the frame's raw input: a discarded pass leaves no
//       consumed keys, clicks or typed text behind for the next pass.
//   (2) At most `max_passes` passes run per frame; a discard request in the last allowed pass
//       is kept as a repaint request instead.
//   (3) Only request_repaint / request_repaint_after (through a RepaintHandle) may be called
//       from other threads; everything else is UI-thread only.
//   (4) An idle window presents nothing, and a change is presented without further input: a
//       frame that took input, changed the focus, the pressed widget or what it drew, or noted
//       glyphs the atlas lacks asks for the next frame itself (FrameOutput::settling), until a
//       frame draws what the one before it drew (at most kSettleFrames frames in a row for a
//       drawing that keeps changing on its own, as an animation asks for its own frames).
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "quarn/geometry.hpp"
#include "quarn/id.hpp"
#include "quarn/input.hpp"
#include "quarn/painter.hpp"
#include "quarn/style.hpp"
#include "quarn/text.hpp"

struct ImGuiContext;
struct ImDrawData;
struct ImGuiWindow;
struct ImFontAtlas;

namespace quarn {

class Ui;
class Context;

// ---------------------------------------------------------------------------------------
// Interaction

// Interaction bits asked for an allocation: bit 0 click, bit 1 drag, bit 2 keyboard focus.
struct Sense {
    uint8_t bits = 0;
    static constexpr Sense hover() { return {0}; }
    static constexpr Sense click() { return {1 | 4}; }  // clickable widgets are focusable
    static constexpr Sense drag() { return {2 | 4}; }
    static constexpr Sense click_and_drag() { return {1 | 2 | 4}; }
    static constexpr Sense focusable_noninteractive() { return {4}; }
    static constexpr Sense from_bits(uint8_t b) { return {b}; }
    constexpr bool senses_click() const { return bits & 1; }
    constexpr bool senses_drag() const { return bits & 2; }
    constexpr bool is_focusable() const { return bits & 4; }
    constexpr Sense operator|(Sense o) const { return {static_cast<uint8_t>(bits | o.bits)}; }
    constexpr bool operator==(const Sense&) const = default;
};

// What an allocation or interaction reports. Plain value; `changed` may be set by widgets.
struct Response {
    Id id;
    Rect rect;
    Rect interact_rect;
    Sense sense;
    bool enabled = true;
    bool contains_pointer = false;
    bool hovered = false;
    bool clicked[3] = {false, false, false};  // by button (primary, secondary, middle)
    bool keyboard_activated = false;          // Enter or Space while focused (counts as click)
    bool double_clicked = false;
    bool triple_clicked = false;
    bool is_pointer_button_down_on = false;
    bool drag_started = false;
    bool dragged = false;
    bool drag_stopped = false;
    Vec2 drag_delta;
    std::optional<Vec2> interact_pointer_pos;
    bool has_focus = false;
    bool gained_focus = false;
    bool lost_focus = false;
    bool changed = false;
    Context* ctx = nullptr;

    bool primary_clicked() const { return clicked[0] || keyboard_activated; }
    bool secondary_clicked() const { return clicked[1]; }
    void mark_changed() { changed = true; }
    // Accessibility: see AccessRecorder::widget_info.
    void widget_info(const std::function<struct WidgetInfo()>& build) const;
    // Shows `text` as a tooltip while the widget is hovered (after the tooltip delay).
    void on_hover_text(std::string_view text) const;
    void request_focus() const;
    void surrender_focus() const;
    // The union of two responses (hover, clicks, drags and focus of either).
    Response union_with(const Response& other) const;
};

// ---------------------------------------------------------------------------------------
// Accessibility

enum class WidgetKind : uint8_t {
    Label,
    TextEdit,
    Button,
    Checkbox,
    RadioButton,
    SelectableLabel,
    ComboBox,
    Link,
    Slider,
    ProgressIndicator,
    Window,
    Other
};

struct WidgetInfo {
    WidgetKind kind = WidgetKind::Other;
    bool enabled = true;
    std::optional<std::string> label;
    std::optional<bool> selected;
    std::optional<std::string> current_text_value;
    std::optional<std::string> prev_text_value;
    std::optional<std::string> hint_text;
    std::optional<double> value;
    std::optional<std::pair<size_t, size_t>> text_selection;

    static WidgetInfo labeled(WidgetKind kind, bool enabled, std::string label) {
        WidgetInfo w;
        w.kind = kind;
        w.enabled = enabled;
        w.label = std::move(label);
        return w;
    }
};

enum class AccessEventKind : uint8_t {
    Clicked,
    DoubleClicked,
    TripleClicked,
    FocusGained,
    ValueChanged
};

struct AccessEvent {
    AccessEventKind kind;
    Id id;
    WidgetInfo info;
};

// The node of one widget as assistive technology would read it.
struct AccessNode {
    Id id;
    WidgetInfo info;
    std::optional<std::string> description;
    bool invalid = false;
    Rect rect;  // where the widget was laid out in this pass (points)
};

// Records widget kinds, names, states and events per pass. There is no screen-reader bridge
// on Linux; tests read the recorder. With `active` off, only events are recorded (nodes are
// not built), as a toolkit without an accessibility client does.
class AccessRecorder {
  public:
    void set_active(bool active) { active_ = active; }
    bool active() const { return active_; }
    const std::vector<AccessEvent>& events() const { return events_; }
    const std::vector<AccessNode>& nodes() const { return nodes_; }
    const AccessNode* node(Id id) const;
    AccessNode* node_mut(Id id);
    // Records a widget description for `response` (lazy builder), in the order of the hook:
    // click, double click, triple click, focus gained, value changed, else the node.
    void widget_info(const Response& response, const std::function<WidgetInfo()>& build);
    // Writes the node of `id` directly (text editors).
    AccessNode* ensure_node(Id id, const WidgetInfo& info);

    // The events of all passes since the last take, for the host's output.
    std::vector<AccessEvent> take_frame_events();

  private:
    friend class Context;
    void begin_pass();
    bool active_ = false;
    std::vector<AccessEvent> events_;
    std::vector<AccessEvent> frame_events_;
    std::vector<AccessNode> nodes_;
    std::unordered_map<Id, size_t, IdHash> node_index_;
};

// ---------------------------------------------------------------------------------------
// Memory

enum class PopupCloseBehavior : uint8_t { CloseOnClick, CloseOnClickOutside, IgnoreClicks };

// Typed per-id memory (values of any copyable type; an entry of another type reads as
// absent) and the persisted UI memory (texts under dotted keys, saved by the host).
class Memory {
  public:
    template <class T>
    std::optional<T> get_temp(Id id) const {
        auto it = temp_.find(id);
        if (it == temp_.end()) return std::nullopt;
        if (const T* v = std::any_cast<T>(&it->second)) return *v;
        return std::nullopt;
    }
    // The stored value without a copy (null when absent or of another type).
    template <class T>
    const T* find_temp(Id id) const {
        auto it = temp_.find(id);
        if (it == temp_.end()) return nullptr;
        return std::any_cast<T>(&it->second);
    }
    template <class T>
    T* get_temp_mut(Id id) {
        auto it = temp_.find(id);
        if (it == temp_.end()) return nullptr;
        return std::any_cast<T>(&it->second);
    }
    template <class T>
    void insert_temp(Id id, T value) {
        temp_[id] = std::any(std::move(value));
    }
    template <class T>
    T& get_temp_or_insert(Id id, T def) {
        if (T* v = get_temp_mut<T>(id)) return *v;
        temp_[id] = std::any(std::move(def));
        return *std::any_cast<T>(&temp_[id]);
    }
    void remove_temp(Id id) { temp_.erase(id); }
    bool has_temp(Id id) const { return temp_.count(id) != 0; }
    size_t temp_count() const { return temp_.size(); }

    std::optional<std::string> get_persisted(std::string_view key) const;
    void set_persisted(std::string_view key, std::string value);
    void remove_persisted(std::string_view key);
    const std::map<std::string, std::string, std::less<>>& persisted() const { return persisted_; }
    // Text form of the persisted memory (one "key=value" line per entry, escaped) and back.
    std::string serialize_persisted() const;
    void load_persisted_line(std::string_view line);
    bool persisted_dirty() const { return persisted_dirty_; }
    void clear_persisted_dirty() { persisted_dirty_ = false; }

    // Popups: one popup is open at a time (opening another closes it).
    bool is_popup_open(Id id) const { return open_popup_ && *open_popup_ == id; }
    bool any_popup_open() const { return open_popup_.has_value(); }
    void open_popup(Id id) { open_popup_ = id; }
    void close_popup() { open_popup_.reset(); }
    void toggle_popup(Id id) {
        if (is_popup_open(id))
            close_popup();
        else
            open_popup(id);
    }
    std::optional<Id> open_popup_id() const { return open_popup_; }

  private:
    std::unordered_map<Id, std::any, IdHash> temp_;
    std::map<std::string, std::string, std::less<>> persisted_;
    bool persisted_dirty_ = false;
    std::optional<Id> open_popup_;
};

// ---------------------------------------------------------------------------------------
// Layers

enum class Order : uint8_t { Background, Middle, Foreground, Tooltip };

struct LayerId {
    Order order = Order::Middle;
    Id id;
    static LayerId background() { return {Order::Background, Id::make("background")}; }
    constexpr bool operator==(const LayerId&) const = default;
};

// What an Area remembers between passes.
struct AreaState {
    Vec2 pivot_pos;
    std::optional<Vec2> size;
    double became_visible_at = 0.0;
};

// ---------------------------------------------------------------------------------------
// Output of a frame

enum class ResizeDirection : uint8_t {
    North,
    South,
    East,
    West,
    NorthEast,
    SouthEast,
    NorthWest,
    SouthWest
};

struct ViewportCommand {
    enum class Kind : uint8_t { Close, Minimized, Maximized, StartDrag, BeginResize, Focus, Title };
    Kind kind = Kind::Close;
    bool flag = false;
    ResizeDirection direction = ResizeDirection::North;
    std::string text;
};

struct FrameOutput {
    std::optional<std::string> copied_text;
    CursorIcon cursor_icon = CursorIcon::Default;
    std::vector<ViewportCommand> commands;
    std::optional<double> repaint_after;  // seconds from now; 0 = at once; absent = idle
    uint32_t passes = 1;
    std::vector<std::string> discard_reasons;
    bool fonts_changed = false;  // the atlas was rebuilt: the renderer must upload it
    // Glyphs were added to the atlas in place: the renderer uploads these rows of its texture.
    FontTextureRows font_rows_added;
    std::vector<AccessEvent> access_events;
    // The frame asked for the next one itself, because its result is still coming to rest
    // (invariant 4): input arrived, the interaction or the drawing changed, or glyphs were
    // noted that the next frame adds to the atlas.
    bool settling = false;
};

// ---------------------------------------------------------------------------------------
// Repaint

// A copyable, thread-safe handle that asks the context's window for a repaint.
class RepaintHandle {
  public:
    RepaintHandle() = default;
    void request_repaint() const;
    void request_repaint_after(double seconds) const;

  private:
    friend class Context;
    struct Shared;
    explicit RepaintHandle(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    std::shared_ptr<Shared> shared_;
};

// ---------------------------------------------------------------------------------------

// The most frames in a row that ask for the next one only because their drawing changed
// (invariant 4): a drawing that keeps changing without input is an animation, which asks for
// its own frames.
inline constexpr int kSettleFrames = 4;

struct ContextOptions {
    int max_passes = 2;
    // Font bake sizes in points; text of other sizes is scaled from the nearest one.
    std::vector<float> bake_sizes = {13.0f, 18.0f};
    // Build the atlas from the built-in fonts; off gives ImGui's own small default font
    // (fast, for tests that measure nothing).
    bool load_fonts = true;
};

class Context {
  public:
    explicit Context(ContextOptions options = {});
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // ---- driving (host and test harness) --------------------------------------------
    // Runs every pass of one frame and renders the last one.
    FrameOutput run(const RawInput& input, const std::function<void(Ui&)>& run_ui);
    // The draw data of the last rendered frame (valid until the next run).
    ImDrawData* draw_data() const;
    ImGuiContext* imgui() const { return imgui_; }
    // Persisted memory as the host saves it (an ImGui settings text) and back.
    std::string save_settings_text();
    void load_settings_text(std::string_view text);

    // ---- passes -----------------------------------------------------------------------
    uint32_t pass_index() const { return pass_index_; }
    uint64_t cumulative_pass_nr() const { return cumulative_pass_nr_; }
    uint64_t frame_nr() const { return frame_nr_; }
    // Ends this pass without rendering and runs it again (invariant 2).
    void request_discard(std::string reason);
    bool will_discard() const;
    // Whether a discard asked for in this pass would run the pass again (not the last one).
    bool can_discard() const {
        return pass_index_ + 1 < static_cast<uint32_t>(options_.max_passes);
    }

    // ---- repaint ----------------------------------------------------------------------
    void request_repaint();
    void request_repaint_after(double seconds);
    RepaintHandle repaint_handle() const;
    // Installs the host's waker (called from any thread after a request; it must not ask
    // for a repaint itself). Returns once no thread runs the previous waker any more, so
    // an empty waker set before the host's toolkit goes away is the last word.
    void set_repaint_waker(std::function<void()> waker);
    // Seconds until the next repaint is due (0 = now), absent when idle. Thread-safe.
    std::optional<double> repaint_due_in(double now) const;
    // Work outside the frames whose end will ask for a repaint (a reply on its way): while
    // it is in flight the window is not at rest, though no repaint is due. UI thread only.
    void set_work_in_flight(bool in_flight) { work_in_flight_ = in_flight; }
    bool work_in_flight() const { return work_in_flight_; }

    // ---- memory, input, focus ---------------------------------------------------------
    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }
    InputState& input() { return input_; }
    const InputState& input() const { return input_; }
    std::optional<Id> focused() const { return focus_; }
    bool has_focus(Id id) const { return focus_ && *focus_ == id; }
    // Whether the focus is on a text editor (it keeps the keys it edits); the editors say so
    // as they are drawn.
    bool text_editor_focused() const { return focus_ && focus_ == focused_editor_; }
    void note_focused_text_editor(Id id) { focused_editor_ = id; }
    void request_focus(Id id);
    void surrender_focus(Id id);
    // Registers a focusable widget of this pass (drawing order gives the Tab order).
    void register_focusable(Id id);
    std::optional<Response> read_response(Id id) const;  // previous pass's response
    std::optional<Id> dragged_id() const;
    void stop_dragging();
    bool is_being_dragged(Id id) const { return dragged_id() == id; }

    // ---- accessibility ----------------------------------------------------------------
    AccessRecorder& accessibility() { return access_; }

    // ---- style ------------------------------------------------------------------------
    StyleHandle style() const { return style_; }
    void set_style(StyleHandle style) { style_ = std::move(style); }
    // The toolkit's dark or light mode: switches the context's style to the dark or light
    // visuals (keeping every other setting) when it is not in that mode already.
    ThemePreference theme() const;
    void set_theme(ThemePreference theme);
    std::optional<ThemePreference> system_theme() const { return system_theme_; }

    // ---- fonts and text ---------------------------------------------------------------
    void set_fonts(FontDefinitions definitions);
    void add_font(const std::string& name, FontData data, const std::vector<FontInsert>& inserts);
    const FontDefinitions& font_definitions() const { return font_definitions_; }
    // Characters of `text` are baked into the atlas at the next rebuild (invariant 2 of
    // text.hpp). The kit registers its catalogs' texts here.
    void register_glyph_text(std::string_view text);
    GalleyPtr layout(TextLayoutJob job);
    GalleyPtr layout_no_wrap(std::string text, FontId font, Color32 color);
    GalleyPtr layout_wrapped(std::string text, FontId font, Color32 color, float wrap_width);
    float row_height(const FontId& font);
    // The text cut to fit `max_width` (anywhere) and ended with "…" when it does not fit.
    std::string fit_text_with_ellipsis(std::string_view text, const FontId& font, float max_width);
    // ImGui font and scale for a font id (null without fonts).
    ImFont* imgui_font(const FontId& font, float* scale) const;
    bool fonts_loaded() const { return fonts_built_; }
    // Whether the baked font drawn for `font` has a glyph of its own for `c` (not the
    // fallback glyph); false before the first atlas build.
    bool font_has_glyph(const FontId& font, char32_t c) const;
    // Asks the atlas for the characters of `text` that `font` lacks, as laying the text out
    // does, for text ImGui draws itself (the text editor); a repaint follows when any is new.
    void want_glyphs(const FontId& font, std::string_view text);
    // The size of the atlas texture built last.
    FontTextureSize font_texture_size() const;

    // ---- viewport and platform --------------------------------------------------------
    Rect screen_rect() const { return input_.screen_rect; }
    // The content rect of the screen (the screen less safe-area insets; none on desktop).
    Rect content_rect() const { return input_.screen_rect; }
    const ViewportInfo& viewport() const { return raw_.viewport; }
    const std::vector<DroppedFile>& hovered_files() const { return raw_.hovered_files; }
    const std::vector<DroppedFile>& dropped_files() const { return raw_.dropped_files; }
    bool close_requested() const { return raw_.close_requested; }
    void send_viewport_command(ViewportCommand command);
    void copy_text(std::string text);
    void set_cursor_icon(CursorIcon icon);

    // ---- layers -----------------------------------------------------------------------
    // Registers `layer` as this pass's modal layer; returns whether it is the topmost one.
    bool register_modal_layer(LayerId layer);
    std::optional<LayerId> top_modal_layer() const;
    // Whether no other modal layer lies above `layer`: none registered above it so far in
    // this pass, and none shown above it in the previous pass (a dialog drawn before the one
    // that covers it learns of the cover from the previous pass).
    bool is_topmost_modal(const LayerId& layer) const;
    // The top layer under `pos` in the previous pass, if any.
    std::optional<LayerId> layer_id_at(Vec2 pos) const;
    std::optional<AreaState> area_state(Id id) const;
    // Paints on a layer of its own, above (Foreground) or below (Background) everything.
    Painter layer_painter(LayerId layer);
    // Whether input reaches widgets of `layer` (no modal layer above it).
    bool layer_accepts_input(const LayerId& layer) const;

    // ---- internals used by Ui and the containers -----------------------------------------
    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    friend class Ui;
    friend class InputState;
    void begin_pass(const RawInput& input, bool rerun);
    void end_pass_focus();

    ContextOptions options_;
    ImGuiContext* imgui_ = nullptr;
    std::unique_ptr<Impl> impl_;
    Memory memory_;
    InputState input_;
    RawInput raw_;
    AccessRecorder access_;
    StyleHandle style_;
    std::optional<ThemePreference> system_theme_;
    FontDefinitions font_definitions_;
    bool fonts_built_ = false;

    uint32_t pass_index_ = 0;
    uint64_t cumulative_pass_nr_ = 0;
    uint64_t frame_nr_ = 0;
    bool work_in_flight_ = false;

    std::optional<Id> focus_;
    std::optional<Id> focused_editor_;  // the text editor that last had the focus
};

}  // namespace quarn
