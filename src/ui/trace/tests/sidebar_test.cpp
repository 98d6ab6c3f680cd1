// The trace sidebar: adapter labels, device rows, the preset counts and the bookmarks, drawn
// headless against a real application object.
#include <gtest/gtest.h>

#include "app/core/reducer.hpp"
#include "trace_rig.hpp"

namespace korvane::trace::test {
namespace {

void sidebar_view(TraceRig& rig) {
    // Replaces what the rig draws with the sidebar in a fixed 236 by 860 area. The lambda holds
    // the rig by reference, so it must not be used after the rig is gone or has been moved.
    rig.view = [&rig](quarn::Ui& ui) {
        ui.allocate_ui_with_layout({236.0f, 860.0f}, quarn::Layout::top_down(quarn::Align::Min),
                                   [&](quarn::Ui& panel) {
                                       panel.set_width(236.0f);
                                       draw_sidebar_scroll(panel, rig.pass(panel));
                                   });
    };
}

TEST(Sidebar, AdapterAndDeviceTexts) {
    CaptureAdapter ok{"a1", CapturePlatform::Windows, "USBPcap1", AdapterStatus::Available, ""};
    CaptureAdapter reboot{"a2", CapturePlatform::Windows, "USBPcap1", AdapterStatus::RebootRequired,
                          ""};
    const std::vector<CaptureAdapter> adapters{ok, reboot};
    // Both adapters share a name, so only the dot tells them apart: filled when available, hollow
    // when a reboot is required.
    EXPECT_EQ(adapter_option_labels(adapters),
              (std::vector<std::string>{"● USBPcap1", "○ USBPcap1"}));
    UsbDeviceSummary d;
    d.key = "1:7";
    // The title falls back in steps: the product name, then vid:pid, then the key. The subtitle
    // shows a dash without ids and USB without a speed.
    EXPECT_EQ(device_title(d), "1:7");
    EXPECT_EQ(device_subtitle(d), "— · USB");
    d.vid = "0483";
    d.pid = "5740";
    d.speed = "12";
    EXPECT_EQ(device_title(d), "0483:5740");
    EXPECT_EQ(device_subtitle(d), "0483:5740 · 12M");
    d.product = "STM32 Virtual COM";
    EXPECT_EQ(device_title(d), "STM32 Virtual COM");
}

TEST(Sidebar, ElideToWidth) {
    auto measure = [](std::string_view s) {  // one point per character
        float n = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and add nothing, so é, stored as C3 A9,
        // measures 1.
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80 ? 1.0f : 0.0f;
        return n;
    };
    EXPECT_EQ(elide_with("abc", 3.0f, measure), "abc");
    // The ellipsis counts towards the width: three letters and … make 4. At 1.5 not even a… fits,
    // so only … is left, and it is kept even at width 0. The cut falls between characters, not
    // inside the two bytes of ö.
    EXPECT_EQ(elide_with("abcdef", 4.0f, measure), "abc…");
    EXPECT_EQ(elide_with("aé", 1.5f, measure), "…");
    EXPECT_EQ(elide_with("äöü", 2.0f, measure), "ä…");
    EXPECT_EQ(elide_with("abc", 0.0f, measure), "…");
}

TEST(Sidebar, PresetCountsCountTheWholeSessionWhateverTheFilter) {
    // Seq 21 fails with a stall, seq 22 is a control transfer.
    CaptureSession s = generated_session(
        40, "INTR", TransferType::Interrupt, [](std::uint64_t seq, TransferRow& row) {
            // Only the completion row is given the failure; the control kind goes on the rows of
            // seq 22 whatever their event, with direction and event kept.
            if (seq == 21 && row.is_completion()) row.status_code = -32;
            if (seq == 22) row.set_kinds(row.direction(), TransferType::Control, row.event_kind());
        });
    auto relabel = [&](std::size_t i, std::string_view badge) {
        s.transactions.set_label(i, badge, std::string(s.transactions.summary(i)));
    };
    for (std::size_t i = 0; i < 10; ++i)
        relabel(i, "HID");
    // Position 22 is seq 23, as position 20 is seq 21, so the CDC badge and the control transfer
    // belong to two different transactions.
    relabel(22, "CDC");
    ASSERT_TRUE(s.transaction(20).is_error());
    const auto counts = quick_filter_counts(s.transaction_views(), 3);
    // In preset order: 40 in total, one error, one control, ten HID, one CDC, no storage or video,
    // and the 3 passed in for bookmarks.
    EXPECT_EQ(counts, (std::array<std::uint64_t, 8>{40, 1, 1, 10, 1, 0, 0, 3}));

    TraceRig rig;
    sidebar_view(rig);
    rig.install(s);
    rig.frame();
    EXPECT_TRUE(rig.shows("HID Reports"));
    const auto before = rig.texts.size();
    std::vector<std::string> numbers;
    for (const auto& t : rig.texts)
        numbers.push_back(t.text);
    apply_ui_action(rig.app, action::ApplyPreset{QuickFilterPreset::Hid});
    // The preset also lets the 39 interrupt transfers through, not only the 10 badged HID.
    EXPECT_EQ(rig.ws().visible_paired.size(), 39u);
    rig.ws().settings.trace_view_mode = TraceViewMode::RawUrbs;
    rig.frame();
    std::vector<std::string> after;
    for (const auto& t : rig.texts)
        after.push_back(t.text);
    // Neither the preset nor the raw view may change any painted text, so the counts come from the
    // whole session and not from the 39 visible rows.
    EXPECT_EQ(rig.texts.size(), before);
    EXPECT_EQ(after, numbers);
    // Presets in order, with their counts beside them.
    const char* labels[] = {"All Transactions", "Errors & Stalls", "Control & Enum", "HID Reports",
                            "CDC Serial / AT",  "Mass Storage",    "UVC Video",      "Bookmarked"};
    float y = 0.0f;
    for (const char* l : labels) {
        const auto at = rig.find(l);
        ASSERT_TRUE(at) << l;
        EXPECT_GT(at->min.y, y) << l;
        y = at->min.y;
    }
    const auto hid = rig.find("HID Reports");
    const auto ten = rig.find("10");
    ASSERT_TRUE(ten);
    // Matching heights tie the painted 10 to the HID row.
    EXPECT_NEAR(ten->center().y, hid->center().y, 2.0f);
    const auto applied = of<action::ApplyPreset>(rig.click(hid->center()));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].preset, QuickFilterPreset::Hid);
}

TEST(Sidebar, DeviceRowsAndAdapters) {
    TraceRig rig;
    sidebar_view(rig);
    CaptureSession s = generated_session(5);
    UsbDeviceSummary d;
    d.key = "1:2";
    d.vid = "0483";
    d.pid = "5740";
    d.speed = "12";
    s.document.devices = {d};
    rig.install(s);
    rig.frame();
    EXPECT_TRUE(rig.shows("No OS adapters scanned yet"));
    EXPECT_TRUE(rig.shows("1 detected"));
    const auto device = rig.find("0483:5740 · 12M");
    ASSERT_TRUE(device);
    auto a = rig.click(device->center());
    ASSERT_EQ(a.size(), 2u);
    // The scope goes first and the device after it, and both clicks raise the pair; going back to
    // all devices also clears the selected one.
    EXPECT_EQ(a[0], UiAction(action::SetDeviceScope{CaptureScope::Device}));
    EXPECT_EQ(a[1], UiAction(action::SelectDevice{"1:2"}));
    a = rig.click(rig.find("All USB Devices")->center());
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0], UiAction(action::SetDeviceScope{CaptureScope::All}));
    EXPECT_EQ(a[1], UiAction(action::SelectDevice{std::nullopt}));

    rig.ws().adapters = {
        {"a1", CapturePlatform::Linux, "usbmon1", AdapterStatus::Available, ""},
        {"a2", CapturePlatform::Linux, "usbmon2", AdapterStatus::PermissionDenied, ""}};
    rig.ws().selected_adapter_id = "zz";  // matches none: the first is shown
    rig.frame();
    EXPECT_TRUE(rig.shows("● usbmon1"));
    EXPECT_FALSE(rig.shows("No OS adapters scanned yet"));
}

TEST(Sidebar, BookmarksShowTheFirstSix) {
    TraceRig rig;
    sidebar_view(rig);
    rig.install(generated_session(20));
    rig.frame();
    EXPECT_FALSE(rig.shows("BOOKMARKS"));
    for (int i = 1; i <= 8; ++i) {
        SessionAnnotation a;
        a.id = "note-" + std::to_string(i);
        a.target_kind = "packet";
        // The targets are completion packets, and clicking a note later must hand back exactly
        // this id.
        a.target_id = callback_id(static_cast<std::uint64_t>(i));
        a.text = "note " + std::to_string(i);
        rig.ws().document.annotations.push_back(a);
    }
    rig.frame();
    EXPECT_TRUE(rig.shows("BOOKMARKS"));
    EXPECT_TRUE(rig.shows("note 6"));
    // The list stops after six notes, but the count below still covers all eight.
    EXPECT_FALSE(rig.shows("note 7"));
    EXPECT_TRUE(rig.shows("8"));  // Bookmarked counts the annotations
    const auto picked = of<action::SelectPacket>(rig.click(rig.find("note 3")->center()));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].packet_id, callback_id(3));
}

}  // namespace
}  // namespace korvane::trace::test
