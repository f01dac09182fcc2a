#include <gtest/gtest.h>
#include "host/headless_gl.h"
TEST(Smoke, ContextComesUp) {
  std::string error;
  auto gl = zub::host::HeadlessGL::Create(&error);
  ASSERT_TRUE(gl) << error;
}
