// The LedgerGrid look: the picture as a living spreadsheet of grey and coloured cells.
#ifndef ZUB_EFFECT_LEDGER_GRID_H
#define ZUB_EFFECT_LEDGER_GRID_H

#include "frame/fx_base.h"
#include "shell/host_entry.h"

class Vyro_LedgerGrid : public zub::FXBase {
 public:
  Vyro_LedgerGrid();
};

namespace zub {
// Identity record and factory of the plugin library.
const PluginDefinition& LedgerGridDefinition();
}  // namespace zub

#endif
