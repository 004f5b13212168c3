// Tiny filters for the filter graph manager's tests: plain COM objects with just
// enough IBaseFilter and IPin to be added, connected, driven and enumerated, and a
// log of what the graph asked of them ("Pause Sink", "Run Source", ...).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/dshow.h"
#include "support/call_log.h"
#include "support/counted_double.h"

namespace media_fakes {

using test_support::AnswerQuery;
using test_support::CallLog;
using test_support::CountedDouble;

class FakeFilter;

class FakePin final : public IPin {
 public:
  FakePin(FakeFilter* owner, PIN_DIRECTION direction) : owner_(owner), direction_(direction) {}
  ~FakePin() {
    if (peer_ != nullptr) peer_->Release();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return AnswerQuery(static_cast<IPin*>(this), riid, ppv, {IID_IPin});
  }
  // A pin's references are its filter's.
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override {
    last_connect_type = type;
    if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = receive_pin->ReceiveConnection(this, type);
    if (FAILED(hr)) return hr;
    peer_ = receive_pin;
    peer_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE*) override {
    if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    peer_ = connector;
    peer_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    ++disconnects;
    if (peer_ == nullptr) return S_FALSE;
    peer_->Release();
    peer_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
    if (pin == nullptr) return E_POINTER;
    *pin = peer_;
    if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
    *direction = direction_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  bool connected() const { return peer_ != nullptr; }

  const AM_MEDIA_TYPE* last_connect_type = nullptr;  // the type the last Connect was given
  int disconnects = 0;                               // Disconnect calls

 private:
  FakeFilter* owner_;        // the filter, which holds the references
  PIN_DIRECTION direction_;  // the pin's direction
  IPin* peer_ = nullptr;     // the connected pin, with a reference
};

class FakePinEnumerator final : public IEnumPins, public CountedDouble {
 public:
  explicit FakePinEnumerator(std::vector<IPin*> pins) : pins_(std::move(pins)) {
    for (IPin* pin : pins_) pin->AddRef();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return AnswerQuery(static_cast<IEnumPins*>(this), riid, ppv, {IID_IEnumPins});
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
    ULONG done = 0;
    while (done < count && position_ < pins_.size()) {
      pins[done] = pins_[position_++];
      pins[done++]->AddRef();
    }
    if (fetched != nullptr) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins**) override { return E_NOTIMPL; }

 private:
  ~FakePinEnumerator() override {
    for (IPin* pin : pins_) pin->Release();
  }

  std::vector<IPin*> pins_;   // the filter's pins, each with a reference
  std::size_t position_ = 0;  // the next pin
};

// A filter with the given pins. Answers of its state operations can be scripted;
// with misc_flags set it also offers IAMFilterMiscFlags.
class FakeFilter final : public IBaseFilter, public IAMFilterMiscFlags, public CountedDouble {
 public:
  FakeFilter(CallLog* log, std::string name, int inputs, int outputs) : log_(log), name_(std::move(name)) {
    for (int i = 0; i < inputs; ++i) pins_.push_back(new FakePin(this, PINDIR_INPUT));
    for (int i = 0; i < outputs; ++i) pins_.push_back(new FakePin(this, PINDIR_OUTPUT));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv != nullptr && IsEqualIID(riid, IID_IAMFilterMiscFlags) && misc_flags >= 0)
      return test_support::AnswerWith(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return AnswerQuery(static_cast<IBaseFilter*>(this), riid, ppv,
                       {IID_IBaseFilter, IID_IMediaFilter, IID_IPersist});
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    *clsid = CLSID_NULL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    log_->Add("Stop " + name_);
    state = State_Stopped;
    if (on_stop) on_stop();
    return stop_result;
  }
  HRESULT STDMETHODCALLTYPE Pause() override {
    log_->Add("Pause " + name_);
    if (SUCCEEDED(pause_result)) state = State_Paused;
    return pause_result;
  }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override {
    log_->Add("Run " + name_);
    run_start = start;
    if (SUCCEEDED(run_result)) state = State_Running;
    return run_result;
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* out) override {
    *out = state;
    return get_state_result;
  }
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* new_clock) override {
    log_->Add("SetSyncSource " + name_);
    if (new_clock != nullptr) new_clock->AddRef();
    if (clock != nullptr) clock->Release();
    clock = new_clock;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** enumerator) override {
    *enumerator = new FakePinEnumerator(std::vector<IPin*>(pins_.begin(), pins_.end()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* new_graph, LPCWSTR new_name) override {
    if (FAILED(join_result)) return join_result;
    graph = new_graph;
    graph_name = new_name != nullptr ? std::u16string(new_name) : std::u16string();
    log_->Add(new_graph != nullptr ? "Join " + name_ : "Leave " + name_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  ULONG STDMETHODCALLTYPE GetMiscFlags() override { return static_cast<ULONG>(misc_flags); }

  FakePin* pin(std::size_t index) { return pins_[index]; }
  IBaseFilter* base() { return this; }
  // The filter's IBaseFilter pointer as a renderer names itself in EC_COMPLETE.
  LONG_PTR self() { return reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)); }

  std::function<void()> on_stop;       // runs inside Stop, when set
  HRESULT pause_result = S_OK;         // what Pause answers
  HRESULT run_result = S_OK;           // what Run answers
  HRESULT stop_result = S_OK;          // what Stop answers
  HRESULT get_state_result = S_OK;     // what GetState answers
  HRESULT join_result = S_OK;          // what JoinFilterGraph answers
  int misc_flags = -1;                 // IAMFilterMiscFlags answer, or -1 for no such interface
  FILTER_STATE state = State_Stopped;  // the state last asked for
  REFERENCE_TIME run_start = -1;       // the start time of the last Run
  IReferenceClock* clock = nullptr;    // the clock set, with a reference
  IFilterGraph* graph = nullptr;       // the graph joined (no reference)
  std::u16string graph_name;           // the name given by the graph

 private:
  ~FakeFilter() override {
    for (FakePin* pin : pins_) delete pin;
    if (clock != nullptr) clock->Release();
  }

  CallLog* log_;                // where the graph's calls are written
  std::string name_;            // the filter's name in the log
  std::vector<FakePin*> pins_;  // inputs first, owned
};

inline ULONG FakePin::AddRef() { return owner_->AddRef(); }
inline ULONG FakePin::Release() { return owner_->Release(); }
inline HRESULT FakePin::QueryPinInfo(PIN_INFO* info) {
  info->pFilter = owner_;
  owner_->AddRef();
  info->dir = direction_;
  info->achName[0] = 0;
  return S_OK;
}

}  // namespace media_fakes
