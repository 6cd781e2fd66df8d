// Every test executable labelled `render` is linked with own_display.cpp:
// before its first test the process starts an Xvfb of its own on the first
// free display (the server picks it and reports it), with a random key that
// only this process holds, and points DISPLAY and XAUTHORITY at it; the
// server stops when the tests are over, or with the process. Render tests
// therefore run side by side, each on its own display, with no X server
// around them (ctest -L render, no xvfb-run).
#pragma once

#include <sys/types.h>

namespace own_display {

// The process id of the X server this process started, or -1 when it could
// not start one (then DISPLAY is left as it was and the reason was printed).
pid_t server();

}  // namespace own_display
