// Starting the helper threads of a run whose threads share its work from a
// counter: as many as asked for, or fewer when the system gives no more,
// since the threads that did start (and the caller's own) take the rest.
#pragma once

#include <system_error>
#include <thread>
#include <vector>

namespace tarnwick {

template <class Work>
void start_helper_threads(std::vector<std::thread>& helpers, unsigned count, const Work& work) {
    try {
        for (unsigned i = 0; i < count; ++i)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers share the work just as well.
    }
}

} // namespace tarnwick
