// The player's keys in the window: SDL's scan codes named as the player's key table names
// keys (player/player_keys.h), so that the window and the page share one table.
#pragma once

#include <SDL_events.h>

#include <string_view>

#include "platform/player/player_keys.h"

namespace luminax {

using HostAction = PlayerAction;

// The key's name in the player's table ("KeyP", "ArrowLeft"); empty for a key it has none for.
std::string_view key_code_name(SDL_Scancode code);

// What a key press does for the player. Auto-repeats repeat seeks, steps and volume steps
// only, so that a held key toggles once.
HostAction host_action(const SDL_KeyboardEvent& key);

// Whether the key belongs to the player (press, repeat and release), so that it is kept from
// the intro's keyboard.
bool is_host_key(const SDL_Keysym& key);

}  // namespace luminax
