/*
 * Routes SDL events to the menu, the settings and the game's input, and applies changed settings
 * to the window and the touch controls. Keys and pad buttons are offered to the menu first, and
 * only what it does not take becomes a shortcut. Game input does not come from these events alone:
 * read_device_pads polls the keyboard and gamepads and adds the fingers that the touch events have
 * stored. The functions share the App record, above all its menu, config and finger map.
 */
#include "frontend/events.h"

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/mods_glue.h"
#include "frontend/shell_keys.h"
#include "frontend/state_slots.h"
#include "frontend/window_mode.h"
#include "runtime/image_io.h"
#include "runtime/log.h"

namespace quarvel {

namespace {

// The live machine's output frame, before scaling and without the overlays.
void screenshot(App& app) {
    if (app.machine == nullptr) return;
    Machine const& machine = *app.machine;
    int const width = machine.out_width;
    int const height = machine.out_height;
    // The frame buffer holds at most kFrameWidth x kFrameHeight pixels.
    if (width <= 0 || height <= 0 || width > Machine::kFrameWidth || height > Machine::kFrameHeight)
        return;
    (void)take_screenshot(app.store.root, machine.frame, [&](std::vector<std::uint8_t>& bytes) {
        // The last argument is the row length of the frame buffer, which stays kFrameWidth even
        // when the picture is narrower.
        bytes = encode_png(machine.frame_rgba.data(), width, height, Machine::kFrameWidth);
        return true;
    });
}

void key_down(App& app, SDL_KeyboardEvent const& event) {
    // A held key must act once; repeats would flip a toggle or save a state again and again.
    if (event.repeat) return;
    SDL_KeyboardEvent key = event;
    // The event is const, so the routed key goes into a copy, and both the menu and the shortcut
    // lookup see the same key.
    key.key = routed_key(event);
    if (app.menu.on_key(key.key)) return;
    KeyAction const action = key_action(app.config, key);
    // A reference, so after the StateSlot case has changed the setting, the notice and its caption
    // show the new slot.
    int& slot = app.config.extras_state_slot;
    switch (action) {
        case KeyAction::None: return;
        case KeyAction::SaveState: save_slot(app, slot); return;
        case KeyAction::LoadState: load_slot(app, slot); return;
        // The speedrun timer is reached through the hooks that carry its actions.
        case KeyAction::SpeedrunStart:
            // The hook may be empty, and calling an empty std::function throws.
            if (app.menu.hooks.start_run) app.menu.hooks.start_run();
            return;
        case KeyAction::SpeedrunReset:
            if (app.menu.hooks.reset_run) app.menu.hooks.reset_run();
            return;
        case KeyAction::StateSlot:
            (void)apply_setting_key(app.config, app.overlay_page, action);
            toast_queue::notice(app.toasts, "SAVE STATE", "SLOT " + std::to_string(slot),
                                slot_caption(app, slot), SDL_GetTicks());
            return;
        case KeyAction::MenuBack: menu_back(app); return;
        case KeyAction::WindowMode:
            (void)apply_setting_key(app.config, app.overlay_page, action);
            // The setting alone does not change a window that is already open, so it is applied
            // right after.
            apply_window_mode(app);
            return;
        case KeyAction::Filter:
            (void)apply_setting_key(app.config, app.overlay_page, action);
            apply_filter(app.game_texture, app.config.video_filter_linear);
            return;
        case KeyAction::Overlay:
        case KeyAction::Aspect:
        case KeyAction::Scaling:
        case KeyAction::OverlayPage:
        case KeyAction::Widescreen:
            (void)apply_setting_key(app.config, app.overlay_page, action);
            // These need no further step here; the changed setting or page number is all this
            // function has to leave behind.
            return;
        case KeyAction::Awards: app.menu.show_achievements(); return;
        case KeyAction::Screenshot: screenshot(app); return;
    }
}

void gamepad_button(App& app, SDL_GamepadButtonEvent const& event) {
    // An open menu may use the same button, so it is asked before the button is taken as the menu
    // shortcut.
    if (app.menu.on_pad(event.button)) return;
    if (is_menu_button(app.config, event.button)) menu_back(app);
}

void finger(App& app, SDL_TouchFingerEvent const& event) {
    // Gathers what the touch logic needs to know, so finger_event does not depend on the App
    // record. It reports an outcome, and the menu calls are made here.
    FingerContext context;
    context.touch_setting = app.config.input_touch_controls;
    context.menu_open = app.menu.is_open();
    context.awards_ready = app.awards_ready;
    context.award_badge = app.award_badge;
    int width = 0;
    int height = 0;
    // Without a size the point is (0, 0).
    if (app.renderer == nullptr || !SDL_GetRenderOutputSize(app.renderer, &width, &height))
        width = height = 0;
    context.output_width = static_cast<float>(width);
    context.output_height = static_cast<float>(height);
    SDL_FPoint point{};
    switch (finger_event(app.touch, app.fingers, app.touch_visible, context, event, &point)) {
        case FingerOutcome::MenuTouchDown: app.menu.on_touch_down(point.x, point.y); return;
        case FingerOutcome::MenuTouchUp: app.menu.on_touch_up(); return;
        case FingerOutcome::MenuBack: menu_back(app); return;
        case FingerOutcome::Awards: app.menu.show_achievements(); return;
        case FingerOutcome::Ignored:
        case FingerOutcome::Stored:
        case FingerOutcome::Lifted: return;
    }
}

}  // namespace

void menu_back(App& app) {
    // Closes an open menu. Otherwise the handed_over flag decides between toggling the menu and
    // opening its front page.
    if (app.menu.is_open()) {
        app.menu.close();
    } else if (app.handed_over) {
        app.menu.toggle();
    } else {
        app.menu.open_front();
    }
}

void handle_event(App& app, SDL_Event const& event) {
    switch (event.type) {
        // Only clears the flag; nothing is shut down from inside the event handler.
        case SDL_EVENT_QUIT: app.running = false; return;
        case SDL_EVENT_TERMINATING:
        case SDL_EVENT_WILL_ENTER_BACKGROUND:
        case SDL_EVENT_DID_ENTER_BACKGROUND:
        // What must survive a sudden end is stored at once.
        case SDL_EVENT_WINDOW_FOCUS_LOST: save_now(app); return;
        // Files may have been added to the mods folder meanwhile.
        case SDL_EVENT_DID_ENTER_FOREGROUND: mods_foreground(app); return;
        case SDL_EVENT_KEY_DOWN: key_down(app, event.key); return;
        case SDL_EVENT_TEXT_INPUT: app.menu.on_text(event.text.text); return;
        case SDL_EVENT_GAMEPAD_ADDED:
            (void)gamepad_added(app.gamepads, event.gdevice.which);
            return;
        case SDL_EVENT_GAMEPAD_REMOVED:
            (void)gamepad_removed(app.gamepads, app.trigger_latch, event.gdevice.which);
            return;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN: gamepad_button(app, event.gbutton); return;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            // A null name means this motion is no trigger press to report, so the menu is not
            // told.
            if (char const* name = trigger_motion(app.trigger_latch, event.gaxis))
                (void)app.menu.on_pad_trigger(name);  // closed: the game's trigger
            return;
        case SDL_EVENT_FINGER_DOWN:
        case SDL_EVENT_FINGER_MOTION:
        case SDL_EVENT_FINGER_UP:
        case SDL_EVENT_FINGER_CANCELED: finger(app, event.tfinger); return;
        default: return;
    }
}

void read_device_pads(App& app, std::uint16_t pads[2], std::uint16_t scripted,
                      KeyboardState const& keyboard) {
    // Scripted buttons go to the first player only and are kept while the menu is open, unlike
    // those of the devices.
    std::uint16_t first = scripted;
    std::uint16_t second = 0;
    // The game runs on under the menu but gets no device input.
    if (!app.menu.is_open()) {
        first |= static_cast<std::uint16_t>(touch_word(app.fingers) & kTouchToPlayer);
        first |= device_buttons(app.config, app.gamepads, 0, keyboard);
        second = device_buttons(app.config, app.gamepads, 1, keyboard);
    }
    // Each player has a filter of its own, and it is run even with the menu open, so it also sees
    // the frames without device input.
    pads[0] = app.opposite[0].clean(first);
    pads[1] = app.opposite[1].clean(second);
}

// The form for a run without scripted buttons, using SDL's own keyboard state.
void read_device_pads(App& app, std::uint16_t pads[2]) {
    read_device_pads(app, pads, 0, sdl_keyboard_state());
}

void update_touch_controls(App& app) {
    int const setting = app.config.input_touch_controls;
    // With any setting other than on or off the visibility is left alone here; the finger events
    // receive it and can change it.
    if (setting == kTouchOn) {
        app.touch_visible = true;
    } else if (setting == kTouchOff) {
        if (app.touch_visible || !app.fingers.empty()) {
            // The ids are known only from this map, so the fingers must be lifted before it is
            // cleared, or the controls would keep them as held.
            for (auto const& [id, bits] : app.fingers) app.touch.lift(id);
            app.fingers.clear();
        }
        app.touch_visible = false;
    }
}

void layout_touch_controls(App& app) {
    int width = 0;
    int height = 0;
    if (app.renderer == nullptr || !SDL_GetRenderOutputSize(app.renderer, &width, &height))
        width = height = 0;
    Config const& c = app.config;
    // The rewind button needs both its own setting and the rewind feature. A failed size query
    // passes 0 by 0 to the layout.
    app.touch.layout(width, height, c.input_touch_stick, c.input_touch_layout == 1,
                     c.input_touch_fast_forward, c.input_touch_rewind && c.extras_rewind);
}

void apply_window_mode(App& app) {
    if (app.window == nullptr) return;
    apply_window_mode(app.window, app.config.video_window_mode);
}

void apply_video_settings(App& app) {
    quarvel::apply_video_settings(app.window, app.renderer, app.game_texture, app.config);
}

}  // namespace quarvel
