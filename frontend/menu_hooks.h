#pragma once
// The bodies of the menu's hook record.
namespace quarvel {

struct App;

// Fills every slot of `app.menu.hooks` once at start-up; `mods_on` is false
// when a scripted run was asked for without a mods folder.
void fill_menu_hooks(App& app, bool mods_on);

// Starts the music player on the live ROM unless it runs already or a
// netplay session is active; the game is held while it is open.
void open_jukebox(App& app);

}  // namespace quarvel
