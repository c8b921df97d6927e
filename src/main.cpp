#include <cstdio>
#include <cstdlib>

#include "gui/frame/startup.h"
#include "platform/instance.h"

int main(int /*argc*/, char** argv) {
    tarvelo::platform::mark_instance();
    const int status = tarvelo::gui::run_program(tarvelo::gui::default_startup(argv[0]));
    // Workers end with the process: leave without running static destructors under them.
    std::fflush(nullptr);
    std::_Exit(status);
}
