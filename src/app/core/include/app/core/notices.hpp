// Notices: the constructors of the one message the application shows at a time
// (a title, a message and a level).
//
// Invariants: (1) a notice is a plain value; whoever sets one replaces the
// previous one. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "domain/notice.hpp"

namespace korvane {

// ---- notices ------------------------------------------------------------------------

Notice info_notice(std::string_view title, std::string_view message);
Notice error_notice(std::string_view title, std::string_view message);
Notice error_notice_owned(std::string_view title, std::string message);
Notice success_notice(std::string_view title, std::string_view message);
Notice success_notice_owned(std::string_view title, std::string message);
Notice warning_notice_owned(std::string_view title, std::string message);
Notice warning_notice(std::string_view title, std::string_view message);

}  // namespace korvane
