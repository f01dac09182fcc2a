// The two symbols the plugin library exports to FFGL hosts.
#include "effect/ledger_grid.h"
#include "plugin/exports.h"

namespace {
// Registered while the library loads, before any host call.
const zub::PluginDefinition& gDefinition = zub::LedgerGridDefinition();
}  // namespace

extern "C" {

ZUB_EXPORT ffgl::FFMixed ZUB_CALL plugMain(ffgl::FFUInt32 functionCode, ffgl::FFMixed inputValue, void* instanceID) {
  return zub::Dispatch(gDefinition, functionCode, inputValue, instanceID);
}

ZUB_EXPORT void ZUB_CALL SetLogCallback(ffgl::LogCallbackFunc callback) {
  zub::StoreLogCallback(callback);
}
}
