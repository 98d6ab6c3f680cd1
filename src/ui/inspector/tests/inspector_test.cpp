// The inspector against a real application object: panel header and empty state, the decoded
// view's cards and callout, the hex and code views' copies, notes and the action row, and a
// real capture walked through every transaction and tab.
#include <gtest/gtest.h>

#include "app/core/reducer.hpp"
#include "domain/import.hpp"
#include "domain/repro.hpp"
#include "inspector_rig.hpp"
#include "testsupport/paths.hpp"
#include "usb/helpers.hpp"

namespace korvane::inspectortest {
namespace {

using Tab = std::uint8_t;

// Copies the actions of one type out of the mixed list, in the order they were pushed. Actions of
// other types are dropped silently, so an empty result says nothing about the rest of the list.
template <class T>
std::vector<T> actions_of(const UiActions& actions) {
    std::vector<T> out;
    for (const UiAction& a : actions)
        if (auto* p = std::get_if<T>(&a)) out.push_back(*p);
    return out;
}

// ---- the panel ----------------------------------------------------------------------------

TEST(InspectorPanel, NoSelectionShowsTabsAndTheEmptyTextOnly) {
    Rig rig;
    // The same app and rig serve all four rounds, so the empty state has to hold after each tab
    // change, not just on a fresh panel.
    for (Tab tab = 0; tab < 4; ++tab) {
        rig.app.session_workspace.inspector_tab = static_cast<InspectorTab>(tab);
        rig.frame();
        for (const char* label : {"Decoded Fields", "Hex / ASCII", "Codegen", "Notes"})
            EXPECT_TRUE(rig.shows(label)) << label;
        EXPECT_FALSE(rig.shows("Filter EP"));
        EXPECT_FALSE(rig.shows("Save Note"));
        const auto texts = rig.texts();
        bool empty_text = false, badge = false;
        for (const auto& t : texts) {
            // rfind with position 0 can match only at the very start, so this is a prefix test
            // that leaves the rest of the sentence free to change.
            empty_text |= t.rfind("Select any USB transaction", 0) == 0;
            // The separator stands in for the badge: badge texts such as "#7 · 0x81 IN" contain
            // it, so no painted text with it means no badge.
            badge |= t.find(" · ") != std::string::npos;
        }
        EXPECT_TRUE(empty_text);
        EXPECT_FALSE(badge);
    }
}

// In a narrow inspector a value too long for the room its label leaves is cut with "…" and
// starts after the label, the label never painted over it.
TEST(InspectorPanel, ALongValueEndsInAnEllipsisBesideItsLabel) {
    Rig rig({560.0f, 420.0f});
    TransactionSpec spec("s1");
    spec.completion = "c1";
    // The value does not fit a signed 32-bit integer, so it also needs a wider or unsigned
    // duration on its way to the text.
    spec.duration_us = 4'000'125'000;  // "4000125.000 ms (4000125000 µs)"
    rig.select_seq(add_transaction(rig.app.session_workspace, spec));
    rig.frame();
    rig.frame();
    const auto label = rig.text_rect("Turnaround");
    ASSERT_TRUE(label);
    // The loop skips every text that is not the value. Without this flag the test would pass when
    // the value is not painted at all.
    bool cut = false;
    for (const std::string& t : rig.texts()) {
        if (!t.starts_with("4000125")) continue;
        EXPECT_TRUE(t.ends_with("\u2026")) << t;
        const auto value = rig.text_rect(t);
        ASSERT_TRUE(value);
        // The value's left edge may touch the label's right edge but not lie before it.
        EXPECT_GE(value->min.x, label->max.x) << t;
        cut = true;
    }
    EXPECT_TRUE(cut);
}

// One workspace is read in three states: a raw packet in raw mode, a transaction in paired mode,
// and a packet without a transaction in paired mode. Each state is set by hand, so the selection
// left from the previous one has to be cleared first.
TEST(InspectorPanel, BadgeFollowsTheViewMode) {
    Rig rig;
    auto& ws = rig.app.session_workspace;
    UsbTransfer raw;
    raw.id = "p1";
    raw.urb_id = "ffff9a";
    set_endpoint(raw, "0x81 IN");
    add_row(ws, raw);
    add_transaction(ws, "p2", "0x02 OUT", TransferType::Bulk);
    // These rows push the failing transaction to sequence 7: p2 is 1, q0 to q4 are 2 to 6, and err
    // is 7. The raw packet p1 goes in through add_row and takes no sequence number, so adding or
    // removing a transaction here changes the "#7" expected below.
    for (int i = 0; i < 5; ++i)
        add_transaction(ws, "q" + std::to_string(i), "0x81 IN", TransferType::Interrupt);
    add_transaction(ws, "err", "0x81 IN", TransferType::Interrupt, {}, -32);  // seq 7
    // Rows were added directly, so the lookup is dropped before a packet is selected by its id.
    invalidate_workspace_lookup(ws);

    ws.settings.trace_view_mode = TraceViewMode::RawUrbs;
    ws.selected_packet_id = "p1";
    InspectorSelection sel = resolve_inspector_selection(ws);
    auto badge = selection_badge(sel);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text, "URB ffff9a · 0x81 IN");
    EXPECT_EQ(badge->tone, 1);
    rig.frame();
    EXPECT_TRUE(rig.shows("URB ffff9a · 0x81 IN"));
    EXPECT_FALSE(rig.shows("Filter EP"));  // no transaction: no actions

    ws.settings.trace_view_mode = TraceViewMode::Paired;
    // The packet selection is cleared so that the badge below can come only from the transaction.
    ws.selected_packet_id.reset();
    rig.select_seq(7);
    badge = selection_badge(resolve_inspector_selection(ws));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text, "#7 · 0x81 IN");
    EXPECT_EQ(badge->tone, 4);
    rig.frame();
    EXPECT_TRUE(rig.shows("#7 · 0x81 IN"));
    EXPECT_TRUE(rig.shows("Filter EP"));

    // Paired mode with only a packet: the body, no badge, no actions.
    ws.selected_transaction_seq.reset();
    // p1 was given no payload, so the hex tab still draws its body for the packet, with a count of
    // zero.
    ws.selected_packet_id = "p1";
    EXPECT_FALSE(selection_badge(resolve_inspector_selection(ws)));
    ws.inspector_tab = InspectorTab::Hex;
    rig.frame();
    EXPECT_TRUE(rig.shows("0 bytes captured"));
    EXPECT_FALSE(rig.shows("Filter EP"));
}

// The first click lands on the tab that is already open and must push nothing; the second goes to
// another tab and must push exactly one action. The list is cleared in between so that the second
// check sees its own click alone.
TEST(InspectorPanel, OnlyAnotherTabPushesSelectInspectorTab) {
    Rig rig;
    rig.frame();
    ASSERT_TRUE(rig.click_text("Decoded Fields"));
    EXPECT_TRUE(actions_of<action::SelectInspectorTab>(rig.seen).empty());
    rig.seen.clear();
    ASSERT_TRUE(rig.click_text("Notes"));
    const auto tabs = actions_of<action::SelectInspectorTab>(rig.seen);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].tab, InspectorTab::Notes);
}

// ---- decoded ------------------------------------------------------------------------------

TEST(DecodedView, StatusCalloutOnlyForErrors) {
    // Each case pairs a status with whether the callout is expected. Zero, a positive value and a
    // missing status show none, and neither does -115, so a negative status alone is not enough to
    // bring it up.
    struct Case {
        std::optional<std::int32_t> status;
        bool callout;
    };
    for (const Case& c : {Case{-32, true}, Case{0, false}, Case{5, false}, Case{-115, false},
                          Case{std::nullopt, false}}) {
        // A new rig for each case keeps the transaction at sequence 1 and leaves no status behind
        // from the case before.
        Rig rig;
        auto& ws = rig.app.session_workspace;
        add_transaction(ws, "p1", "0x81 IN", TransferType::Interrupt, {}, c.status);
        rig.select_seq(1);
        rig.frame();
        EXPECT_EQ(rig.shows("STALL (-32)"), c.callout);
        EXPECT_EQ(rig.shows("Endpoint returned a STALL handshake (-EPIPE / "
                            "USBD_STATUS_STALL_PID)."),
                  c.callout);
    }
}

// Two raw packets that differ in what they carry: p1 has a status and no setup packet, p2 has a
// setup packet and no status. The second is a copy of the first, so the fields not reassigned,
// such as the lengths, are the same in both.
TEST(DecodedView, RawCardsAndSetupPairs) {
    Rig rig;
    auto& ws = rig.app.session_workspace;
    ws.settings.trace_view_mode = TraceViewMode::RawUrbs;
    UsbTransfer t;
    t.id = "p1";
    t.urb_id = "ffff9a";
    t.event_type = "C";
    set_endpoint(t, "0x81 IN");
    t.transfer_type = TransferType::Interrupt;
    t.status = 0;
    t.actual_length = 8;
    t.requested_length = 64;
    t.captured_length = 8;
    add_row(ws, t);
    UsbTransfer s = t;
    s.id = "p2";
    // Clearing the copied status is what makes the "Status" card vanish for p2 below.
    s.status.reset();
    set_endpoint(s, "0x80 IN");
    s.transfer_type = TransferType::Control;
    s.setup = UsbSetupPacket{
        .bm_request_type = 0x80, .b_request = 6, .w_value = 0x0100, .w_index = 0, .w_length = 18};
    add_row(ws, s);
    invalidate_workspace_lookup(ws);

    ws.selected_packet_id = "p1";
    rig.frame();
    EXPECT_TRUE(rig.shows("0x81 IN (Interrupt)"));
    EXPECT_TRUE(rig.shows("8 actual / 64 req (8 cap)"));
    EXPECT_TRUE(rig.shows("OK (0)"));
    EXPECT_TRUE(rig.shows("DECODED EVIDENCE & DESCRIPTORS"));
    // The lengths card reads the length fields (8, 64, 8), while this text depends on the payload
    // bytes, which were never set. A packet can therefore show 8 actual bytes and still be
    // reported as zero-length here.
    EXPECT_TRUE(rig.shows("Zero-length payload (status or control-only transfer)."));

    ws.selected_packet_id = "p2";
    rig.frame();
    EXPECT_TRUE(rig.shows("USB SETUP PACKET"));
    EXPECT_FALSE(rig.shows("Status"));
    int pairs = 0;
    for (const char* label : {"bmRequestType", "bRequest", "wValue", "wIndex", "wLength"})
        pairs += rig.shows(label);
    EXPECT_EQ(pairs, 5);
    // 0x80 has only its top bit set: that bit means device to host, the two type bits are 0 for
    // standard, and the recipient bits are 0 for device.
    EXPECT_TRUE(rig.shows("0x80 (Device → Host (IN) · Standard · Device)"));
}

// Checks the pure text and layout helpers first, then how the view chooses between decoded details
// and the plain summary.
TEST(DecodedView, TransactionTextsAndEvidence) {
    EXPECT_EQ(turnaround_text(1250), "1.250 ms (1250 µs)");
    // At 1012 the columns take 480 and 520, which is 48 and 52 percent of the width less 12. At
    // 300 they take 167 and 181, together 348 and wider than the room given, so the split stops
    // following the width when the panel is narrow.
    const DecodedColumns wide = decoded_columns(1012.0f);
    EXPECT_EQ(wide.left, 480.0f);
    EXPECT_EQ(wide.right, 520.0f);
    const DecodedColumns narrow = decoded_columns(300.0f);
    EXPECT_EQ(narrow.left, 167.0f);
    EXPECT_EQ(narrow.right, 181.0f);

    Rig rig;
    auto& ws = rig.app.session_workspace;
    TransactionSpec paired("p1");
    paired.type = TransferType::Interrupt;
    paired.completion = "c1";
    paired.duration_us = 1250;
    add_transaction(ws, paired);
    rig.select_seq(1);
    InspectorDetails details;
    DecodedEvent event;
    event.decoder = "hid";
    event.summary = "report 1";
    details.decoded_events.push_back(event);
    UsbDescriptorNode node;
    node.title = "Device Descriptor";
    // The fields are deliberately out of name order: the check below expects them sorted by name,
    // with bDescriptorType before bLength because 'D' sorts before 'L'.
    node.fields = {{"idProduct", "0x5740"}, {"bLength", "18"}, {"bDescriptorType", "1"}};
    details.descriptors.push_back(node);
    ws.inspector = details;
    rig.frame();
    EXPECT_TRUE(rig.shows("1.250 ms (1250 µs)"));
    // The decoder's name was stored as "hid", so the view puts it in capitals itself.
    EXPECT_TRUE(rig.shows("[HID] report 1"));
    EXPECT_FALSE(rig.shows("transfer p1"));  // details replace the summary
    const auto texts = rig.texts();
    std::vector<std::string> order;
    for (const auto& t : texts)
        if (t == "bDescriptorType" || t == "bLength" || t == "idProduct") order.push_back(t);
    EXPECT_EQ(order, (std::vector<std::string>{"bDescriptorType", "bLength", "idProduct"}));

    ws.inspector.reset();
    rig.frame();
    EXPECT_TRUE(rig.shows("transfer p1"));
}

// ---- hex and code ---------------------------------------------------------------------------

TEST(HexView, CountCopiesAndDump) {
    EXPECT_EQ(c_array_text(Bytes{0x01, 0xa0, 0xff}),
              "const uint8_t payload[3] = { 0x01, 0xa0, 0xff };");
    // 5000 bytes would need 313 rows of 16, more than the dump shows, so this payload tests the
    // dump's limit. The cast wraps the values at 256.
    Bytes big(5000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i);
    const std::string dump = hex_view_dump(big);
    // The dump does not end in a newline, hence the 1 added for the last row. 256 rows of 16 bytes
    // cover the first 4096 bytes, and the last row starts at 255 * 16 = 4080, which is 0xff0.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n') + 1, 256);
    EXPECT_EQ(dump.substr(dump.rfind('\n') + 1, 8), "00000ff0");
    // 17 bytes leave a single byte on the second row, which shows how a short row is padded.
    const std::string seventeen = hex_view_dump(Bytes(17, 0x41));
    const std::string second = seventeen.substr(seventeen.find('\n') + 1);
    // A row starts with 8 offset digits and 2 spaces (10), then 16 two-digit bytes with 15 gaps
    // (47), then 2 spaces. One byte fills 2 of the 47 columns and 45 spaces fill the rest, so the
    // text column stays aligned.
    EXPECT_EQ(second.substr(0, 10 + 47 + 2),
              "00000010  " + std::string("41") + std::string(45, ' ') + "  ");

    Rig rig;
    auto& ws = rig.app.session_workspace;
    add_transaction(ws, "p1", "0x81 IN", TransferType::Bulk, Bytes{0x01, 0xa0, 0xff});
    add_transaction(ws, "p2", "0x81 IN", TransferType::Bulk, big);
    add_transaction(ws, "p3", "0x81 IN", TransferType::Bulk);
    ws.inspector_tab = InspectorTab::Hex;
    rig.select_seq(1);
    rig.frame();
    EXPECT_TRUE(rig.shows("3 bytes captured"));
    ASSERT_TRUE(rig.click_text("Copy Hex"));
    ASSERT_TRUE(rig.click_text("Copy C Array"));
    const auto copies = actions_of<action::CopyText>(rig.seen);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], (action::CopyText{"Hex bytes", "01 a0 ff"}));
    EXPECT_EQ(copies[1].label, "C byte array");
    EXPECT_EQ(copies[1].text, "const uint8_t payload[3] = { 0x01, 0xa0, 0xff };");

    rig.seen.clear();
    rig.select_seq(2);
    rig.frame();
    ASSERT_TRUE(rig.click_text("Copy Hex"));
    const auto all = actions_of<action::CopyText>(rig.seen);
    ASSERT_EQ(all.size(), 1u);
    // The copy takes the whole payload, not just the 4096 bytes in the dump: 5000 * 2 digits plus
    // 4999 spaces is 14999.
    EXPECT_EQ(all[0].text.size(), 14999u);

    rig.select_seq(3);
    rig.frame();
    EXPECT_TRUE(rig.shows("0 bytes captured"));
    // With no bytes there is nothing to copy, so the button is gone as well.
    EXPECT_FALSE(rig.shows("Copy Hex"));
    EXPECT_TRUE(rig.shows("Zero-length payload (status or control-only transfer)."));
}

// Checks that the snippet on screen equals the generator's own output for the same transaction,
// payload, device and language. The expected text is generated rather than written out, so a
// change to the templates does not break this test, but a wrong input to the generator does.
TEST(CodeView, LanguageSnippetAndCopy) {
    Rig rig;
    auto& ws = rig.app.session_workspace;
    for (const char* device : {"dev-b", "dev-c"}) {
        // Character 4 is the letter after "dev-", so dev-b gets packet p1 and sequence 1, and
        // dev-c gets p2 and sequence 2.
        TransactionSpec spec(device[4] == 'b' ? "p1" : "p2");
        spec.payload = Bytes{1, 2};
        spec.device_key = device;
        add_transaction(ws, spec);
    }
    UsbDeviceSummary a, b;
    a.key = "dev-a";
    a.vid = "1111";
    b.key = "dev-b";
    b.vid = "0483";
    b.pid = "5740";
    // The transaction's device is put second, so a view that simply took the first device would
    // show vid 1111 and fail. The visible_devices[1] below relies on this order.
    ws.environment_devices = {a, b};
    refresh_device_list(ws);
    ws.inspector_tab = InspectorTab::Codegen;
    rig.select_seq(1);
    rig.frame();
    EXPECT_FALSE(rig.shows("Copy Snippet") && rig.texts().size() == 0);
    ASSERT_TRUE(rig.click_text("Wireshark"));
    // The click changes the draft at once and also pushes an action. The snippet is compared only
    // after another frame, which draws it in the new language.
    EXPECT_EQ(rig.draft.repro_language, ReproLanguage::Wireshark);
    const auto langs = actions_of<action::SetReproLanguage>(rig.seen);
    ASSERT_EQ(langs.size(), 1u);
    EXPECT_EQ(langs[0].language, static_cast<ReproLanguage>(3));
    rig.frame();
    const Bytes payload{1, 2};
    EXPECT_TRUE(
        rig.shows(generate_reproducer(repro_transaction(ws.transaction(0)), payload,
                                      &ws.visible_devices[1], static_cast<ReproLanguage>(3))));
    // The device comes from the lookup the controller copies with: one known only to the
    // session's document (not in the shown list) still names the snippet's device.
    UsbDeviceSummary c = b;
    c.vid = "1209";
    c.key = "dev-c";
    // The device list is not refreshed after this, which keeps dev-c out of the shown devices.
    ws.document.devices = {c};
    rig.select_seq(2);
    rig.draft.repro_language = ReproLanguage::Python;
    rig.frame();
    const std::string python = generate_reproducer(repro_transaction(ws.transaction(1)), payload,
                                                   &c, ReproLanguage::Python);
    // Guards the comparison that follows: it proves the expected text really names this device, so
    // the match cannot succeed with a snippet that leaves the device out.
    EXPECT_NE(python.find("0x1209"), std::string::npos);
    EXPECT_TRUE(rig.shows(python));
    rig.draft.repro_language = ReproLanguage::Wireshark;
    rig.frame();
    rig.seen.clear();
    // The header's copy button is hidden on this tab: one Copy Snippet only.
    ASSERT_TRUE(rig.click_text("Copy Snippet"));
    const auto copies = actions_of<action::CopySnippet>(rig.seen);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].language, static_cast<ReproLanguage>(3));

    // Only a raw packet: nothing below the header.
    ws.selected_transaction_seq.reset();
    rig.frame();
    EXPECT_FALSE(rig.shows("Wireshark"));
}

// ---- notes and actions ------------------------------------------------------------------------

TEST(NotesView, ActionsAndTheNoteDraft) {
    Rig rig;
    auto& ws = rig.app.session_workspace;
    // A submission p1 (the primary packet) completed by c1, which the note targets.
    TransactionSpec first("p1");
    first.type = TransferType::Interrupt;
    first.completion = "c1";
    add_transaction(ws, first);
    add_transaction(ws, "p2", "0x02 OUT", TransferType::Bulk);
    SessionAnnotation note;
    note.id = "note-1";
    note.target_kind = "packet";
    // The note hangs on the completion c1, yet the transaction must show as bookmarked and load
    // the text, so notes are looked up under both of its packet ids.
    note.target_id = "c1";
    note.text = "hello";
    ws.document.annotations.push_back(note);
    rig.select_seq(1);
    ws.inspector_tab = InspectorTab::Notes;
    rig.frame();
    EXPECT_TRUE(rig.shows("Copy Snippet"));  // the header's, not on the code tab
    EXPECT_TRUE(rig.shows("Bookmarked"));
    EXPECT_EQ(rig.draft.note_draft, "hello");
    EXPECT_TRUE(rig.shows("#1 · p1"));

    ASSERT_TRUE(rig.click_text("Filter EP"));
    ASSERT_TRUE(rig.click_text("Bookmarked"));
    EXPECT_EQ(actions_of<action::FilterEndpoint>(rig.seen),
              (std::vector<action::FilterEndpoint>{{"0x81 IN"}}));
    // The bookmark button saves the current draft under the primary id p1, even though the stored
    // note targets c1.
    EXPECT_EQ(actions_of<action::SaveNote>(rig.seen),
              (std::vector<action::SaveNote>{{"p1", "hello"}}));

    // Typing, a tab switch and Escape keep the text; Save Note saves it under the primary id.
    rig.seen.clear();
    const auto footer = rig.text_rect("#1 · p1");  // the area sits right above the footer
    ASSERT_TRUE(footer);
    // Clicks inside the text area to give it the focus, using the footer as the anchor: 30 above
    // it and 100 to the right. A change to the layout at the bottom of the tab can make this miss.
    rig.click({footer->min.x + 100.0f, footer->min.y - 30.0f});
    // Moves the caret to the end wherever the click put it, so that the typed text is appended to
    // "hello".
    rig.h.tap_key(quarn::Key::End);
    rig.frame();
    rig.h.type_text(" world");
    rig.frame();
    rig.h.tap_key(quarn::Key::Escape);
    rig.frame();
    EXPECT_EQ(rig.draft.note_draft, "hello world");
    ws.inspector_tab = InspectorTab::Hex;
    rig.frame();
    ws.inspector_tab = InspectorTab::Notes;
    rig.frame();
    EXPECT_EQ(rig.draft.note_draft, "hello world");
    ASSERT_TRUE(rig.click_text("Save Note"));
    EXPECT_EQ(actions_of<action::SaveNote>(rig.seen),
              (std::vector<action::SaveNote>{{"p1", "hello world"}}));

    // Another transaction and back: the stored text again.
    rig.select_seq(2);
    rig.frame();
    EXPECT_EQ(rig.draft.note_draft, "");
    EXPECT_TRUE(rig.shows("Bookmark"));
    rig.seen.clear();
    ASSERT_TRUE(rig.click_text("Bookmark"));
    // With no text yet, the bookmark is saved as a note with an empty text.
    EXPECT_EQ(actions_of<action::SaveNote>(rig.seen), (std::vector<action::SaveNote>{{"p2", ""}}));
    rig.select_seq(1);
    rig.frame();
    // The text is "hello" and not "hello world", because this test only collects the save action
    // and never applies it. The document still holds the first text, and changing the selection
    // reloads the draft from there.
    EXPECT_EQ(rig.draft.note_draft, "hello");

    ws.inspector_tab = InspectorTab::Codegen;
    rig.frame();
    int copies = 0;
    for (const auto& t : rig.texts())
        copies += t == "Copy Snippet";
    EXPECT_EQ(copies, 1);  // only the code view's own
}

// ---- a real capture ---------------------------------------------------------------------------

TEST(InspectorCapture, EveryTransactionInEveryTab) {
    const auto dir = korvane::testing::captures_dir();
    if (!dir) GTEST_SKIP() << "captures folder missing";
    auto session = import_capture_file(*dir / "stm32f103_hal_dual_cdc__usb.pcapng");
    ASSERT_TRUE(session.ok());
    Rig rig;
    auto& ws = rig.app.session_workspace;
    install_session(ws, std::move(session).value(), FileSource{});
    // An empty session would make the loop below pass without checking anything.
    ASSERT_FALSE(ws.transactions.empty());
    for (const TransactionView tx : ws.transaction_views()) {
        rig.select_seq(tx.seq());
        // Reads the payload of the current selection, so it has to come after select_seq.
        const std::size_t bytes = selected_payload_bytes(ws).size();
        for (Tab tab = 0; tab < 4; ++tab) {
            ws.inspector_tab = static_cast<InspectorTab>(tab);
            rig.frame();
            // Tab 1 is the hex view, whose byte count can be checked against the payload. The
            // other tabs only have to draw without failing.
            if (tab == 1) {
                ASSERT_TRUE(rig.shows(std::to_string(bytes) + " bytes captured")) << tx.seq();
            }
        }
    }
}

}  // namespace
}  // namespace korvane::inspectortest

namespace korvane::inspectortest {
namespace {

// The actions through the application's reducer: the copies reach the clipboard, and a saved
// note marks the transaction and comes back after another selection.
TEST(InspectorThroughTheReducer, CopiesReachTheClipboardAndNotesSurvive) {
    Rig rig;
    // Gives the application the rig's own context, so that a copy made by the reducer ends up in
    // the output read below.
    rig.app.ui_context.context = &rig.h.ctx();
    auto& ws = rig.app.session_workspace;
    add_transaction(ws, "p1", "0x81 IN", TransferType::Bulk, Bytes{0x01, 0xa0, 0xff});
    add_transaction(ws, "p2", "0x81 IN", TransferType::Bulk);
    rig.select_seq(1);
    ws.inspector_tab = InspectorTab::Hex;
    rig.frame();
    ASSERT_TRUE(rig.click_text("Copy Hex"));
    // The actions are moved to a separate list before they are applied, so that the note part
    // starts with an empty one.
    UiActions pending = rig.seen;
    rig.seen.clear();
    ASSERT_EQ(pending.size(), 1u);
    // The action is applied inside a pass of the rig's context, and the copied text is then read
    // from that pass's output.
    rig.h.run([&](quarn::Ui&) { apply_ui_action(rig.app, pending[0]); });
    ASSERT_TRUE(rig.h.last_output().copied_text);
    EXPECT_EQ(*rig.h.last_output().copied_text, "01 a0 ff");

    ws.inspector_tab = InspectorTab::Notes;
    rig.frame();
    // Sets the draft directly instead of typing; Save Note sends whatever the draft holds when it
    // is clicked.
    rig.draft.note_draft = "short on the second read";
    ASSERT_TRUE(rig.click_text("Save Note"));
    // Here the save really reaches the document, which is why the text can come back after the
    // other transaction has emptied the draft.
    for (UiAction& a : rig.seen)
        apply_ui_action(rig.app, std::move(a));
    rig.seen.clear();
    rig.frame();
    EXPECT_TRUE(rig.shows("Bookmarked"));
    rig.select_seq(2);
    rig.frame();
    EXPECT_EQ(rig.draft.note_draft, "");
    rig.select_seq(1);
    rig.frame();
    EXPECT_EQ(rig.draft.note_draft, "short on the second read");
}

}  // namespace
}  // namespace korvane::inspectortest
