// FillResult: what one fill of a sample came to, for the stream pin's buffer loop. It is
// kept apart from the status codes a fill meets on its way (a sample's GetTime answers
// VFW_S_NO_STOP_TIME, a success), so that no code passed through can be taken for the
// end of the data or for an interruption and stop the stream without a word.
#pragma once

#include "platform/platform.h"

class FillResult {
 public:
  enum class Kind {
    kSample,       // the sample is filled: deliver it
    kEnd,          // the data has ended: end-of-stream, nothing delivered
    kInterrupted,  // a stop cut the fill short: the data goes on in the next run
    kFailed,       // the data cannot be had: end-of-stream, then EC_ERRORABORT with failure()
  };

  static FillResult Sample() { return FillResult(Kind::kSample, S_OK); }
  static FillResult End() { return FillResult(Kind::kEnd, S_OK); }
  static FillResult Interrupted() { return FillResult(Kind::kInterrupted, S_OK); }
  // A success code is no failure's reason: E_UNEXPECTED stands in for it.
  static FillResult Failed(HRESULT failure) {
    return FillResult(Kind::kFailed, FAILED(failure) ? failure : E_UNEXPECTED);
  }

  Kind kind() const { return kind_; }
  // The failure of a kFailed result; S_OK for the others.
  HRESULT failure() const { return failure_; }

 private:
  FillResult(Kind kind, HRESULT failure) : kind_(kind), failure_(failure) {}

  Kind kind_;        // what the fill came to
  HRESULT failure_;  // why it failed (kFailed only)
};
