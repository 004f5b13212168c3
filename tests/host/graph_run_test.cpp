// The host's event loop against a graph that plays a script of events and a source that
// says where its transfer stands: whatever came before or after the end of the stream,
// the host reports what the source says (a source that broke off, with or without an
// event, makes the run a broken one; one that ended, a complete one).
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

// A graph's control and events, and the source's state: GetEvent hands out the script's
// events in order, Stop queues what a source posts on its streaming thread only as it
// ends, and GetTransferState reports the given state.
class ScriptedGraph : public IMediaControl,
                      public IMediaEvent,
                      public IAMOpenProgress,
                      public IInternetSourceInfo2,
                      public test_support::CountedDouble {
 public:
  ScriptedGraph(std::vector<ScriptedEvent> script, std::vector<ScriptedEvent> on_stop, INETSOURCE_STATE state,
                HRESULT failure)
      : CountedDouble(test_support::Lifetime::kTestOwned),
        queue_(script.begin(), script.end()),
        on_stop_(std::move(on_stop)),
        state_(state),
        failure_(failure) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv != nullptr && IsEqualIID(riid, IID_IMediaEvent))
      return test_support::AnswerWith(static_cast<IMediaEvent*>(this), ppv);
    if (ppv != nullptr && IsEqualIID(riid, IID_IAMOpenProgress))
      return test_support::AnswerWith(static_cast<IAMOpenProgress*>(this), ppv);
    if (ppv != nullptr && IsEqualIID(riid, IID_IInternetSourceInfo2))
      return test_support::AnswerWith(static_cast<IInternetSourceInfo2*>(this), ppv);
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
    *total = 0;
    *current = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AbortOperation() override { return S_FALSE; }

  HRESULT STDMETHODCALLTYPE GetTotalLength(ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContentType(LPWSTR*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetHeaderLength(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetUserName(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPassword(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetText(INETSOURCE_TEXT, LPWSTR* text) override {
    *text = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetLength(ULONGLONG* length, BOOL* known) override {
    *length = 0;
    *known = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCounts(ULONGLONG* stream, ULONGLONG* body) override {
    if (stream != nullptr) *stream = 0;
    if (body != nullptr) *body = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTransferState(INETSOURCE_STATE* state, HRESULT* failure) override {
    *state = state_;
    *failure = failure_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTitle(ULONG, LPWSTR*, LPWSTR*, ULONGLONG*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetReconnects(ULONG*, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMetadata(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetReconnect(BOOL, ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetUserAgent(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStartPosition(ULONGLONG, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStartPosition(ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValidator(LPWSTR*, BOOL*) override { return E_NOTIMPL; }

 private:
  std::deque<ScriptedEvent> queue_;     // events GetEvent hands out next
  std::vector<ScriptedEvent> on_stop_;  // queued by the first Stop
  INETSOURCE_STATE state_;              // where the source says its transfer stands
  HRESULT failure_;                     // and why it failed
};

constexpr HRESULT kBroken = static_cast<HRESULT>(0x80072EFE);  // the connection was aborted

struct RunCase {
  const char* name;
  std::vector<ScriptedEvent> script;   // events while the graph runs
  std::vector<ScriptedEvent> on_stop;  // posted by the source as its thread ends
  INETSOURCE_STATE state;              // where the source says its transfer stands
  HRESULT failure;                     // and why it failed
  RunEnd expected;
  HRESULT expected_code;
  bool server_ended = false;  // the run says the server ended the stream
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class GraphRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(GraphRunTest, EndsAsTheEventsSay) {
  const RunCase& c = GetParam();
  ScriptedGraph graph(c.script, c.on_stop, c.state, c.failure);
  RunResult result;
  {
    FetchGraph g;
    IMediaControl* control = &graph;
    ASSERT_EQ(g.control.QueryFrom(control, IID_IMediaControl), S_OK);
    ASSERT_EQ(g.events.QueryFrom(control, IID_IMediaEvent), S_OK);
    ASSERT_EQ(g.progress.QueryFrom(control, IID_IAMOpenProgress), S_OK);
    ASSERT_EQ(g.info2.QueryFrom(control, IID_IInternetSourceInfo2), S_OK);
    SampleWriter writer;
    ProgressLine line(false);
    TransferFacts facts;
    result = RunGraph(&g, &writer, RunLimits{}, &line, FetchClock::now(), &facts);
  }
  EXPECT_EQ(result.end, c.expected);
  EXPECT_EQ(result.abort_code, c.expected_code);
  EXPECT_EQ(result.server_ended, c.server_ended);
  EXPECT_EQ(graph.References(), 0);
}

constexpr INETSOURCE_STATE kEnded = INETSOURCE_STATE_ENDED;
constexpr INETSOURCE_STATE kFailed = INETSOURCE_STATE_FAILED;
constexpr HRESULT kCutShort = HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED);

INSTANTIATE_TEST_SUITE_P(
    Events, GraphRunTest,
    ::testing::Values(
        RunCase{"Complete", {{EC_COMPLETE, S_OK}}, {}, kEnded, S_OK, RunEnd::kComplete, S_OK, true},
        RunCase{"AbortedByTheHost",
                {{EC_COMPLETE, S_OK}},
                {},
                INETSOURCE_STATE_ABORTED,
                S_OK,
                RunEnd::kComplete,
                S_OK},
        RunCase{"AbortBeforeTheEnd",
                {{EC_ERRORABORT, kBroken}},
                {},
                kFailed,
                kBroken,
                RunEnd::kBrokeOff,
                kBroken},
        RunCase{"AbortQueuedBehindTheEnd",
                {{EC_COMPLETE, S_OK}, {EC_ERRORABORT, kBroken}},
                {},
                kFailed,
                kBroken,
                RunEnd::kBrokeOff,
                kBroken},
        RunCase{"AbortPostedAsTheSourceStops",
                {{EC_COMPLETE, S_OK}},
                {{EC_ERRORABORT, kBroken}},
                kFailed,
                kBroken,
                RunEnd::kBrokeOff,
                kBroken},
        // A body short of its length: the source says so, and no event is needed.
        RunCase{"TheSourceSaysItBrokeOffWithoutAnEvent",
                {{EC_COMPLETE, S_OK}},
                {},
                kFailed,
                kCutShort,
                RunEnd::kBrokeOff,
                kCutShort},
        // The filter's own events between the samples change nothing of the end.
        RunCase{"FilterEventsBeforeTheEnd",
                {{INETSOURCE_EC_TITLE, 1}, {INETSOURCE_EC_STREAM_DROPPED, kBroken}, {EC_COMPLETE, S_OK}},
                {},
                kEnded,
                S_OK,
                RunEnd::kComplete,
                S_OK,
                true}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
