/*
 * Starts the release lookup and later turns its answer into app.latest_version and a toast; the
 * notice is tested before the answer is taken, so a version stored by one call is announced by the
 * next call at the earliest.
 */
#include "frontend/update_notice.h"

#include <optional>
#include <string>
#include <utility>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/http_get.h"
#include "frontend/toast_queue.h"
#include "frontend/update_check.h"

namespace quarvel {

void start_update_check(App& app) {
    update_check::Fetch fetch = [](std::string* body) {
        return http_get(update_check::latest_release_url(), body);
    };
    app.update_answer =
        update_check::start(app.latest_version_arg, app.config.game_check_for_updates,
                            app.autotest_frames != 0, std::move(fetch));
}

void take_update_answer(App& app) {
    if (update_check::notice_due(app.latest_version, app.update_noticed, app.menu.is_open(),
                                 app.menu.return_page == Menu::Page::front, app.menu.past_intro)) {
        app.update_noticed = true;
        // Appended as it is, not through notice(): it replaces no other
        // notice and stays longer than the short ones.
        toast_queue::Toast toast;
        toast.title = update_check::notice_title(app.latest_version);
        toast.body = update_check::kNoticeBody;
        toast.kind = update_check::kNoticeKind;
        // A point on SDL's millisecond clock, not a duration.
        toast.expires_at = SDL_GetTicks() + update_check::kNoticeLifetimeMs;
        app.toasts.push_back(std::move(toast));
    }
    std::optional<std::string> const tag = update_check::take_answer(app.update_answer);
    if (!tag) return;
    std::string newer = update_check::accept_answer(*tag);
    // An empty result leaves the stored version and the menu as they were.
    if (newer.empty()) return;
    app.latest_version = std::move(newer);
    // Told last, once latest_version already holds the new tag.
    app.menu.front_changed();
}

}  // namespace quarvel
