#include "host/web/web_wait.hpp"

#include <emscripten.h>

// The page's side of a wait (quorvale_page.js): it keeps the wake-up and calls it when the
// time has passed or something the program may wait for has happened. The function is
// listed among the build's Asyncify imports, so a call unwinds the program's stack.
EM_JS(void, quorvale_page_sleep, (double milliseconds),
      { Asyncify.handleSleep(function(wake_up) { quorvalePage.sleep(milliseconds, wake_up); }); });

namespace quorvale {

void give_way_to_browser(double milliseconds) {
    quorvale_page_sleep(milliseconds);
}

double page_clock_ms() {
    return emscripten_get_now();
}

}  // namespace quorvale
