#include "frontend/update_check.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>

#include "frontend/http_get.h"
#include "runtime/build_config.h"
#include "runtime/log.h"
#include "runtime/save_state.h"

namespace quarvel::update_check {
namespace {

constexpr int kMaxPart = 1000000;
constexpr char kMemberName[] = "\"tag_name\"";

// Process-wide by design: one check per run, however often start() is asked.
std::atomic<bool> g_thread_started{false};

// White space as the C locale's isspace has it, whatever the process locale.
constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool has_v(std::string const& tag) {
    return !tag.empty() && (tag[0] == 'v' || tag[0] == 'V');
}

}  // namespace

std::vector<int> parse_version(std::string const& tag) {
    std::size_t at = has_v(tag) ? 1 : 0;
    if (at == tag.size()) return {};
    std::vector<int> parts;
    while (true) {
        if (at == tag.size() || !is_digit(tag[at])) return {};
        int value = 0;
        while (at < tag.size() && is_digit(tag[at])) {
            value = value * 10 + (tag[at] - '0');
            if (value > kMaxPart) return {};
            ++at;
        }
        parts.push_back(value);
        if (at == tag.size()) return parts;
        if (tag[at] != '.') return {};
        ++at;  // a dot that ends the text fails the digit test above
    }
}

std::string tag_from_json(std::string const& json) {
    std::size_t at = json.find(kMemberName);
    if (at == std::string::npos) return {};
    at += sizeof(kMemberName) - 1;
    while (at < json.size() && is_blank(json[at])) ++at;
    if (at == json.size() || json[at] != ':') return {};
    ++at;
    while (at < json.size() && is_blank(json[at])) ++at;
    if (at == json.size() || json[at] != '"') return {};
    ++at;
    std::size_t const end = json.find('"', at);
    if (end == std::string::npos) return {};
    std::string value = json.substr(at, end - at);
    if (parse_version(value).empty()) return {};
    return value;
}

std::string display_version(std::string const& tag) { return has_v(tag) ? tag.substr(1) : tag; }

bool is_newer(std::string const& candidate, std::string const& current) {
    std::vector<int> a = parse_version(candidate);
    std::vector<int> b = parse_version(current);
    if (a.empty() || b.empty()) return false;
    std::size_t const length = std::max(a.size(), b.size());
    a.resize(length, 0);
    b.resize(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return false;
}

std::string release_page(std::string const& tag) {
    // Only a parsed version reaches the browser: the tag may come from the
    // network or the command line.
    if (parse_version(tag).empty()) return {};
    return std::string(build::kUpdatePage) + "/releases/tag/" + tag;
}

// The version that every save state carries is the one the program is known
// by, so answers are compared with that.
std::string own_version() { return savestate::game_version(); }

std::string latest_release_url() {
    return std::string("https://") + build::kUpdateHost + "/repos/" + build::kUpdateOwner + "/" +
           build::kUpdateRepo + "/releases/latest";
}

void run_check(UpdateAnswer& answer, Fetch const& fetch) {
    std::string body;
    bool const ok = fetch && fetch(&body);
    std::string tag = ok ? tag_from_json(body) : std::string();
    std::lock_guard<std::mutex> lock(answer.mutex);
    answer.tag = std::move(tag);
    answer.done = true;
}

std::shared_ptr<UpdateAnswer> start(std::string const& latest_version_arg, bool check_for_updates,
                                    bool autotest, Fetch fetch) {
    if (!latest_version_arg.empty()) {
        auto answer = std::make_shared<UpdateAnswer>();
        answer->done = true;
        answer->tag = latest_version_arg;
        return answer;
    }
    if (!check_for_updates || autotest) return {};
    if (g_thread_started.exchange(true)) return {};
    if (!fetch) {
        fetch = [](std::string* body) { return http_get(latest_release_url(), body); };
    }
    auto answer = std::make_shared<UpdateAnswer>();
    try {
        // The thread holds its own reference, so either side may let go first.
        std::thread([answer, fetch = std::move(fetch)] { run_check(*answer, fetch); }).detach();
    } catch (std::system_error const&) {
        // No thread to be had: the run goes on as if the network had no answer.
        std::lock_guard<std::mutex> lock(answer->mutex);
        answer->done = true;
    }
    return answer;
}

std::optional<std::string> take_answer(std::shared_ptr<UpdateAnswer>& answer) {
    if (!answer) return std::nullopt;
    std::string tag;
    {
        std::lock_guard<std::mutex> lock(answer->mutex);
        if (!answer->done) return std::nullopt;
        tag = answer->tag;
    }
    answer.reset();
    return tag;
}

std::string accept_answer(std::string const& tag) {
    std::string const own = own_version();
    if (tag.empty()) {
        log_msg(LogLevel::Info, "app", "update check: no answer");
        return {};
    }
    if (is_newer(tag, own)) {
        log_msg(LogLevel::Info, "app", "update check: %s is out (this is %s)", tag.c_str(),
                own.c_str());
        return tag;
    }
    log_msg(LogLevel::Info, "app", "update check: %s is the latest (this is %s)", tag.c_str(),
            own.c_str());
    return {};
}

bool notice_due(std::string const& latest_version, bool noticed, bool menu_open,
                bool front_page_home, bool game_ready) {
    return !latest_version.empty() && !noticed && menu_open && front_page_home && game_ready;
}

std::string notice_title(std::string const& latest_version) {
    return "VERSION " + display_version(latest_version) + " IS OUT";
}

}  // namespace quarvel::update_check
