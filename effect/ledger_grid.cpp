#include "effect/ledger_grid.h"

#include "zub_effect_glsl.h"
#include "zub_version.h"

Vyro_LedgerGrid::Vyro_LedgerGrid() {
  zub::ParameterSet& parameters = Parameters();
  parameters.AddRange("Cell_W", 56.f, 16.f, 200.f);
  parameters.AddRange("Cell_H", 18.f, 6.f, 60.f);
  parameters.AddRange("Color", 0.5f, 0.f, 1.f);
  parameters.AddRange("Rate", 1.f, 0.f, 8.f);
  parameters.AddRange("Contrast", 0.5f, 0.f, 1.f);
  parameters.AddBool("Headers", true);
  parameters.AddRange("Background", 0.f, 0.f, 1.f);
  parameters.AddRange("Volume_3D", 0.f, 0.f, 1.f);
  parameters.AddRange("Mix", 1.f, 0.f, 1.f);
  constexpr int kDigital = 9;
  constexpr int kFullFrame = 2;
  Setup(zub::glsl::kLedgerGrid, /*hasStudio3D=*/true, kDigital, kFullFrame);
}

namespace zub {

const PluginDefinition& LedgerGridDefinition() {
  static const PluginDefinition definition =
      MakeEffectDefinition("Z7C2", "Zub LedgerGrid", ZUB_VERSION_MAJOR, ZUB_VERSION_MINOR,
                           []() -> PluginBase* { return new Vyro_LedgerGrid(); });
  return definition;
}

}  // namespace zub
