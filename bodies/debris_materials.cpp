#include "bodies/debris_materials.h"

#include <algorithm>
#include <cmath>

namespace zub {

int DebrisMaterialRow(float materialOption, int autoRow) {
  if (!std::isfinite(materialOption)) return -1;
  const long option = std::lround(std::clamp(materialOption, -1.f, 64.f));
  if (option <= 0) return -1;
  const int row = option == 1 ? autoRow : static_cast<int>(option) - 2;
  return std::clamp(row, 0, kDebrisMaterialCount - 1);
}

}  // namespace zub
