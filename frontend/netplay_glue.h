#pragma once
// The shell's side of netplay: starts a session from the menu or the command
// line, hands the live machine to it while it transfers or runs, polls it once
// per main-loop pass, turns its phase changes into notices and log lines, and
// puts everything back when it ends, the joiner's own game included.
#include <cstdint>
#include <string>

namespace quarvel {

struct App;

// HOST A GAME (true) or JOIN A GAME (false) with the [Netplay] settings.
void netplay_begin(App& app, bool host);
// One main-loop pass with this side's pad word and the frames due (0 while a
// host waits and runs its own game); returns the frames run.
int netplay_pass(App& app, std::uint16_t pad, int frames);
// Ends the session's time in the shell: statistics, desync dump, the joiner's
// game put back, the end notice.
void netplay_finish(App& app);
// The netplay page's status row.
[[nodiscard]] std::string netplay_status(App const& app);
// Whether the session owns the live machine this pass: it transfers or runs,
// or this side joins and is connecting.
[[nodiscard]] bool netplay_owns_machine(App const& app);
// Whether this side may store the battery RAM: not the joiner of a session,
// whose battery RAM is the host's until the session ends.
[[nodiscard]] bool netplay_stores_sram(App const& app);
// DISCONNECT and shut-down: leaves the session, then finishes it.
void netplay_leave(App& app);

}  // namespace quarvel
