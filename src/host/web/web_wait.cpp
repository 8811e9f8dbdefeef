#include "host/web/web_wait.hpp"

#include <emscripten.h>

// The page's side of a wait (quorvale_wait.js): it keeps the wake-up and calls it when the
// time has passed or what the wait waits for has happened. The function is listed among
// the build's Asyncify imports, so a call unwinds the program's stack.
EM_JS(void, quorvale_page_sleep, (double milliseconds, int kind),
      { Asyncify.handleSleep(function(wake_up) { quorvalePage.sleep(milliseconds, wake_up, kind); }); });

namespace quorvale {

void give_way_to_browser(double milliseconds, WaitKind kind) {
    quorvale_page_sleep(milliseconds, static_cast<int>(kind));
}

double page_clock_ms() {
    return emscripten_get_now();
}

}  // namespace quorvale
