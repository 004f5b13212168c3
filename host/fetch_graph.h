// FetchGraph: the objects of one fetch (the filter graph manager, the internet source
// filter created by its class identifier through the registry, or straight from its
// library for the demo, the host's sink) and
// their interfaces, released in the right order whatever way the fetch ends.
#pragma once

#include <string>

#include "com_ref.h"
#include "inetsource/inetsource.h"
#include "platform/platform.h"
#include "sink_filter.h"

class SampleWriter;

class FetchGraph {
 public:
  ~FetchGraph() { TearDown(); }

  // Creates the graph and the source filter (from the library's class factory when one
  // is named, else through the registry), hands it the credentials (when the user is not
  // empty) and adds it to the graph. False with a one-line reason.
  bool CreateSource(const std::string& library, const std::string& user, const std::string& password,
                    std::string* error);
  // Adds the sink writing through the writer and connects the source's output to it.
  bool ConnectSink(SampleWriter* writer, std::string* error);

  // Stops the graph, breaks the connection and takes the filters out, so that no
  // reference cycle between the two filters outlives the graph.
  void TearDown();

  ComRef<IGraphBuilder> graph;
  ComRef<IBaseFilter> source;
  ComRef<IFileSourceFilter> file_source;
  ComRef<IInternetSourceInfo> info;
  ComRef<IAMOpenProgress> progress;  // optional: null when the filter has none
  ComRef<IPin> source_out;
  ComRef<IMediaControl> control;
  ComRef<IMediaEvent> events;
  SinkFilter* sink = nullptr;  // one reference held, or null
};
