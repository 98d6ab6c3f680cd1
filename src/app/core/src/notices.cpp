#include "app/core/notices.hpp"

namespace korvane {
namespace {

Notice make(NoticeLevel level, std::string_view title, std::string message) {
    return Notice{std::string(title), std::move(message), level};
}

using quarn::Color32;

constexpr Color32 notice_rgb(std::uint32_t hex) {
    return Color32::from_rgb(static_cast<std::uint8_t>(hex >> 16),
                             static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex));
}

// An unmultiplied colour with an alpha, stored premultiplied (invariant 2).
constexpr Color32 translucent(std::uint32_t hex, std::uint8_t alpha) {
    return Color32::from_rgba_unmultiplied(static_cast<std::uint8_t>(hex >> 16),
                                           static_cast<std::uint8_t>(hex >> 8),
                                           static_cast<std::uint8_t>(hex), alpha);
}

constexpr TracePalette kDark{
    notice_rgb(0x38BDF8), notice_rgb(0xF5A642), notice_rgb(0xA78BFA),
    notice_rgb(0x34D399), notice_rgb(0x38BDF8), notice_rgb(0xFBBF24),
    notice_rgb(0x34D399), notice_rgb(0xF85C72), translucent(0xF43F5E, 24),
    notice_rgb(0xF5B642), notice_rgb(0x0A0D11), translucent(0x94A3B8, 22),
};

constexpr TracePalette kLight{
    notice_rgb(0x0284C7), notice_rgb(0xB46008), notice_rgb(0x6D28D9),
    notice_rgb(0x0F8A56), notice_rgb(0x0369A1), notice_rgb(0xA16207),
    notice_rgb(0x0F8A56), notice_rgb(0xCC223A), translucent(0xE11D48, 18),
    notice_rgb(0xB4660A), notice_rgb(0xEEF2F6), translucent(0x475569, 24),
};

}  // namespace

Notice info_notice(std::string_view title, std::string_view message) {
    return make(NoticeLevel::Info, title, std::string(message));
}
Notice error_notice(std::string_view title, std::string_view message) {
    return make(NoticeLevel::Error, title, std::string(message));
}
Notice error_notice_owned(std::string_view title, std::string message) {
    return make(NoticeLevel::Error, title, std::move(message));
}
Notice success_notice(std::string_view title, std::string_view message) {
    return make(NoticeLevel::Success, title, std::string(message));
}
Notice success_notice_owned(std::string_view title, std::string message) {
    return make(NoticeLevel::Success, title, std::move(message));
}
Notice warning_notice_owned(std::string_view title, std::string message) {
    return make(NoticeLevel::Warning, title, std::move(message));
}
Notice warning_notice(std::string_view title, std::string_view message) {
    return make(NoticeLevel::Warning, title, std::string(message));
}

const TracePalette& make_trace_palette(bool dark) {
    return dark ? kDark : kLight;
}

}  // namespace korvane
