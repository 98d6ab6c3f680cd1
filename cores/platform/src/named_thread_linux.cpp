#include "platform/named_thread.hpp"

#include <pthread.h>

#include <system_error>

#include "base/utf8.hpp"

namespace korvane {

Result<std::thread, std::string> start_named_thread(std::string name, std::function<void()> body) {
    if (name.size() > 15) name = std::string(utf8::prefix_within(name, 15));  // invariant 1
    try {
        // The thread names itself before anything else runs on it.
        return std::thread([name = std::move(name), body = std::move(body)] {
            pthread_setname_np(pthread_self(), name.c_str());
            body();
        });
    } catch (const std::system_error& e) {
        return make_error(e.code().message());
    }
}

}  // namespace korvane
