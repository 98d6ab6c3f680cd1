#include "platform/named_thread.hpp"

#include <system_error>

#include "base/utf8.hpp"

namespace korvane {

// Windows keeps longer names; the name is cut as on every system, so that it reads the same.
Result<std::thread, std::string> start_named_thread(std::string name, std::function<void()> body) {
    if (name.size() > 15) name = std::string(utf8::prefix_within(name, 15));  // invariant 1
    try {
        return std::thread([body = std::move(body)] { body(); });
    } catch (const std::system_error& e) {
        return make_error(e.code().message());
    }
}

}  // namespace korvane
