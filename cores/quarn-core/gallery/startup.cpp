// Start-up and texts of the gallery.
//
// Stand-in until the kit's fonts and catalogs exist: the runtime's own faces (DejaVu, with the
// carried CJK face appended as the last fallback so Chinese and Japanese text draws), the
// language kept in the gallery's own memory slot, and fixed English and Chinese texts of a few
// kit and product keys. start_kit, choose_language and the three lists are the only places
// that change when install_fonts, init_language and the catalogs take over.
#include "startup.hpp"

#include "quarn/style.hpp"

namespace quarn::gallery {

namespace {

const Id& language_slot() {
    static const Id id = Id::make("quarn.gallery.language");
    return id;
}

std::string active_tag(const Context& ctx) {
    if (auto tag = ctx.memory().get_temp<std::string>(language_slot())) return *tag;
    return "en";
}

struct FixedText {
    const char* key;
    const char* en;
    const char* zh;
};

// Chinese as the product's specification gives it for these keys.
constexpr FixedText kKitTexts[] = {
    {"menu.file", "File", "文件"},
    {"menu.help", "Help", "帮助"},
    {"settings.open", "Settings…", "设置…"},
    {"about.title", "About Korvane", "关于 Korvane"},
    {"about.notices", "Third-party notices", "第三方软件声明"},
    {"window.close", "Close", "关闭"},
    {"window.minimize", "Minimize", "最小化"},
    {"window.maximize", "Maximize", "最大化"},
    {"window.restore", "Restore", "还原"},
};

constexpr FixedText kProductTexts[] = {
    {"tool.record", "Capture", "抓包"},
    {"tool.stop", "Stop", "停止"},
    {"tab.trace", "Trace", "抓包追踪"},
    {"tab.descriptors", "Descriptors", "描述符树"},
    {"settings.appearance", "Appearance", "外观"},
    {"settings.theme_dark", "Dark", "深色"},
    {"startup.open_title", "Open Capture File", "打开抓包文件"},
    {"status.capturing_live", "Capturing live USB traffic…", "正在实时抓包…"},
    {"drop.overlay", "Drop a.pcap to inspect in Korvane", "松开以在 Korvane 中分析 a.pcap"},
};

template <size_t N>
std::vector<ShownText> shown(const FixedText (&rows)[N], bool chinese) {
    std::vector<ShownText> out;
    for (const auto& r : rows)
        out.push_back({r.key, chinese ? r.zh : r.en});
    return out;
}

}  // namespace

void start_kit(Context& ctx) {
    ctx.add_font("quarn-cjk", FontData{embedded_fonts::noto_sans_cjk(), 0, {}},
                 {{FontFamily::proportional(), FontPriority::Lowest},
                  {FontFamily::monospace(), FontPriority::Lowest}});
    for (const auto& r : kKitTexts)
        ctx.register_glyph_text(r.zh);
    for (const auto& r : kProductTexts)
        ctx.register_glyph_text(r.zh);
}

void choose_language(Context& ctx, std::string_view tag) {
    ctx.memory().insert_temp(language_slot(), std::string(tag));
    ctx.request_repaint();
}

std::vector<ShownText> kit_texts(const Context& ctx) {
    // The kit has Japanese texts of its own only for a few keys; the stand-in shows English.
    return shown(kKitTexts, active_tag(ctx) == "zh-CN");
}

std::vector<ShownText> product_texts(const Context& ctx) {
    return shown(kProductTexts, active_tag(ctx) == "zh-CN");
}

std::vector<ShownFamily> kit_families(const Context& ctx) {
    const Style& s = *ctx.style();
    auto family_of = [&s](TextStyle t) {
        auto f = s.text_style_font(t);
        return f ? f->family : FontFamily::proportional();
    };
    return {{"Proportional", FontFamily::proportional(), {11.0f, 12.5f, 13.0f, 18.0f}},
            {"Monospace", FontFamily::monospace(), {11.0f, 12.0f}},
            {"Button", family_of(TextStyle::Button), {12.5f}},
            {"Heading", family_of(TextStyle::Heading), {13.5f, 18.0f}}};
}

}  // namespace quarn::gallery
