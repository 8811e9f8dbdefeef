#include "platform/stack_bounds.hpp"

#if defined(__EMSCRIPTEN__)
#include <emscripten/stack.h>
#elif defined(__GLIBC__) || defined(__linux__)
#include <pthread.h>
#elif defined(__APPLE__)
#include <pthread.h>
#endif

#include <cstddef>

namespace quorvale {

std::uintptr_t current_thread_stack_low() {
#if defined(__EMSCRIPTEN__)
    // The end of emscripten's stack is its lowest address. (Its pthread_getattr_np succeeds
    // with a stack of size 0.)
    return emscripten_stack_get_end();
#elif defined(__GLIBC__) || defined(__linux__)
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return 0;
    }
    void* low = nullptr;
    std::size_t size = 0;
    std::uintptr_t result = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
        result = reinterpret_cast<std::uintptr_t>(low);
    }
    pthread_attr_destroy(&attributes);
    return result;
#elif defined(__APPLE__)
    // macOS gives the top of the stack and its size.
    const auto high = reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(pthread_self()));
    return high - pthread_get_stacksize_np(pthread_self());
#else
    return 0;
#endif
}

}  // namespace quorvale
