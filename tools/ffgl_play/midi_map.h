// MIDI learn and control-change mappings: a control (channel and CC number) drives one parameter across
// its range. Pure logic over raw MIDI bytes, so it is the same for a port and for a test.
#ifndef ZUB_TOOLS_FFGL_PLAY_MIDI_MAP_H
#define ZUB_TOOLS_FFGL_PLAY_MIDI_MAP_H

#include <cstddef>
#include <string>
#include <vector>

#include "host/ffgl_host.h"
#include "tools/ffgl_render/preset.h"

namespace zub::play {

// Channel 1..16, control 0..127 and the parameter's name, as presets keep them.
using render::MidiMapping;

// The value a control position 0..127 stands for: a number across min..max, an on/off at the half, an
// option by position among the options. False for parameters a control cannot drive (text, event).
bool ValueForControl(const host::ParameterInfo& parameter, int position, float* value);
// The same for a fraction 0..1 (clamped), as an OSC fader sends it: on above 0.5.
bool ValueForFraction(const host::ParameterInfo& parameter, float fraction, float* value);
// Where `value` stands in the parameter's range, 0..1: the inverse of ValueForFraction.
float FractionOfValue(const host::ParameterInfo& parameter, float value);

class MidiMap {
 public:
  // The next control change that arrives is mapped to this parameter.
  void Learn(const std::string& parameter) { learning_ = parameter; }
  void CancelLearn() { learning_.clear(); }
  const std::string& learning() const { return learning_; }

  struct Change {
    ffgl::FFUInt32 index = 0;
    float value = 0;
    bool learned = false;  // this message made the mapping
  };
  // One MIDI message. True when it is a control change that a mapping (or a pending learn) takes, with
  // the parameter and the value to send; anything else (notes, clock, running status, short messages,
  // an unmapped control) answers false.
  bool Feed(const unsigned char* bytes, size_t size, const std::vector<host::ParameterInfo>& parameters,
            Change* change);

  const std::vector<MidiMapping>& mappings() const { return mappings_; }
  void SetMappings(std::vector<MidiMapping> mappings) { mappings_ = std::move(mappings); }
  // The mapping that drives a parameter, or null.
  const MidiMapping* ForParameter(const std::string& parameter) const;

 private:
  std::vector<MidiMapping> mappings_;
  std::string learning_;
};

}  // namespace zub::play

#endif
