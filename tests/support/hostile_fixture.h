// The end-to-end fixture for hostile servers and callers: the source fixture, plus
// timing of Load, Stop and the final release, and a check when the test ends that the
// filter gave back its threads and objects.
#pragma once

#include <string>

#include "support/source_fixture.h"

namespace test_support {

class HostileFixture : public SourceFixture {
 protected:
  // Only a hang fails a test; the real figures are printed for the record.
  static constexpr double kHangMs = 2000;

  void SetUp() override;
  void TearDown() override;

  // Load with the time it took in milliseconds.
  HRESULT TimedLoad(const std::string& url, double* ms);
  // Stop, failing the test when it takes longer than kHangMs; returns the milliseconds.
  double TimedStop();
  // Releases the filter the same way, and checks no object of the library is left.
  double TimedRelease();
  // Prints one line "[hostile] <name> load=... stop=... release=... bytes=..." for the
  // record; bytes is what reached the downstream pin.
  void Record(const std::string& name, double load_ms, double stop_ms, double release_ms);

  int threads_before_ = 0;  // threads of the process when the test began
};

// Waits up to two seconds for the process to be back at `threads` threads; the count
// at the end.
int WaitForThreadCount(int threads);

}  // namespace test_support
