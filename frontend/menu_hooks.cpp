#include "frontend/menu_hooks.h"

#include "frontend/app.h"

namespace quarvel {

// FIXME: the hook bodies.
void fill_menu_hooks(App& app, bool) {
    app.menu.hooks.quit = [&app] { app.running = false; };
}

}  // namespace quarvel
