#include "tools/ffgl_play/midi_map.h"

#include <algorithm>
#include <cmath>

namespace zub::play {

bool ValueForControl(const host::ParameterInfo& parameter, int position, float* value) {
  // 64 of 127 is just above the half: on, as a MIDI on/off is.
  return ValueForFraction(parameter, static_cast<float>(std::clamp(position, 0, 127)) / 127.0f, value);
}

bool ValueForFraction(const host::ParameterInfo& parameter, float fraction, float* value) {
  const float t = std::clamp(fraction, 0.0f, 1.0f);
  if (parameter.isOption()) {
    if (parameter.optionValues.empty()) return false;
    const size_t last = parameter.optionValues.size() - 1;
    *value = parameter.optionValues[static_cast<size_t>(std::lround(t * static_cast<float>(last)))];
    return true;
  }
  if (parameter.type == ffgl::FF_TYPE_BOOLEAN) {
    *value = t > 0.5f ? 1.0f : 0.0f;
    return true;
  }
  if (parameter.type == ffgl::FF_TYPE_STANDARD) {
    *value = parameter.min + t * (parameter.max - parameter.min);
    return true;
  }
  return false;
}

float FractionOfValue(const host::ParameterInfo& parameter, float value) {
  if (parameter.isOption()) {
    const size_t count = parameter.optionValues.size();
    for (size_t i = 0; i < count; ++i) {
      if (parameter.optionValues[i] == value) return count > 1 ? static_cast<float>(i) / (count - 1) : 0.0f;
    }
    return 0;
  }
  if (parameter.type == ffgl::FF_TYPE_STANDARD && parameter.max > parameter.min) {
    return std::clamp((value - parameter.min) / (parameter.max - parameter.min), 0.0f, 1.0f);
  }
  return value > 0.5f ? 1.0f : 0.0f;
}

const MidiMapping* MidiMap::ForParameter(const std::string& parameter) const {
  for (const MidiMapping& m : mappings_) {
    if (m.parameter == parameter) return &m;
  }
  return nullptr;
}

bool MidiMap::Feed(const unsigned char* bytes, size_t size, const std::vector<host::ParameterInfo>& parameters,
                   Change* change) {
  if (size < 3 || (bytes[0] & 0xF0) != 0xB0) return false;
  const int channel = (bytes[0] & 0x0F) + 1;
  const int control = bytes[1] & 0x7F;
  const int position = bytes[2] & 0x7F;
  bool learned = false;
  if (!learning_.empty()) {
    // One control drives one parameter and one parameter follows one control.
    mappings_.erase(std::remove_if(mappings_.begin(), mappings_.end(),
                                   [&](const MidiMapping& m) {
                                     return m.parameter == learning_ || (m.channel == channel && m.control == control);
                                   }),
                    mappings_.end());
    mappings_.push_back({channel, control, learning_});
    learning_.clear();
    learned = true;
  }
  for (const MidiMapping& m : mappings_) {
    if (m.channel != channel || m.control != control) continue;
    for (const host::ParameterInfo& p : parameters) {
      if (p.name != m.parameter) continue;
      float value = 0;
      if (!ValueForControl(p, position, &value)) return false;
      change->index = p.index;
      change->value = value;
      change->learned = learned;
      return true;
    }
  }
  return false;
}

}  // namespace zub::play
