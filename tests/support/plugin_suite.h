// A test suite that drives the built plugin: loaded once for the suite in the tests' shared GL context,
// unloaded after it, with that context current for every test.
#ifndef ZUB_TESTS_SUPPORT_PLUGIN_SUITE_H
#define ZUB_TESTS_SUPPORT_PLUGIN_SUITE_H

#include <gtest/gtest.h>

#include <string>

#include "host/ffgl_host.h"
#include "support/gl_probe.h"

namespace zub::test {

// `Base` is ::testing::Test or a ::testing::TestWithParam<...>.
template <typename Base = ::testing::Test>
class PluginSuite : public Base {
 protected:
  static void SetUpTestSuite() {
    SharedGL();
    std::string error;
    host_ = host::PluginHost::Load(ZUB_PLUGIN_PATH, &error).release();
    ASSERT_NE(host_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(SharedGL().MakeCurrent());
  }

  static inline host::PluginHost* host_ = nullptr;
};

}  // namespace zub::test

#endif
