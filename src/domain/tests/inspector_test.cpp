// Selection and the inspector record: which row and transaction a click
// selects, which events, descriptors and findings the inspector shows, and
// which payload bytes count as selected.
#include <gtest/gtest.h>

#include "domain/inspector.hpp"
#include "domain/workspace_ops.hpp"
#include "usb/helpers.hpp"
#include "workspace_fixture.hpp"

namespace korvane {
namespace {

using testing::make_transfer;
using testing::ScriptedRows;

UsbDescriptorNode node(std::string id, std::optional<std::string> packet, std::string title) {
    UsbDescriptorNode n;
    n.id = std::move(id);
    n.packet_id = std::move(packet);
    n.title = std::move(title);
    return n;
}

DecodedEvent event_on(std::string packet) {
    DecodedEvent e;
    e.packet_id = std::move(packet);
    return e;
}

// Tx 1: an OUT control request whose submission carries 2 bytes and whose
// completion carries 4, each with an event; the completion is the evidence of
// a finding and of a descriptor. Tx 2: a lone callback with its own payload.
// Also a descriptor without a packet id.
SessionWorkspace inspected_workspace() {
    ScriptedRows s;
    s.add(make_transfer("packet-1", kEventSubmission, "c1", 0, 0x00, TransferType::Control),
          Bytes{0x01, 0x02});
    s.event("setup");
    s.add(make_transfer("packet-2", kEventCallback, "c1", 300, 0x00, TransferType::Control, 0),
          Bytes{0x41, 0x42, 0x43, 0x44});
    s.event("reply");
    s.add(make_transfer("packet-3", kEventCallback, "b9", 600, 0x81, TransferType::Bulk, 0),
          Bytes{0x7f});
    UsbDescriptorNode with_packet = node("desc-0", "packet-2", "Device");
    with_packet.children.push_back(node("desc-1", std::nullopt, "Child"));
    s.descriptors = {node("desc-x", std::nullopt, "Loose"), with_packet};
    Diagnostic finding;
    finding.id = "diag-7";
    finding.related = {EvidenceRef{"transfer", "packet-2"}};
    s.diagnostics.push_back(finding);
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, testing::session_from_rows(std::move(s)), FileSource{"i.pcap", 0});
    return ws;
}

// The first `count` transactions of a list, with their labels.
TransactionList first_transactions(const TransactionList& list, std::size_t count) {
    TransactionList kept;
    for (std::size_t i = 0; i < count; ++i) {
        kept.push_back(list[i]);
        kept.set_label(i, list.badge(i), list.summary(i));
    }
    return kept;
}

// Events listed out of the order of their rows are looked up one by one, events in row order
// by their packet numbers: the inspector shows the same ones, in list order, either way.
TEST(Inspector, EventsOfTheSelectionInListOrderWhateverTheirOrder) {
    for (const bool reversed : {false, true}) {
        ScriptedRows s;
        s.add(make_transfer("packet-1", kEventSubmission, "c1", 0, 0x00, TransferType::Control));
        s.event("setup");
        s.event("setup again");
        s.add(make_transfer("packet-2", kEventCallback, "c1", 300, 0x00, TransferType::Control, 0));
        s.event("reply");
        s.add(make_transfer("packet-3", kEventCallback, "b9", 600, 0x81, TransferType::Bulk, 0));
        s.event("other");
        if (reversed) {
            DecodedEventList back;
            for (std::size_t e = s.events.size(); e-- > 0;)
                back.push_back(s.events[e]);
            s.events = std::move(back);
        }
        EXPECT_EQ(s.events.packet_numbers_ascend(), !reversed);
        SessionWorkspace ws = new_live_workspace();
        install_session(ws, testing::session_from_rows(std::move(s)), FileSource{"e.pcap", 0});
        select_packet(ws, "packet-2");
        ASSERT_TRUE(ws.inspector);
        std::vector<std::string> shown;
        for (const DecodedEvent& e : ws.inspector->decoded_events)
            shown.push_back(e.summary);
        const std::vector<std::string> in_order = {"setup", "setup again", "reply"};
        const std::vector<std::string> in_reverse = {"reply", "setup again", "setup"};
        EXPECT_EQ(shown, reversed ? in_reverse : in_order);
    }
}

TEST(Inspector, SubmissionShowsTheWholeTransaction) {
    SessionWorkspace ws = inspected_workspace();
    select_packet(ws, "packet-1");
    EXPECT_EQ(ws.selected_packet_id, "packet-1");
    EXPECT_EQ(ws.selected_transaction_seq, 1u);
    ASSERT_TRUE(ws.inspector);
    const InspectorDetails& d = *ws.inspector;
    EXPECT_EQ(d.transfer.id, "packet-1");
    ASSERT_EQ(d.decoded_events.size(), 2u);
    EXPECT_EQ(d.decoded_events[0].summary, "setup");
    EXPECT_EQ(d.decoded_events[1].summary, "reply");
    // The transaction's payload: its primary packet (the submission) first.
    const Bytes sent{0x01, 0x02};
    EXPECT_EQ(d.hex_dump, format_hex_dump(sent));
    EXPECT_EQ(d.ascii_text, format_ascii_bytes(sent));
    ASSERT_EQ(d.descriptors.size(), 1u);  // with its child; the loose node never shows
    EXPECT_EQ(d.descriptors[0].children.size(), 1u);
    ASSERT_EQ(d.diagnostics.size(), 1u);
    EXPECT_EQ(d.diagnostics[0].id, "diag-7");
}

Diagnostic diagnostic_on(std::string id, std::vector<std::string> packets) {
    Diagnostic d;
    d.id = std::move(id);
    for (std::string& packet : packets)
        d.related.push_back(EvidenceRef{"transfer", std::move(packet)});
    return d;
}

std::vector<std::string> shown_diagnostics(const SessionWorkspace& ws) {
    std::vector<std::string> ids;
    if (ws.inspector) {
        for (const Diagnostic& d : ws.inspector->diagnostics)
            ids.push_back(d.id);
    }
    return ids;
}

// The findings of a selection are those whose evidence names one of its packets, in list
// order, found by packet number or, for ids of another form, by text: after findings were
// appended (a live batch) and after the list was replaced by a shorter one.
TEST(Inspector, FindingsOfTheSelectionByPacketNumberOrText) {
    SessionWorkspace ws = inspected_workspace();  // diag-7 names packet-2
    select_packet(ws, "packet-3");
    EXPECT_TRUE(shown_diagnostics(ws).empty());
    ws.document.diagnostics.push_back(diagnostic_on("late", {"packet-3"}));
    ws.document.diagnostics.push_back(
        diagnostic_on("mixed", {"urb c1", "packet-03", "packet-30", "packet-3"}));
    ws.document.diagnostics.push_back(diagnostic_on("other", {"packet-1"}));
    select_packet(ws, "packet-3");
    EXPECT_EQ(shown_diagnostics(ws), (std::vector<std::string>{"late", "mixed"}));
    select_packet(ws, "packet-1");  // its transaction's completion is packet-2
    EXPECT_EQ(shown_diagnostics(ws), (std::vector<std::string>{"diag-7", "other"}));

    ws.document.diagnostics = {diagnostic_on("only", {"packet-3"})};
    select_packet(ws, "packet-3");
    EXPECT_EQ(shown_diagnostics(ws), std::vector<std::string>{"only"});

    // Row ids of another form are compared as texts.
    ScriptedRows s;
    s.add(make_transfer("frame-a", kEventCallback, "b9", 0, 0x81, TransferType::Bulk, 0));
    s.add(make_transfer("frame-b", kEventCallback, "b8", 10, 0x81, TransferType::Bulk, 0));
    s.diagnostics = {diagnostic_on("on-b", {"frame-b"}), diagnostic_on("on-a", {"frame-a"}),
                     diagnostic_on("on-number", {"packet-1"})};
    SessionWorkspace named = new_live_workspace();
    install_session(named, testing::session_from_rows(std::move(s)), FileSource{"n.pcap", 0});
    select_packet(named, "frame-a");
    EXPECT_EQ(shown_diagnostics(named), std::vector<std::string>{"on-a"});
}

TEST(Inspector, PacketsOutsideTransactionsAndUnknownRows) {
    SessionWorkspace ws = inspected_workspace();
    select_transaction(ws, 1);
    ws.transactions = first_transactions(ws.transactions, 1);  // packet-3 is in none now
    invalidate_workspace_lookup(ws);
    select_packet(ws, "packet-3");
    EXPECT_EQ(ws.selected_transaction_seq, 1u);  // kept
    ASSERT_TRUE(ws.inspector);
    EXPECT_EQ(ws.inspector->hex_dump, format_hex_dump(Bytes{0x7f}));
    EXPECT_TRUE(ws.inspector->decoded_events.empty());

    select_packet(ws, "packet-42");
    EXPECT_EQ(ws.selected_packet_id, "packet-42");
    EXPECT_FALSE(ws.inspector);

    // An unknown seq leaves the packet and the inspector alone.
    select_packet(ws, "packet-1");
    select_transaction(ws, 99);
    EXPECT_EQ(ws.selected_transaction_seq, 99u);
    EXPECT_EQ(ws.selected_packet_id, "packet-1");
    EXPECT_TRUE(ws.inspector);
}

TEST(Inspector, SelectedPayloadBytesByViewMode) {
    SessionWorkspace ws = inspected_workspace();
    select_packet(ws, "packet-2");
    const auto bytes = [&] {
        const auto span = selected_payload_bytes(ws);
        return Bytes(span.begin(), span.end());
    };
    EXPECT_EQ(bytes(), (Bytes{0x01, 0x02}));  // paired: the transaction's
    ws.settings.trace_view_mode = TraceViewMode::RawUrbs;
    EXPECT_EQ(bytes(), (Bytes{0x41, 0x42, 0x43, 0x44}));  // raw: the row's own

    ws.selected_packet_id.reset();
    ws.selected_transaction_seq.reset();
    EXPECT_TRUE(selected_payload_bytes(ws).empty());
}

TEST(Inspector, SummaryFollowsTheSelectionOnlyWithoutALiveCapture) {
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, build_lab_session(LabCapture::HidKeyboardJitter), ExampleSource{});
    const std::string first = ws.brief.markdown;
    select_transaction(ws, ws.transaction(ws.transactions.size() - 1).seq());
    EXPECT_NE(ws.brief.markdown, first);

    ws.document.state.status = CaptureStatus::Running;
    const AiBrief during = ws.brief;
    select_transaction(ws, 1);
    select_packet(ws, ws.transaction(2).primary_packet_id());
    EXPECT_EQ(ws.brief, during);
    EXPECT_EQ(ws.selected_transaction_seq, 3u);
}

// Rows of elsewhere whose ids are no "packet-{n}" are selected by their own
// ids: "x-1" never answers for "packet-0", nor the other way round.
TEST(Inspector, RowsWithIdsOfElsewhere) {
    ScriptedRows s;
    s.add(make_transfer("x-1", kEventSubmission, "c1", 0, 0x00, TransferType::Control),
          Bytes{0x01, 0x02});
    s.event("setup of x-1");
    s.add(make_transfer("packet-0", kEventCallback, "b9", 100, 0x81, TransferType::Bulk, 0),
          Bytes{0x7f});
    s.event("lone reply");
    s.add(make_transfer("packet-01", kEventCallback, "c1", 300, 0x00, TransferType::Control, 0),
          Bytes{0x41});
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, testing::session_from_rows(std::move(s)), FileSource{"odd.json", 0});

    select_packet(ws, "packet-0");
    EXPECT_EQ(ws.selected_transaction_seq, 2u);
    ASSERT_TRUE(ws.inspector);
    EXPECT_EQ(ws.inspector->transfer.id, "packet-0");
    EXPECT_EQ(ws.inspector->hex_dump, format_hex_dump(Bytes{0x7f}));
    ASSERT_EQ(ws.inspector->decoded_events.size(), 1u);
    EXPECT_EQ(ws.inspector->decoded_events[0].summary, "lone reply");

    select_packet(ws, "x-1");
    EXPECT_EQ(ws.selected_transaction_seq, 1u);
    ASSERT_TRUE(ws.inspector);
    EXPECT_EQ(ws.inspector->transfer.id, "x-1");
    EXPECT_EQ(ws.inspector->hex_dump, format_hex_dump(Bytes{0x01, 0x02}));
    ASSERT_EQ(ws.inspector->decoded_events.size(), 1u);
    EXPECT_EQ(ws.inspector->decoded_events[0].summary, "setup of x-1");

    select_packet(ws, "packet-01");  // the completion of x-1
    EXPECT_EQ(ws.selected_transaction_seq, 1u);
    ASSERT_TRUE(ws.inspector);
    EXPECT_EQ(ws.inspector->transfer, ws.transfers.transfer(2));
    ws.settings.trace_view_mode = TraceViewMode::RawUrbs;
    const auto raw = selected_payload_bytes(ws);
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), Bytes{0x41});

    select_packet(ws, "packet-1");
    EXPECT_FALSE(ws.inspector);
}

TEST(Inspector, MatchingRules) {
    SelectionIdentity id;
    id.add("packet-1");
    id.add("packet-2");
    EXPECT_TRUE(event_matches_selection(id, event_on("packet-2")));
    EXPECT_FALSE(event_matches_selection(id, event_on("packet-3")));
    EXPECT_FALSE(event_matches_selection(id, event_on("")));
    // An event of a list matches as the event itself does, whatever its packet id's form.
    SelectionIdentity odd;
    odd.add("x-1");
    odd.add("packet-0");
    DecodedEventList events;
    for (const char* packet : {"packet-2", "packet-3", "", "x-1", "packet-0", "packet-00", "x-10"})
        events.push_back(event_on(packet));
    for (std::size_t e = 0; e < events.size(); ++e) {
        for (const SelectionIdentity* selection : {&id, &odd}) {
            EXPECT_EQ(event_matches_selection(*selection, events, e),
                      event_matches_selection(*selection, events[e]))
                << events.packet_id(e);
        }
    }
    EXPECT_TRUE(event_matches_selection(odd, events, 3));
    EXPECT_FALSE(event_matches_selection(odd, events, 5));
    EXPECT_FALSE(descriptor_matches_selection(id, UsbDescriptorNode{}));
    EXPECT_TRUE(descriptor_matches_selection(id, node("d", "packet-1", "t")));
    Diagnostic d;
    d.related = {EvidenceRef{"packet", "packet-9"}, EvidenceRef{"other", "packet-1"}};
    EXPECT_TRUE(diagnostic_matches_selection(id, d));
    EXPECT_TRUE(diagnostic_matches_selection(id, d, std::vector<std::uint64_t>{9, 1}));
    d.related.pop_back();
    EXPECT_FALSE(diagnostic_matches_selection(id, d));
    EXPECT_FALSE(diagnostic_matches_selection(id, d, std::vector<std::uint64_t>{9}));
    // An id of another form compares as a text.
    d.related = {EvidenceRef{"packet", "x-1"}};
    const std::vector<std::uint64_t> unnumbered{detail::WorkspaceLookup::kUnnumberedPacket};
    EXPECT_TRUE(diagnostic_matches_selection(odd, d, unnumbered));
    EXPECT_FALSE(diagnostic_matches_selection(id, d, unnumbered));
}

}  // namespace
}  // namespace korvane
