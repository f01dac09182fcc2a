#include "support/glsl_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zub::test {
namespace {

// One program in which pixel x of a row target evaluates expression x.
bool BuildCaseProgram(PixelProbe& probe, const std::vector<std::string>& exprs, const std::string& helpers,
                      std::string* log) {
  std::string body = "uniform float uZero;\n" + helpers +
                     "\nvoid main() {\n  int idx = int(gl_FragCoord.x);\n"
                     "  vec4 r = vec4(-7.0);\n";
  for (size_t i = 0; i < exprs.size(); ++i) {
    body += "  if (idx == " + std::to_string(i) + ") r = " + exprs[i] + ";\n";
  }
  body += "  fragColor = r;\n}\n";
  return probe.Build(LibraryProgramSource(body), log);
}

void SetFamilyDefaults(PixelProbe& probe, GLuint zero) {
  probe.BindTexture("inputTexture", 0, zero);
  probe.BindTexture("maskField", 1, zero);
  probe.BindTexture("motionField", 3, zero);
  probe.BindTexture("physField", 5, zero);
  probe.SetFloat("uZero", 0.0f);
  probe.SetVec2("maxUV", 1.0f, 1.0f);
  probe.SetVec2("resolution", 64.0f, 64.0f);
  probe.SetVec2("fieldTexel", 1.0f / 64.0f, 1.0f / 64.0f);
  probe.SetFloat("Scope", 1.0f);
  probe.SetFloat("Mask_Source", 0.0f);
  probe.SetFloat("Luma_Key", 0.5f);
  probe.SetFloat("Inertia", 1.0f);
}

}  // namespace

void CheckFamily(const std::vector<Group>& groups, const std::string& helpers) {
  std::vector<std::string> exprs;
  for (const Group& g : groups) {
    for (const Case& c : g.cases) exprs.push_back(c.expr);
  }
  const int total = static_cast<int>(exprs.size());

  PixelProbe probe;
  std::string log;
  ASSERT_TRUE(BuildCaseProgram(probe, exprs, helpers, &log)) << log;
  const GlHandle zero = MakeTexture(1, 1, {0.0f, 0.0f, 0.0f, 0.0f});

  int first = 0;
  for (const Group& g : groups) {
    SCOPED_TRACE(g.name);
    SetFamilyDefaults(probe, zero.get());
    if (g.setup) g.setup(probe);

    const std::vector<float> px = probe.Run(total, 1);
    ASSERT_EQ(px.size(), static_cast<size_t>(total) * 4);
    for (size_t k = 0; k < g.cases.size(); ++k) {
      const Case& c = g.cases[k];
      const float* got = &px[(static_cast<size_t>(first) + k) * 4];
      auto distance = [got](const Vec4& want) {
        float worst = 0.0f;
        for (int ch = 0; ch < 4; ++ch) {
          const float d = std::fabs(got[ch] - want[ch]);
          worst = std::isnan(d) ? INFINITY : std::max(worst, d);
        }
        return worst;
      };
      float worst = distance(c.want);
      if (c.alt) worst = std::min(worst, distance(*c.alt));
      const bool ok = c.differ ? worst > c.tol : worst <= c.tol;
      EXPECT_TRUE(ok) << c.expr << "\n  got  (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3]
                      << ")\n  want " << (c.differ ? "not " : "") << "(" << c.want[0] << ", " << c.want[1] << ", "
                      << c.want[2] << ", " << c.want[3] << ") within " << c.tol;
    }
    first += static_cast<int>(g.cases.size());
  }
}

std::vector<Vec4> Evaluate(const std::vector<std::string>& exprs, const ProbeSetup& setup, const std::string& helpers) {
  PixelProbe probe;
  std::string log;
  if (!BuildCaseProgram(probe, exprs, helpers, &log)) {
    ADD_FAILURE() << log;
    return {};
  }
  const GlHandle zero = MakeTexture(1, 1, {0.0f, 0.0f, 0.0f, 0.0f});
  SetFamilyDefaults(probe, zero.get());
  if (setup) setup(probe);
  const std::vector<float> px = probe.Run(static_cast<int>(exprs.size()), 1);
  if (px.size() != exprs.size() * 4) {
    ADD_FAILURE() << "no read-back";
    return {};
  }
  std::vector<Vec4> values(exprs.size());
  for (size_t i = 0; i < exprs.size(); ++i) std::copy_n(&px[i * 4], 4, values[i].begin());
  return values;
}

std::string Lit(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  std::string s = text;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace zub::test
