// The host's event loop against a graph that plays a script of events: an error the
// source posts after its end of stream, or a body short of its length, still makes the
// run a broken one.
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <utility>
#include <vector>

#include "graph_run.h"
#include "sample_writer.h"
#include "support/counted_double.h"

namespace {

// One event the graph hands out.
struct ScriptedEvent {
  LONG code;
  LONG_PTR param1;
};

// A graph's control and events, and the source's progress: GetEvent hands out the
// script's events in order, Stop queues what a source posts on its streaming thread only
// as it ends, and QueryProgress reports the given length and count.
class ScriptedGraph : public IMediaControl,
                      public IMediaEvent,
                      public IAMOpenProgress,
                      public test_support::CountedDouble {
 public:
  ScriptedGraph(std::vector<ScriptedEvent> script, std::vector<ScriptedEvent> on_stop, LONGLONG total,
                LONGLONG current)
      : CountedDouble(test_support::Lifetime::kTestOwned),
        queue_(script.begin(), script.end()),
        on_stop_(std::move(on_stop)),
        total_(total),
        current_(current) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv != nullptr && IsEqualIID(riid, IID_IMediaEvent))
      return test_support::AnswerWith(static_cast<IMediaEvent*>(this), ppv);
    if (ppv != nullptr && IsEqualIID(riid, IID_IAMOpenProgress))
      return test_support::AnswerWith(static_cast<IAMOpenProgress*>(this), ppv);
    return test_support::AnswerQuery(static_cast<IMediaControl*>(this), riid, ppv, {IID_IMediaControl});
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, DWORD, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, DWORD, LONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(LONG, REFIID, DWORD, WORD, void*, void*, void*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE Run() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override {
    queue_.insert(queue_.end(), on_stop_.begin(), on_stop_.end());
    on_stop_.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RenderFile(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE StopWhenReady() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG) override {
    if (queue_.empty()) return E_ABORT;  // no event within the wait
    *code = queue_.front().code;
    *param1 = queue_.front().param1;
    *param2 = 0;
    queue_.pop_front();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE QueryProgress(LONGLONG* total, LONGLONG* current) override {
    *total = total_;
    *current = current_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AbortOperation() override { return S_FALSE; }

 private:
  std::deque<ScriptedEvent> queue_;     // events GetEvent hands out next
  std::vector<ScriptedEvent> on_stop_;  // queued by the first Stop
  LONGLONG total_;                      // the body's length, 0 when unknown
  LONGLONG current_;                    // the bytes received
};

constexpr HRESULT kBroken = static_cast<HRESULT>(0x80072EFE);  // the connection was aborted

struct RunCase {
  const char* name;
  std::vector<ScriptedEvent> script;   // events while the graph runs
  std::vector<ScriptedEvent> on_stop;  // posted by the source as its thread ends
  LONGLONG total;                      // the body's length the source reports, 0: unknown
  LONGLONG current;                    // the bytes it received
  RunEnd expected;
  HRESULT expected_code;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class GraphRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(GraphRunTest, EndsAsTheEventsSay) {
  const RunCase& c = GetParam();
  ScriptedGraph graph(c.script, c.on_stop, c.total, c.current);
  RunResult result;
  {
    FetchGraph g;
    IMediaControl* control = &graph;
    ASSERT_EQ(g.control.QueryFrom(control, IID_IMediaControl), S_OK);
    ASSERT_EQ(g.events.QueryFrom(control, IID_IMediaEvent), S_OK);
    ASSERT_EQ(g.progress.QueryFrom(control, IID_IAMOpenProgress), S_OK);
    SampleWriter writer;
    ProgressLine line(false);
    TransferFacts facts;
    result = RunGraph(&g, &writer, RunLimits{}, &line, FetchClock::now(), &facts);
  }
  EXPECT_EQ(result.end, c.expected);
  EXPECT_EQ(result.abort_code, c.expected_code);
  EXPECT_EQ(graph.References(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Events, GraphRunTest,
    ::testing::Values(
        RunCase{"Complete", {{EC_COMPLETE, S_OK}}, {}, 100000, 100000, RunEnd::kComplete, S_OK},
        RunCase{"CompleteWithoutALength", {{EC_COMPLETE, S_OK}}, {}, 0, 20000, RunEnd::kComplete, S_OK},
        RunCase{"AbortBeforeTheEnd", {{EC_ERRORABORT, kBroken}}, {}, 0, 0, RunEnd::kBrokeOff, kBroken},
        RunCase{"AbortQueuedBehindTheEnd",
                {{EC_COMPLETE, S_OK}, {EC_ERRORABORT, kBroken}},
                {},
                0,
                0,
                RunEnd::kBrokeOff,
                kBroken},
        RunCase{"AbortPostedAsTheSourceStops",
                {{EC_COMPLETE, S_OK}},
                {{EC_ERRORABORT, kBroken}},
                0,
                0,
                RunEnd::kBrokeOff,
                kBroken},
        RunCase{"ShortOfItsLengthWithoutAnAbort",
                {{EC_COMPLETE, S_OK}},
                {},
                100000,
                20000,
                RunEnd::kBrokeOff,
                HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED)}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
