// A fixture that gives each test a tracer in its initial state (level 1, no hooks, the data service's
// configuration not yet run, no journal) and an empty error slot on the thread, and restores that afterwards.
#pragma once

#include <gtest/gtest.h>

#include "globalinclude/gxcetracer.h"
#include "platform/com/errorinfo.h"

class TracerStateReset : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  static void Reset() {
    DataServiceGXCETracer::ResetForTesting();
    GXCETracer::Instance().ResetForTesting();
    (void)SetErrorInfo(0, nullptr);
  }
};
