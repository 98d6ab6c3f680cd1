/*
 * Builds notices of four levels through one helper. The title is copied each time, so the caller's
 * text need only live for the call. The plain functions copy the message as well, while the owned
 * ones take a string and move it into the notice.
 */
#include "app/core/notices.hpp"

namespace korvane {
namespace {

Notice make(NoticeLevel level, std::string_view title, std::string message) {
    return Notice{std::string(title), std::move(message), level};
}

}  // namespace

Notice info_notice(std::string_view title, std::string_view message) {
    return make(NoticeLevel::Info, title, std::string(message));
}
Notice error_notice(std::string_view title, std::string_view message) {
    return make(NoticeLevel::Error, title, std::string(message));
}
// For a message put together at run time: it is moved through, not copied again.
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

}  // namespace korvane
