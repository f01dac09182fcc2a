// A benchmark plugin built from the framework with every memory pass on: four echoes of the input, the
// pre pass and two state passes a frame. Its effect blends the echoes over the input and lets the state
// drift towards the pre picture, so each pass's output is read by the main program.
#include "frame/fx_base.h"
#include "plugin/exports.h"
#include "shell/host_entry.h"

namespace {

constexpr const char* kEchoTrail = R"(
vec4 fxPre(vec2 uv) { return srcPM(uv) * Amount; }
vec4 fxState(vec2 uv) { return mix(stateCell(uv), preCell(uv), 0.1 * stateDt * 60.0); }
void main() {
  vec2 uv = i_uv / maxUV;
  vec4 picture = srcPM(uv);
  vec4 trail = vec4(0.0);
  for (int i = 0; i < echoCount; ++i) trail += echoAt(i, uv) * (0.5 - 0.1 * float(i));
  vec4 drift = stateAt(uv);
  fragColor = clamp(picture + trail * (1.0 - picture.a) + drift * 0.25, 0.0, 1.0);
}
)";

class EchoTrail : public zub::FXBase {
 public:
  EchoTrail() {
    Parameters().AddRange("Amount", 0.5f, 0.f, 1.f);
    Parameters().AddRange("Delay", 0.1f, 0.f, 1.f);
    EnableHistory({4, 0.5, 0.1});
    EnablePre();
    EnableState({1.0, 2});
    Setup(kEchoTrail, false, 0, 2);
  }
};

const zub::PluginDefinition gDefinition =
    zub::MakeEffectDefinition("ZMEM", "Zub Echo Trail", 1, 0, []() -> zub::PluginBase* { return new EchoTrail(); });

}  // namespace

extern "C" {

ZUB_EXPORT ffgl::FFMixed ZUB_CALL plugMain(ffgl::FFUInt32 functionCode, ffgl::FFMixed inputValue, void* instanceID) {
  return zub::Dispatch(gDefinition, functionCode, inputValue, instanceID);
}

ZUB_EXPORT void ZUB_CALL SetLogCallback(ffgl::LogCallbackFunc callback) {
  zub::StoreLogCallback(callback);
}
}
