// The workspace drawn headless: the split and its handle, the selection, the tree's painting,
// the detail pane's header and actions, and the four cards.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/core/product_catalog.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/painter.hpp"
#include "quarn/testing/harness.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/descriptors/descriptors_workspace.hpp"

namespace korvane {
namespace {

using namespace korvane::descriptors;

// The views' context of one pass over an empty session, to draw one part of the workspace.
struct LonePass {
    // Declared ahead of `frame`, whose initializer uses it: members are built in declaration
    // order, so swapping the two would hand `frame` a session that isn't constructed yet.
    SessionWorkspace session;
    ShellFrameContext frame{session, "", "", "", std::nullopt};
    ShellState draft;
    UiActions actions;
    ViewPass in(const quarn::Ui& ui) { return make_view_pass(ui, frame, draft, actions); }
};

// Fills in the fields the tree needs and ties the node to the probe device through the shared
// `device_key`. `packet_id` stays unset, so a caller that wants a packet behind the node assigns
// it afterwards.
UsbDescriptorNode node(std::string id, std::string kind, std::string title,
                       std::map<std::string, std::string> fields,
                       std::vector<UsbDescriptorNode> children = {}) {
    UsbDescriptorNode n;
    n.id = std::move(id);
    n.kind = std::move(kind);
    n.title = std::move(title);
    n.device_key = "usb-1-7";
    n.fields = std::move(fields);
    n.children = std::move(children);
    return n;
}

// The rows of the two descriptor packets: p1 without payload bytes, p5 with `config`.
TransferTable probe_rows(const Bytes& config) {
    // One transfer object serves both rows, with just its id changed between the pushes. The last
    // argument goes with the payload: false for the row pushed without bytes, true for the one
    // given `config`.
    TransferTable rows;
    UsbTransfer t;
    t.device_key = "usb-1-7";
    t.event_type = "callback";
    t.id = "p1";
    rows.push_back(t, {}, false);
    t.id = "p5";
    rows.push_back(t, config, true);
    return rows;
}

// Device "Probe" with a device descriptor (packet p1) and a configuration (packet p5, an
// 18-byte payload) holding five children.
SessionWorkspace probe_session() {
    // Tests address rows by ids derived from this layout. The device is `dev-0-usb-1-7`; a
    // descriptor is `d` plus its index, an underscore and child index for a nested one, then a
    // dash and the node id. So the configuration, at index 1, is `d1-n2` and its fourth child is
    // `d1_3-c3`. Reordering the descriptors here changes the ids that the tests spell out.
    SessionWorkspace ws;
    UsbDeviceSummary d;
    d.key = "usb-1-7";
    d.product = "Probe";
    d.vid = "1234";
    d.pid = "abcd";
    d.bus = 1;
    d.address = 7;
    // The padding is deliberate input: the copied device fields must still read "480 Mbps
    // (High-Speed)".
    d.speed = " 480 ";
    ws.document.devices.push_back(d);
    UsbDescriptorNode dev = node("n1", "device-descriptor", "Device Descriptor",
                                 {{"bLength", "18"}, {"bcdUSB", "2.00"}});
    dev.packet_id = "p1";
    std::vector<UsbDescriptorNode> kids;
    // Children 0 and 1 are interfaces and 2 to 4 are endpoints. The odd total leaves one tile
    // alone on its line, which the tile layout test relies on.
    for (int i = 0; i < 5; ++i) {
        kids.push_back(node("c" + std::to_string(i),
                            i < 2 ? "interface-descriptor" : "endpoint-descriptor",
                            "Child " + std::to_string(i), {{"bLength", "7"}}));
    }
    UsbDescriptorNode cfg = node("n2", "configuration-descriptor", "Configuration 1",
                                 {{"bLength", "9"}, {"wTotalLength", "32"}}, kids);
    cfg.packet_id = "p5";
    ws.document.descriptors = {dev, cfg};
    Bytes payload;
    // The bytes run from 0x40 to 0x51. Eighteen of them fill one 16-byte dump line and leave 50 51
    // for a second line at offset 00000010.
    for (int i = 0; i < 18; ++i)
        payload.push_back(static_cast<std::uint8_t>(0x40 + i));
    ws.transfers = probe_rows(payload);
    return ws;
}

// A painted text with its place on screen. `pos` is the top left corner, so `centre()` gives a
// point inside the text that a test can click.
struct Text {
    std::string text;
    quarn::Vec2 pos;
    quarn::Vec2 size;
    quarn::Vec2 centre() const { return pos + size * 0.5f; }
};

// Draws the workspace over the whole screen, recording what it paints.
class Rig {
  public:
    explicit Rig(quarn::Vec2 screen = {1000.0f, 700.0f}) : h_(options(screen)) {}

    static quarn::testing::HarnessOptions options(quarn::Vec2 screen) {
        quarn::testing::HarnessOptions o;
        o.screen_size = screen;
        return o;
    }

    // The frame context below is bound to this object, so a test may change or reassign `session`
    // and the next pass draws the new contents.
    SessionWorkspace session = probe_session();
    ShellFrameContext frame_context{session, "", "", "", std::nullopt};
    ShellState draft;
    UiActions actions;
    quarn::Theme theme = quarn::dark_theme_defaults();
    // Replaceable, so a test can run something other than the full workspace through the same
    // harness and sink. The default captures `this`: a copied Rig would go on drawing the
    // original's session and draft, so keep a Rig where it was built.
    std::function<void(quarn::Ui&)> draw = [this](quarn::Ui& ui) {
        draw_descriptors_workspace(ui, make_view_pass(ui, frame_context, draft, actions));
    };

    quarn::testing::Harness& h() { return h_; }
    const quarn::RecordingSink& sink() const { return sink_; }

    void run() { h_.run(wrap()); }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            run();
    }
    void click(quarn::Vec2 at) { h_.click_at(at, wrap()); }

    // Reads back the texts of the latest pass, in paint order, since the sink is emptied at the
    // start of each one. Shapes without a galley are skipped because they have neither a string
    // nor a size to report.
    std::vector<Text> texts() const {
        std::vector<Text> out;
        for (const auto& s : sink_.shapes_of<quarn::TextShape>())
            if (s.galley) out.push_back({s.galley->text, s.pos, s.galley->size});
        return out;
    }
    // Matches the whole string, not a part of it, and returns the first one painted. Where the
    // tree and the detail pane show the same title, a test that needs the pane's copy has to
    // search `texts()` by position instead.
    std::optional<Text> find(std::string_view text) const {
        for (const Text& t : texts())
            if (t.text == text) return t;
        return std::nullopt;
    }
    int count(std::string_view text) const {
        int n = 0;
        for (const Text& t : texts())
            n += t.text == text;
        return n;
    }
    // Writes the selection straight into the draft, with no click, then draws. The id must belong
    // to an existing row, as a pass replaces an unknown one with the first row's id.
    void select(std::string id) {
        draft.descriptor_selection = std::move(id);
        frames(2);
    }

  private:
    quarn::testing::UiFn wrap() {
        // The order matters: the sink is emptied first so that shapes don't pile up over passes,
        // and the recording painter is installed before `draw`, since what is painted earlier
        // would not reach the sink. The painter keeps the clip rectangle of the ui. Theme and
        // `draw` are read through `this` on each pass, so changes made between passes take effect.
        return [this](quarn::Ui& ui) {
            sink_.clear();
            quarn::apply_theme(theme, ui);
            ui.painter() = quarn::Painter(&sink_, ui.clip_rect());
            draw(ui);
        };
    }
    quarn::testing::Harness h_;
    quarn::RecordingSink sink_;
};

// ---- layout --------------------------------------------------------------------------------

TEST(DescriptorsWorkspace, NothingToShowDrawsOnlyTheEmptyState) {
    Rig rig;
    rig.session = SessionWorkspace{};
    // Both values are invalid for a filled workspace, where a pass would replace the id and clamp
    // the width. With an empty session they must survive, so that drawing the empty state doesn't
    // lose what the draft held.
    rig.draft.descriptor_selection = "stale";
    rig.draft.panel_sizes[2] = 5000.0f;
    rig.frames(2);
    EXPECT_TRUE(rig.find("USB Topology & Descriptors"));
    EXPECT_FALSE(rig.find("Descriptor Specification"));
    EXPECT_EQ(rig.draft.descriptor_selection, "stale");
    EXPECT_EQ(rig.draft.panel_sizes[2], 5000.0f);
}

TEST(DescriptorsWorkspace, StaleSelectionSelectsTheFirstRowInTheSamePass) {
    Rig rig;
    rig.draft.descriptor_selection = "gone";
    // A single pass, on purpose: the replacement must happen before the tree and the detail pane
    // are drawn, or the highlight and the device's stats checked below would be missing from it.
    rig.run();
    EXPECT_EQ(rig.draft.descriptor_selection, "dev-0-usb-1-7");
    const quarn::Theme t = quarn::dark_theme_defaults();
    bool highlighted = false;
    // The selected row is recognised by its soft accent fill together with the row height of 42,
    // which tells it from other boxes in that colour.
    for (const auto& r : rig.sink().shapes_of<quarn::RectShape>())
        highlighted |= r.fill == t.accent_soft && r.rect.height() == 42.0f;
    EXPECT_TRUE(highlighted);
    EXPECT_TRUE(rig.find("INTERFACES"));
}

TEST(DescriptorsWorkspace, SplitBoundsClampTheTreeWidth) {
    // In the two narrow cases the upper bound is half of what is left after taking 8 off: (600 -
    // 8) / 2 = 296 and (400 - 8) / 2 = 196. At 400 the usual lower bound of 260 no longer fits, so
    // it drops to 196 too and the tree has a single permitted width.
    const std::pair<float, SplitBounds> cases[] = {
        {1000.0f, {260.0f, 532.0f}}, {600.0f, {260.0f, 296.0f}}, {400.0f, {196.0f, 196.0f}}};
    for (const auto& [w, b] : cases) {
        EXPECT_EQ(descriptor_split_bounds(w).lower, b.lower) << w;
        EXPECT_EQ(descriptor_split_bounds(w).upper, b.upper) << w;
    }
    Rig rig;
    rig.draft.panel_sizes[2] = 9999.0f;
    rig.run();
    // The clamped width is written back to the draft, not merely used for drawing.
    EXPECT_EQ(rig.draft.panel_sizes[2], 532.0f);
}

TEST(DescriptorsWorkspace, DoubleClickOnTheHandleResetsTheWidth) {
    // The reset width obeys the bounds as well: a 1000-point screen gets 336, while a 400-point
    // one can give no more than 196.
    for (const auto& [screen, want] : {std::pair{1000.0f, 336.0f}, std::pair{400.0f, 196.0f}}) {
        Rig rig({screen, 600.0f});
        rig.draft.panel_sizes[2] = 500.0f;
        rig.frames(2);
        // Read after the passes, because they may have clamped the 500 set above: on the narrow
        // screen it becomes 196 and the handle is hit at x = 200. The offset of 4 lands on the
        // handle's line.
        const float x = rig.draft.panel_sizes[2] + 4.0f;
        rig.click({x, 300.0f});
        rig.click({x, 300.0f});
        rig.run();
        EXPECT_EQ(rig.draft.panel_sizes[2], want) << screen;
    }
}

TEST(DescriptorsWorkspace, ADragMovesTheHandleFromTheNextPass) {
    Rig rig;
    rig.frames(2);
    EXPECT_EQ(rig.draft.panel_sizes[2], 340.0f);
    // The handle line lies 4 right of the tree's edge, so 340 puts it at 344. Moving the pressed
    // pointer from 344 to 384 adds 40 to the width, giving 380.
    rig.h().move_to({344.0f, 300.0f});
    rig.run();
    rig.h().press();
    rig.run();
    rig.h().move_to({384.0f, 300.0f});
    rig.run();
    EXPECT_EQ(rig.draft.panel_sizes[2], 380.0f);
    // This pass still drew the handle line at the old place.
    bool old_line = false;
    // The new width is already in the draft while the line is still at 344, so a drag changes the
    // layout one pass later and the panes of a single pass agree with each other.
    for (const auto& l : rig.sink().shapes_of<quarn::LineSegmentShape>())
        old_line |= l.a.x == 344.0f && l.b.x == 344.0f;
    EXPECT_TRUE(old_line);
    rig.h().release();
    rig.run();
    EXPECT_TRUE(rig.find("USB Topology & Descriptors"));
}

TEST(DescriptorsWorkspace, ATreeClickSelectsTheRowNextPassAndTheGapTakesNoClick) {
    Rig rig;
    rig.frames(2);
    auto cfg = rig.find("Configuration 1");
    ASSERT_TRUE(cfg);
    // The 3-point gap just above the configuration row (row top = title top - 5).
    rig.click({cfg->pos.x, cfg->pos.y - 5.0f - 1.5f});
    // The click in the gap leaves the selection on the device, the first row, which was picked
    // because the fresh draft named no existing row.
    EXPECT_EQ(rig.draft.descriptor_selection, "dev-0-usb-1-7");
    rig.click(cfg->centre());
    EXPECT_EQ(rig.draft.descriptor_selection, "d1-n2");
    // A pick shows in the detail pane on the pass after it, so one more is drawn before looking
    // for the configuration's contents.
    rig.run();
    EXPECT_TRUE(rig.find("CFG"));
    EXPECT_TRUE(rig.find("Child Descriptors & Endpoints"));
}

// The row keys walk the tree one row per press, with nothing focused or after a click on a
// row, from the first row to the last and back.
TEST(DescriptorsWorkspace, RowKeysWalkTheTreeOneRowPerPress) {
    Rig rig;
    rig.frames(2);
    // The expected order comes from the same builder that feeds the tree, so the checks follow the
    // rows instead of a hand-written list of ids.
    const auto rows =
        build_descriptor_tree_rows(rig.session.document.devices, rig.session.document.descriptors);
    ASSERT_GE(rows.size(), 3u);
    rig.draft.descriptor_selection = rows[0].id;
    rig.frames(2);
    // Both taps are queued before a pass runs. Handling the key as merely "pressed this frame"
    // would move one row and fail the check below.
    rig.h().tap_key(quarn::Key::ArrowDown);
    rig.h().tap_key(quarn::Key::ArrowDown);
    rig.run();
    EXPECT_EQ(rig.draft.descriptor_selection, rows[2].id) << "two presses in one frame, two rows";
    rig.h().tap_key(quarn::Key::End);
    rig.run();
    EXPECT_EQ(rig.draft.descriptor_selection, rows.back().id);
    rig.h().tap_key(quarn::Key::ArrowUp);
    rig.run();
    EXPECT_EQ(rig.draft.descriptor_selection, rows[rows.size() - 2].id);
    // Child 3 is selected here, so its crumb trail carries this title too. `find` returns the copy
    // painted first.
    auto cfg = rig.find("Configuration 1");
    ASSERT_TRUE(cfg);
    rig.click(cfg->centre());  // the row takes the focus; the keys stay the tree's
    EXPECT_EQ(rig.draft.descriptor_selection, "d1-n2");
    rig.h().tap_key(quarn::Key::Home);
    rig.run();
    EXPECT_EQ(rig.draft.descriptor_selection, rows[0].id);
}

TEST(DescriptorsWorkspace, TheTreesClickWinsOverACrumbInOnePass) {
    ShellState draft;
    draft.descriptor_selection = "a";
    // The second argument is the tree's pick and the third the crumb's. With neither present the
    // draft must stay as it is, which is the case on a pass without a click.
    apply_descriptor_pick(draft, std::nullopt, std::nullopt);
    EXPECT_EQ(draft.descriptor_selection, "a");
    apply_descriptor_pick(draft, std::nullopt, "crumb");
    EXPECT_EQ(draft.descriptor_selection, "crumb");
    apply_descriptor_pick(draft, "tree", "crumb");
    EXPECT_EQ(draft.descriptor_selection, "tree");
}

// ---- detail ---------------------------------------------------------------------------------

TEST(DescriptorsWorkspace, DeviceRowStatsAndCopyFields) {
    Rig rig;
    rig.frames(2);
    for (const char* label : {"VID : PID", "BUS / ADDR", "LINK SPEED", "INTERFACES"})
        EXPECT_TRUE(rig.find(label)) << label;
    EXPECT_TRUE(rig.find("Bus 1 · Addr 7"));
    // A device row has no packet behind it, so there is nothing to jump to.
    EXPECT_FALSE(rig.find("Jump to Transfer"));
    auto copy = rig.find("Copy Fields");
    ASSERT_TRUE(copy);
    rig.click(copy->centre());
    ASSERT_EQ(rig.actions.size(), 1u);
    const auto* c = std::get_if<action::CopyText>(&rig.actions[0]);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->label, "Probe");
    // One "label: value" line per field, with no newline at the end. The manufacturer and serial,
    // unset in the probe session, give no line, whereas the missing device class is spelled out as
    // "Unspecified".
    EXPECT_EQ(c->text,
              "Device Name: Probe\nVID:PID: 1234:abcd\nBus / Address: Bus 1 · Address 7\n"
              "Speed: 480 Mbps (High-Speed)\nDevice Class: Unspecified");
}

TEST(DescriptorsWorkspace, PacketRowShowsItsBytesAndJumpsToTheTransfer) {
    Rig rig;
    rig.select("d1-n2");
    EXPECT_TRUE(rig.find("WIRE BYTES"));
    EXPECT_TRUE(rig.find("18 B"));
    EXPECT_TRUE(rig.find("p5"));
    EXPECT_TRUE(rig.find("Raw Descriptor Wire Bytes"));
    EXPECT_TRUE(rig.find("18 B · p5"));
    auto jump = rig.find("Jump to Transfer");
    ASSERT_TRUE(jump);
    rig.click(jump->centre());
    // One click queues two actions, and their order is checked: the packet is selected before the
    // trace tab is brought up.
    ASSERT_EQ(rig.actions.size(), 2u);
    EXPECT_EQ(rig.actions[0], UiAction(action::SelectPacket{"p5"}));
    EXPECT_EQ(rig.actions[1], UiAction(action::SelectWorkspaceTab{WorkspaceTab::Trace}));

    // The device descriptor's packet has no payload: a dash and no raw bytes card.
    rig.select("d0-n1");
    EXPECT_TRUE(rig.find("\u2014"));
    EXPECT_FALSE(rig.find("Raw Descriptor Wire Bytes"));
    EXPECT_FALSE(rig.find("Child Descriptors & Endpoints"));
    EXPECT_FALSE(rig.find("Enumeration & Descriptor Findings"));
}

TEST(DescriptorsWorkspace, StatWidthsAndTheFirstCrumb) {
    // Four equal widths with 24 points of spacing between them: (420 - 24) / 4 = 99. At 200 the
    // share would be 44, so the floor of 74 applies and the stats overflow the given width. At 421
    // the share of 99.25 is cut to 99 and the last one takes the remainder, 397 - 3 * 99 = 100.
    EXPECT_EQ(descriptor_stat_widths(420.0f), (std::array<float, 4>{99, 99, 99, 99}));
    EXPECT_EQ(descriptor_stat_widths(200.0f), (std::array<float, 4>{74, 74, 74, 74}));
    EXPECT_EQ(descriptor_stat_widths(421.0f), (std::array<float, 4>{99, 99, 99, 100}));
    Rig rig;
    rig.select("d1_0-c0");
    // The crumb trail: Probe > Configuration 1 > Child 0; the first crumb selects the device.
    std::optional<Text> crumb;
    // The tree's own "Probe" sits further left, so the rightmost match is the crumb.
    for (const Text& t : rig.texts())
        if (t.text == "Probe" && (!crumb || t.pos.x > crumb->pos.x)) crumb = t;
    ASSERT_TRUE(crumb);
    rig.click(crumb->centre());
    EXPECT_EQ(rig.draft.descriptor_selection, "dev-0-usb-1-7");
}

// ---- cards ------------------------------------------------------------------------------------

TEST(DescriptorCards, SpecificationCardCountsAndTranslates) {
    Rig rig;
    UsbDeviceSummary& d = rig.session.document.devices[0];
    d.manufacturer = "ACME";
    d.serial = "42";
    // Two default interfaces, both with number 0. They share a label, and the count of 2 below
    // shows that neither replaces the other.
    d.interfaces.resize(2);
    advance_generation(rig.session);
    rig.frames(2);
    // Five fields that the device has anyway, plus the manufacturer, the serial and two
    // interfaces.
    EXPECT_TRUE(rig.find("9 fields"));
    EXPECT_TRUE(rig.find("Link Speed"));
    EXPECT_EQ(rig.count("Interface #0"), 2);
    rig.select("d1-n2");
    EXPECT_TRUE(rig.find("bLength"));
    EXPECT_TRUE(rig.find("wTotalLength"));

    const quarn::Catalog zh = product_catalog(quarn::kSimplifiedChinese);
    // The label is translated by its "Interface #" prefix and the number is carried over. An empty
    // number still matches, but "Interface 1" without the # does not and comes back unchanged, as
    // does a descriptor field name such as bLength.
    EXPECT_EQ(translate_field_label(zh, "Interface #0"), "接口 #0");
    EXPECT_EQ(translate_field_label(zh, "VID:PID"), "厂商 : 产品 ID");
    EXPECT_EQ(translate_field_label(zh, "bLength"), "bLength");
    EXPECT_EQ(translate_field_label(zh, "Interface #"), "接口 #");
    EXPECT_EQ(translate_field_label(zh, "Interface 1"), "Interface 1");
    // The height is not a plain multiple of the row count: going from 3 to 11 rows adds 172, about
    // 21.5 a row, while the twelfth adds just 12.
    EXPECT_EQ(spec_table_body_height(3), 96.0f);
    EXPECT_EQ(spec_table_body_height(11), 268.0f);
    EXPECT_EQ(spec_table_body_height(12), 280.0f);
}

TEST(DescriptorCards, ARowWithoutFieldsShowsTheTablesEmptyState) {
    Rig rig;
    // Appended as the third top-level descriptor, index 2, hence the row id `d2-n3` selected
    // below.
    rig.session.document.descriptors.push_back(node("n3", "string-descriptor", "String 1", {}));
    advance_generation(rig.session);
    rig.select("d2-n3");
    EXPECT_TRUE(rig.find("0 fields"));
    EXPECT_TRUE(rig.find("No parsed fields"));
    EXPECT_FALSE(rig.find("Copy Fields"));
}

TEST(DescriptorCards, FindingsShowTheFirstFour) {
    Rig rig({1000.0f, 1400.0f});
    // The blanks exercise the fallbacks. Finding 1 has no rule id and shows its own id, finding 2
    // has no cause and shows its evidence, and finding 0 alone has an action, shown as a note.
    // Each falls within the first four, so the effects are visible.
    for (int i = 0; i < 7; ++i) {
        Diagnostic d;
        d.id = "diag-" + std::to_string(i);
        d.rule_id = i == 1 ? "" : "rule-" + std::to_string(i);
        d.title = "Finding " + std::to_string(i);
        d.evidence = "evidence " + std::to_string(i);
        d.possible_cause = i == 2 ? "" : "cause " + std::to_string(i);
        d.suggested_action = i == 0 ? "Check wTotalLength" : "";
        // The four findings shown get severities 0, 1, 2 and 0, which accounts for the bar counts
        // at the end: two in accent, one warning and one error.
        d.severity = static_cast<Severity>(i % 3);
        rig.session.document.diagnostics.push_back(d);
    }
    rig.frames(2);
    EXPECT_TRUE(rig.find("Enumeration & Descriptor Findings"));
    // The badge gives the total, although four rows are listed.
    EXPECT_TRUE(rig.find("7"));
    int rows = 0;
    for (int i = 0; i < 7; ++i)
        rows += rig.count("Finding " + std::to_string(i));
    EXPECT_EQ(rows, 4);
    EXPECT_TRUE(rig.find("diag-1"));
    EXPECT_TRUE(rig.find("evidence 2"));
    EXPECT_FALSE(rig.find("evidence 1"));
    EXPECT_TRUE(rig.find("Note: Check wTotalLength"));
    // Bars: info accent, warning warning, error the trace palette's error colour.
    const quarn::Theme t = quarn::dark_theme_defaults();
    std::map<std::uint32_t, int> bars;
    for (const auto& r : rig.sink().shapes_of<quarn::RectShape>()) {
        // A severity bar is recognised by its width of 3. Other accent shapes may share that
        // width, so the accent count is checked as a minimum and the other two exactly.
        if (r.rect.width() == 3.0f) {
            const auto c = r.fill;
            ++bars[c.r | (c.g << 8) | (static_cast<std::uint32_t>(c.b) << 16)];
        }
    }
    // Must pack the channels just as the loop above does, red lowest, then green and blue, with
    // alpha left out. Otherwise the lookups would miss and `operator[]` would quietly report 0.
    auto key = [](quarn::Color32 c) {
        return c.r | (c.g << 8) | (static_cast<std::uint32_t>(c.b) << 16);
    };
    EXPECT_EQ(bars[key(t.accent)] >= 2, true);
    EXPECT_EQ(bars[key(t.warning)], 1);
    EXPECT_EQ(bars[key(quarn::Color32{248, 92, 114, 255})], 1);
}

TEST(DescriptorCards, ChildTilesTwoToALine) {
    // Two tiles with 8 points between them: (600 - 8) / 2 = 296. At 601 the odd point goes to the
    // second tile, 593 - 296 = 297. At 200 the half would be 96, so the floor of 156 applies.
    EXPECT_EQ(child_tile_widths(600.0f), (std::pair<float, float>{296.0f, 296.0f}));
    EXPECT_EQ(child_tile_widths(601.0f), (std::pair<float, float>{296.0f, 297.0f}));
    EXPECT_EQ(child_tile_widths(200.0f), (std::pair<float, float>{156.0f, 156.0f}));
    Rig rig;
    rig.select("d1-n2");
    std::vector<float> tops;
    std::vector<float> lefts;
    for (int i = 0; i < 5; ++i) {
        // The tile's title (the tree's own copy of the title sits further left).
        std::optional<Text> best;
        for (const Text& t : rig.texts())
            if (t.text == "Child " + std::to_string(i) && (!best || t.pos.x > best->pos.x))
                best = t;
        ASSERT_TRUE(best) << i;
        tops.push_back(best->pos.y);
        lefts.push_back(best->pos.x);
    }
    EXPECT_EQ(tops[0], tops[1]);
    EXPECT_EQ(tops[2], tops[3]);
    // Titles sit at the same offset in their tiles, so the distance between two titles in one
    // column is the distance between tile lines, 70.
    EXPECT_EQ(tops[3] - tops[1], 58.0f + 12.0f);
    // The fifth tile starts a third line in the left column.
    EXPECT_GT(tops[4], tops[3]);
    EXPECT_EQ(lefts[4], lefts[0]);
    EXPECT_GT(lefts[1], lefts[0]);
    // A click on a tile selects that child next pass.
    std::optional<Text> tile;
    for (const Text& t : rig.texts())
        if (t.text == "Child 3" && (!tile || t.pos.x > tile->pos.x)) tile = t;
    rig.click(tile->centre());
    EXPECT_EQ(rig.draft.descriptor_selection, "d1_3-c3");
}

TEST(DescriptorCards, ATileWithoutSubtitleCountsItsFieldsInEveryLanguage) {
    for (quarn::LanguageCode lang : {quarn::kEnglish, quarn::kSimplifiedChinese}) {
        quarn::testing::Harness h;
        // Set on the harness's context before the pass, since the tile is drawn from that
        // context's ui and LonePass carries no language of its own.
        quarn::set_language(h.ctx(), lang);
        quarn::RecordingSink sink;
        DescriptorTreeRow row;
        row.title = "A very long descriptor title that cannot fit into the narrow tile at all";
        row.badge = "IF";
        row.fields = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
        h.run([&](quarn::Ui& ui) {
            sink.clear();
            quarn::apply_theme(quarn::dark_theme_defaults(), ui);
            ui.painter() = quarn::Painter(&sink, ui.clip_rect());
            LonePass lone;
            draw_child_tile(ui, lone.in(ui), row, 200.0f);
        });
        bool fields = false;
        bool cut = false;
        for (const auto& s : sink.shapes_of<quarn::TextShape>()) {
            // The same English text is expected under both languages.
            fields |= s.galley->text == "3 fields";
            // The long title must be shortened to one line ending in an ellipsis. Checking the row
            // count rules out a title that wrapped first and was cut afterwards.
            cut |= s.galley->text.ends_with("\u2026") && s.galley->rows.size() == 1;
        }
        EXPECT_TRUE(fields) << int(lang);
        EXPECT_TRUE(cut) << int(lang);
    }
}

TEST(DescriptorCards, RawBytesDumpBadgeAndCopyHex) {
    Rig rig;
    rig.select("d1-n2");
    std::optional<Text> dump;
    for (const Text& t : rig.texts())
        if (t.text.starts_with("00000000")) dump = t;
    ASSERT_TRUE(dump);
    // The second dump line starts at offset 0x10 with the seventeenth byte, 0x40 + 16 = 0x50.
    EXPECT_NE(dump->text.find("\n00000010  50 51"), std::string::npos);

    Bytes big(600, 0x41);
    rig.session.transfers = probe_rows(big);
    // Passes have already run on the old table, so whatever was looked up from it is dropped
    // before the new rows are drawn.
    invalidate_workspace_lookup(rig.session);
    rig.frames(2);
    EXPECT_TRUE(rig.find("600 B · p5"));
    for (const Text& t : rig.texts())
        if (t.text.starts_with("00000000")) dump = t;
    // The dump stops after 512 bytes: 32 lines of 16 have 31 newlines between them, the last line
    // starts at 0x1f0 = 496, and offset 0x200 is never reached. The badge still reports the full
    // 600.
    EXPECT_EQ(std::count(dump->text.begin(), dump->text.end(), '\n'), 31);
    EXPECT_NE(dump->text.rfind("000001f0"), std::string::npos);
    EXPECT_EQ(dump->text.find("00000200"), std::string::npos);
    auto copy = rig.find("Copy Hex");
    ASSERT_TRUE(copy);
    rig.click(copy->centre());
    ASSERT_EQ(rig.actions.size(), 1u);
    const auto* c = std::get_if<action::CopyText>(&rig.actions[0]);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->label, "Configuration 1");
    // Copying is not cut short like the dump: 600 bytes give 1200 hex digits and 599 separators,
    // 1799 characters.
    EXPECT_EQ(c->text.size(), 1799u);
}

// ---- section header and tree geometry
// -------------------------------------------------------------

TEST(DescriptorSectionHeader, CountIconAndDivider) {
    quarn::testing::Harness h;
    quarn::RecordingSink sink;
    float left = 0.0f;
    h.run([&](quarn::Ui& ui) {
        sink.clear();
        quarn::apply_theme(quarn::dark_theme_defaults(), ui);
        ui.painter() = quarn::Painter(&sink, ui.clip_rect());
        // Taken before the header is laid out, as drawing it moves the cursor. With no icon in the
        // spec, the title must start at exactly this x.
        left = ui.cursor().x;
        SectionHeaderSpec spec;
        spec.title = "Plain";
        LonePass lone;
        section_header(ui, lone.in(ui), spec, [](quarn::Ui& t) { count_badge(t, 12345, 0); });
    });
    bool title_at_left = false;
    bool count = false;
    for (const auto& s : sink.shapes_of<quarn::TextShape>()) {
        title_at_left |= s.galley->text == "Plain" && s.pos.x == left;
        // The badge prints plain digits, with no grouping separator.
        count |= s.galley->text == "12345";
    }
    EXPECT_TRUE(title_at_left);
    EXPECT_TRUE(count);
    EXPECT_TRUE(sink.shapes_of<quarn::LineSegmentShape>().empty());  // no divider
}

TEST(DescriptorTreeRows, GuidesPillAndTitlePositions) {
    quarn::testing::Harness h;
    quarn::RecordingSink sink;
    const quarn::Theme theme = quarn::dark_theme_defaults();
    DescriptorTreeRow deep;
    deep.title = "Endpoint 0x81";
    deep.badge = "EP";
    deep.depth = 2;
    deep.is_last = true;
    // One flag per level above the row: true draws the guide through, as that ancestor has later
    // siblings, and false leaves it out or ends it here. Together with `is_last`, the second guide
    // stops at the row's middle.
    deep.guides = {true, false};
    DescriptorTreeRow device;
    device.title = "Probe";
    device.badge = "USB";
    device.tone = 1;
    const quarn::Rect rect({100.0f, 200.0f}, {400.0f, 242.0f});
    h.run([&](quarn::Ui& ui) {
        sink.clear();
        const quarn::Painter p(&sink, rect);
        LonePass lone;
        ViewPass pass = lone.in(ui);
        // Set by hand because this test never applies a theme to the ui. The tone colour is
        // compared with this same object later.
        pass.theme = theme;
        paint_descriptor_tree_row(ui, pass, p, deep, rect, false, false);
    });
    std::vector<quarn::LineSegmentShape> lines = sink.shapes_of<quarn::LineSegmentShape>();
    ASSERT_EQ(lines.size(), 3u);
    // Guides start 15 right of the row's left edge and step 16 per level: 115, then 131. They
    // reach 2 points past the row's top and bottom, 198 to 244, so those of neighbouring rows join
    // across the 3-point gap. The last child's guide ends at the middle, y = 221, where the elbow
    // turns towards the pill.
    EXPECT_EQ(lines[0].a, (quarn::Vec2{115.0f, 198.0f}));
    EXPECT_EQ(lines[0].b, (quarn::Vec2{115.0f, 244.0f}));
    EXPECT_EQ(lines[1].a, (quarn::Vec2{131.0f, 198.0f}));
    EXPECT_EQ(lines[1].b, (quarn::Vec2{131.0f, 221.0f}));
    EXPECT_EQ(lines[2].a, (quarn::Vec2{131.0f, 221.0f}));
    EXPECT_EQ(lines[2].b, (quarn::Vec2{140.0f, 221.0f}));
    auto pills = sink.shapes_of<quarn::RectShape>();
    ASSERT_FALSE(pills.empty());
    // The pill is indented by 10 plus 16 for each level: 100 + 10 + 2 * 16 = 142. The device at
    // depth 0 gets 110.
    EXPECT_EQ(pills[0].rect.min.x, 142.0f);

    h.run([&](quarn::Ui& ui) {
        sink.clear();
        const quarn::Painter p(&sink, rect);
        LonePass lone;
        ViewPass pass = lone.in(ui);
        pass.theme = theme;
        paint_descriptor_tree_row(ui, pass, p, device, rect, false, false);
    });
    EXPECT_TRUE(sink.shapes_of<quarn::LineSegmentShape>().empty());
    pills = sink.shapes_of<quarn::RectShape>();
    // With both flags false no row background is painted, so the pill is the sole rectangle.
    ASSERT_EQ(pills.size(), 1u);
    EXPECT_EQ(pills[0].rect.min.x, 110.0f);
    bool usb = false;
    bool title = false;
    for (const auto& s : sink.shapes_of<quarn::TextShape>()) {
        usb |= s.galley->text == "USB" && s.override_color == theme.accent;
        title |= s.galley->text == "Probe" && s.pos.x == 152.0f;
    }
    EXPECT_TRUE(usb);
    EXPECT_TRUE(title);
    // An unselected title is the text colour at 238/255 in every channel.
    EXPECT_EQ(scale_color({255, 200, 100, 255}, 238.0f / 255.0f),
              (quarn::Color32{238, 187, 93, 238}));
}

TEST(DescriptorsWorkspace, CachedRowsEqualARebuild) {
    Rig rig;
    std::vector<DescriptorTreeRow> seen;
    // Replaces the workspace drawing, so the cache is exercised alone. `seen` is a copy that
    // outlives the pass.
    rig.draw = [&](quarn::Ui& ui) { seen = cached_descriptor_rows(ui, rig.session); };
    rig.run();
    EXPECT_EQ(seen, build_descriptor_tree_rows(rig.session.document.devices,
                                               rig.session.document.descriptors));
    rig.session.document.descriptors.pop_back();
    advance_generation(rig.session);  // as every change of the session does
    rig.run();
    EXPECT_EQ(seen, build_descriptor_tree_rows(rig.session.document.devices,
                                               rig.session.document.descriptors));
    // Changed without advancing the generation, to show that the cache is keyed on the generation
    // and doesn't compare contents. Code that edits a session and skips that call would keep
    // showing old rows.
    rig.session.document.devices[0].product = "Renamed";
    rig.run();
    EXPECT_EQ(seen[0].title, "Probe");  // the same generation: the cached rows
    advance_generation(rig.session);
    rig.run();
    EXPECT_EQ(seen[0].title, "Renamed");
}

}  // namespace
}  // namespace korvane
