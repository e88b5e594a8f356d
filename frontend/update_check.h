#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quarvel::update_check {

// The answer of the one check of a run, shared by the main thread and the
// check's thread; `mutex` guards `done` and `tag`.
struct UpdateAnswer {
    std::mutex mutex;
    bool done = false;  // the answer is ready
    std::string tag;    // the latest release's tag; empty when none could be had
};

// The version parts of an optional "v" or "V" followed by dot-separated
// decimal groups of at most 1,000,000 each; empty when `tag` is no version.
[[nodiscard]] std::vector<int> parse_version(std::string const& tag);

// The "tag_name" string of a latest-release record; empty when there is none
// or it is no version. Reads that one member only.
[[nodiscard]] std::string tag_from_json(std::string const& json);

// `tag` without one leading "v" or "V".
[[nodiscard]] std::string display_version(std::string const& tag);

// True when both are versions and `candidate` is the higher one; missing
// parts count as 0.
[[nodiscard]] bool is_newer(std::string const& candidate, std::string const& current);

// The web address of the release page of `tag`; empty when `tag` is no
// version, so that nothing else can reach the address.
[[nodiscard]] std::string release_page(std::string const& tag);

// The program's own version (the one its save states carry), the one every
// answer is compared with.
[[nodiscard]] std::string own_version();

// The HTTPS address of the latest-release record of this program's repository.
[[nodiscard]] std::string latest_release_url();

// One request: fills *body and returns true on success.
using Fetch = std::function<bool(std::string* body)>;

// The check's work: fetch, read the tag, publish it with `done` under the
// mutex. Runs on the check's thread.
void run_check(UpdateAnswer& answer, Fetch const& fetch);

// Start-up's part: an answer already done with `latest_version_arg` when that
// is given (no thread); else, when checking is on and no automatic test runs,
// a pending answer filled by one detached thread running `fetch` (by default
// http_get of latest_release_url()); else nothing. Only the first call of a
// process starts a thread; later ones that would start one give nothing.
[[nodiscard]] std::shared_ptr<UpdateAnswer> start(std::string const& latest_version_arg,
                                                  bool check_for_updates, bool autotest,
                                                  Fetch fetch = {});

// The main loop's poll: while the answer is pending, nothing; once it is done,
// its tag, and `answer` is released so that it is taken once.
[[nodiscard]] std::optional<std::string> take_answer(std::shared_ptr<UpdateAnswer>& answer);

// Logs what a taken answer means (under "app") and returns the tag when it is
// newer than own_version(), which the shell then keeps as the latest version;
// else the empty text.
[[nodiscard]] std::string accept_answer(std::string const& tag);

// The new-version notice: queued once, when a newer version is known and the
// front-end menu is open on its front page with the game at its title.
[[nodiscard]] bool notice_due(std::string const& latest_version, bool noticed, bool menu_open,
                              bool front_page_home, bool game_ready);

inline constexpr char kNoticeKind[] = "NEW VERSION";
inline constexpr char kNoticeBody[] = "Pick NEW VERSION below. Off: OPTIONS > EXTRAS.";
inline constexpr std::uint64_t kNoticeLifetimeMs = 8000;

// "VERSION " + display_version(latest_version) + " IS OUT".
[[nodiscard]] std::string notice_title(std::string const& latest_version);

}  // namespace quarvel::update_check
