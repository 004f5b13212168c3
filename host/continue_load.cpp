#include "continue_load.h"

#include "text.h"

namespace {

std::string Count(ULONGLONG value) { return std::to_string(static_cast<unsigned long long>(value)); }

LoadResult LoadOnce(FetchGraph* g, const std::string& url, const RunLimits& limits) {
  return LoadWithin(g->file_source.Get(), g->progress.Get(), url, limits.has_deadline, limits.deadline);
}

}  // namespace

LoadResult LoadToContinue(FetchGraph* g, const std::string& url, const StagedOutput& output,
                          const RunLimits& limits, ULONGLONG* from,
                          const std::function<void(const std::string&)>& say) {
  *from = 0;
  const std::string& partial = output.KeptPath();
  const PartRecord& record = output.KeptRecord();
  const ULONGLONG kept = output.KeptSize();
  HRESULT hr = g->info2 ? g->info2->SetStartPosition(kept, Widen(record.validator).c_str()) : E_NOINTERFACE;
  if (FAILED(hr)) {
    say(hr == E_NOINTERFACE ? "the registered source filter cannot continue a partial file; fetching " +
                                  partial + " from the start"
                            : "the version recorded for " + partial +
                                  " cannot be asked for; fetching it "
                                  "from the start");
    return LoadOnce(g, url, limits);
  }
  LoadResult load = LoadOnce(g, url, limits);
  if (load.end == LoadEnd::kFailed && load.hr == INETSOURCE_E_START_REFUSED) {
    // The start went with that Load: the next one asks from 0.
    say("the server would not continue " + partial + " (" +
        (load.reason.empty() ? ErrorText(load.hr) : load.reason) + "); fetching it from the start");
    return LoadOnce(g, url, limits);
  }
  if (load.end != LoadEnd::kLoaded) return load;
  ULONGLONG start = 0;
  ULONGLONG length = 0;
  BOOL known = FALSE;
  if (FAILED(g->info2->GetStartPosition(&start)) || start == 0) {
    say("the server sent the whole resource (its version changed, or it takes no ranges); fetching " +
        partial + " from the start");
    return load;
  }
  if (start != kept || FAILED(g->info2->GetLength(&length, &known)) || !known || length != record.length) {
    // The same validator for a resource of another length: another version within the
    // second its date names.
    say("the resource is now " + Count(length) + " bytes long, not " + Count(record.length) + "; fetching " +
        partial + " from the start");
    return LoadOnce(g, url, limits);
  }
  *from = kept;
  return load;
}
