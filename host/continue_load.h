// Opening the URL to continue a kept partial file (--continue): Load asks for the rest of
// the version the partial file's record names (IInternetSourceInfo2::SetStartPosition),
// and takes what the server gives: the rest from the partial file's end, or the whole
// resource from 0 (a 200: the version changed or the server takes no ranges, a refused
// range, a length that is not the one recorded), never bytes of another version after the
// kept ones. Each time it starts from 0 it says why, in one line.
#pragma once

#include <functional>
#include <string>

#include "fetch_graph.h"
#include "graph_run.h"
#include "load_call.h"
#include "staged_output.h"

// Loads `url` (as Load takes it) into the graph's source, which no Load has seen yet, to
// continue the partial file `output` took (FindKept returned true). *from: where the
// output is to be written from, once loaded. A refused start is loaded again from 0,
// once; `say` is told each reason to start from 0.
LoadResult LoadToContinue(FetchGraph* g, const std::string& url, const StagedOutput& output,
                          const RunLimits& limits, ULONGLONG* from,
                          const std::function<void(const std::string&)>& say);
