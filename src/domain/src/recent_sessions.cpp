// The recent-session list of the settings.
#include "domain/recent_sessions.hpp"

#include <algorithm>
#include <utility>

namespace korvane {

void remember_recent_session(AppSettings& settings, std::string title, std::string path,
                             std::uint64_t opened_at_epoch) {
    std::vector<RecentSession>& list = settings.recent_sessions;
    // Runs before the insert, which moves from path. Reopening a listed path therefore moves it to
    // the front with its new title and time.
    std::erase_if(list, [&](const RecentSession& entry) { return entry.path == path; });
    list.insert(list.begin(), RecentSession{std::move(title), std::move(path), opened_at_epoch});
    // The newest entry is first, so the cut drops the oldest.
    if (list.size() > kMaxRecentSessions) list.resize(kMaxRecentSessions);
}

void clear_recent_sessions(AppSettings& settings) {
    settings.recent_sessions.clear();
}

}  // namespace korvane
