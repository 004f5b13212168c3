// The system reference clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/com.h"
#include "platform/dshow.h"

namespace {

// Compares the reference clock that COM creates for CLSID_SystemClock with
// std::chrono::steady_clock. SetUp enters COM before it asks for the clock, and TearDown releases
// the clock before leaving COM, skipping the release when creation failed.
class SystemClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                     reinterpret_cast<void**>(&clock_)));
  }
  void TearDown() override {
    if (clock_ != nullptr) clock_->Release();
    CoUninitialize();
  }

  // The monotonic time in 100-ns units, as the steady clock sees it.
  static REFERENCE_TIME Steady() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() /
           100;
  }

  IReferenceClock* clock_ = nullptr;
};

TEST_F(SystemClockTest, ReadsTheMonotonicClockInHundredNanosecondUnits) {
  for (int round = 0; round < 3; ++round) {
    // The clock is read between two steady readings in the same unit. The result can lie between
    // them without any tolerance only if both clocks count from the same origin.
    REFERENCE_TIME before = Steady();
    REFERENCE_TIME time = 0;
    ASSERT_TRUE(SUCCEEDED(clock_->GetTime(&time)));
    REFERENCE_TIME after = Steady();
    EXPECT_LE(before, time);
    EXPECT_GE(after, time);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(SystemClockTest, NeverGoesBackAndSaysWhenItDidNotMove) {
  REFERENCE_TIME last = 0;
  ASSERT_EQ(S_OK, clock_->GetTime(&last));  // the first reading is always new
  for (int i = 0; i < 100000; ++i) {
    REFERENCE_TIME time = 0;
    HRESULT hr = clock_->GetTime(&time);
    // S_OK must come with a strictly later time and S_FALSE with the same time again. Two calls
    // within one 100-ns unit therefore have to end in the second branch.
    if (hr == S_OK) {
      ASSERT_GT(time, last);
    } else {
      ASSERT_EQ(S_FALSE, hr);
      ASSERT_EQ(time, last);
    }
    last = time;
  }
}

TEST_F(SystemClockTest, RefusesNullAndOffersOnlyItsInterfaces) {
  EXPECT_EQ(E_POINTER, clock_->GetTime(nullptr));
  void* object = nullptr;
  EXPECT_EQ(E_NOINTERFACE, clock_->QueryInterface(IID_IMemAllocator, &object));
  EXPECT_EQ(nullptr, object);
  // A non-null outer object asks for aggregation, which the class refuses.
  IUnknown* outer = clock_;
  EXPECT_EQ(CLASS_E_NOAGGREGATION,
            CoCreateInstance(CLSID_SystemClock, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object));
}

}  // namespace
