// Presets in the player: recalled by name (OSC), by number (keys 1..9), loaded and saved from the panel.
#include <imgui.h>

#include "tools/ffgl_play/player.h"

namespace zub::play {

std::vector<std::string> Player::PresetFiles() const { return {}; }

void Player::ApplyPreset(const std::string& name) { Log("presets are not available: ignored '" + name + "'"); }

void Player::SavePreset(const std::string&) {}

void Player::RecallPreset(int number) { Log("no preset " + std::to_string(number)); }

void Player::DrawPresets() {}

}  // namespace zub::play
