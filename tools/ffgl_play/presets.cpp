// Presets in the player, in the renderer's preset files: recalled by name (OSC), by number (keys 1..9),
// loaded and saved from the panel. Keys 1..9 follow the --preset files in order, or without them the first
// nine *.json in the presets folder by name; the panel saves into that folder.
#include <dirent.h>
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>

#include "tools/ffgl_play/player.h"
#include "tools/ffgl_render/preset.h"

namespace zub::play {

namespace {

std::string Stem(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) name.resize(name.size() - 5);
  return name;
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::vector<std::string> Player::PresetFiles() const {
  if (!options_.presets.empty()) return options_.presets;
  std::vector<std::string> files;
  if (DIR* folder = opendir(options_.presetFolder.c_str())) {
    while (const dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      const std::string path = options_.presetFolder + "/" + name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0 && IsFile(path)) files.push_back(path);
    }
    closedir(folder);
  }
  std::sort(files.begin(), files.end());
  if (files.size() > 9) files.resize(9);
  return files;
}

// By a name (a preset file's name without .json, from the list or the presets folder), never by a path:
// OSC senders choose among the presets, they do not point the player at files.
void Player::ApplyPreset(const std::string& name) {
  std::string path;
  for (const std::string& file : PresetFiles()) {
    if (file == name || Stem(file) == name) path = file;
  }
  if (path.empty() && !name.empty() && name.find('/') == std::string::npos && name[0] != '.' &&
      IsFile(options_.presetFolder + "/" + name + ".json")) {
    path = options_.presetFolder + "/" + name + ".json";
  }
  if (path.empty()) {
    Log("preset: ignored: no preset '" + name.substr(0, 64) + "'");
    return;
  }
  render::Preset preset;
  std::vector<std::pair<ffgl::FFUInt32, float>> values;
  std::string error;
  if (!render::LoadPreset(path, &preset, &error) || !render::ResolvePreset(*host_, preset, &values, &error)) {
    Log("preset: ignored: " + error);
    return;
  }
  for (const auto& [index, value] : values) Send(index, value);
  if (!preset.midi.empty()) midiMap_.SetMappings(preset.midi);
  Log("preset " + Stem(path) + ": " + std::to_string(values.size()) + " parameters" +
      (preset.midi.empty() ? "" : ", " + std::to_string(preset.midi.size()) + " MIDI mappings"));
}

void Player::SavePreset(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
    Log("preset: a name without '/' is needed");
    return;
  }
  mkdir(options_.presetFolder.c_str(), 0755);  // one level, like a tool that writes a folder of frames
  render::Preset preset = render::CapturePreset(*host_, values_);
  preset.midi = midiMap_.mappings();
  const std::string path = options_.presetFolder + "/" + name + ".json";
  std::string error;
  if (!render::SavePreset(path, preset, &error)) {
    Log("preset: not saved: " + error);
    return;
  }
  Log("preset saved: " + path);
  presetListStale_ = true;
}

void Player::RecallPreset(int number) {
  const std::vector<std::string> files = PresetFiles();
  if (number < 1 || number > static_cast<int>(files.size())) {
    Log("no preset " + std::to_string(number) + " (" + std::to_string(files.size()) + " in " +
        (options_.presets.empty() ? options_.presetFolder : std::string("the --preset list")) + ")");
    return;
  }
  ApplyPreset(files[static_cast<size_t>(number - 1)]);
}

void Player::DrawPresets() {
  ImGui::SetNextItemWidth(150);
  ImGui::InputText("##preset", presetName_, sizeof presetName_);
  PrintLayout("preset_name");
  ImGui::SameLine();
  if (ImGui::SmallButton("save preset")) SavePreset(presetName_);
  PrintLayout("save_preset");
  // The folder is listed when the panel is first drawn and after a save, not every frame.
  if (presetListStale_) {
    presetList_ = PresetFiles();
    presetListStale_ = false;
  }
  for (size_t i = 0; i < presetList_.size(); ++i) {
    if (i % 3 != 0) ImGui::SameLine();
    const std::string label = std::to_string(i + 1) + " " + Stem(presetList_[i]);
    if (ImGui::SmallButton(label.c_str())) ApplyPreset(presetList_[i]);
  }
}

}  // namespace zub::play
