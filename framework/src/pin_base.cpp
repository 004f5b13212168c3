/*
 * Common pin behavior lives here: identity, the peer and agreed type of a connection, and default
 * steps that derived pins replace. The connection protocol calls CheckPeer, SetConnectionType and
 * FinishConnection in turn, and ReleasePeer to undo them. A pin has no lifetime of its own, since
 * its reference counting goes to the filter. The connection queries report the state that the
 * protocol leaves in connected_ and connection_type_.
 */
#include "framework/pin_base.h"

#include <cstring>
#include <new>

#include "framework/filter_base.h"
#include "framework/media_type_enumerator.h"

namespace {

// A record received across an interface, viewed as the MediaType it is laid out as.
const MediaType* AsMediaType(const AM_MEDIA_TYPE* type) { return static_cast<const MediaType*>(type); }

}  // namespace

PinBase::PinBase(FilterBase* filter, platform::CriticalSection* lock, LPCWSTR name, PIN_DIRECTION direction)
    : ComObject(nullptr),
      name_(nullptr),
      connected_(nullptr),
      direction_(direction),
      lock_(lock),
      reconnect_while_active_(false),
      own_types_first_(false),
      filter_(filter),
      quality_sink_(nullptr),
      media_type_version_(1),
      segment_start_(0),
      segment_stop_(0x7FFFFFFFFFFFFFFFLL),
      segment_rate_(1.0) {
  if (name != nullptr) {
    int length = lstrlenW(name);
    // One more than the length holds the terminator: a name of 2 characters takes 3. If memory
    // runs out the pin stays nameless, and QueryPinInfo reports an empty string.
    name_ = new (std::nothrow) WCHAR[length + 1];
    if (name_ != nullptr) std::memcpy(name_, name, (length + 1) * sizeof(WCHAR));
  }
}

PinBase::~PinBase() {
  // A pin destroyed while still connected gives back its reference on the peer rather
  // than leak it; what derived pins acquired they give back in their own destructors.
  if (connected_ != nullptr) {
    connected_->Release();
    connected_ = nullptr;
  }
  delete[] name_;
}

HRESULT STDMETHODCALLTYPE PinBase::InnerQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualIID(riid, IID_IPin)) return HandOutInterface(static_cast<IPin*>(this), ppv);
  if (IsEqualIID(riid, IID_IQualityControl))
    return HandOutInterface(static_cast<IQualityControl*>(this), ppv);
  return ComObject::InnerQueryInterface(riid, ppv);
}

// References on the pin are counted on the filter, so a client holding only a pin keeps the whole
// filter alive.
ULONG STDMETHODCALLTYPE PinBase::InnerAddRef() { return filter_->BaseFilter()->AddRef(); }

ULONG STDMETHODCALLTYPE PinBase::InnerRelease() { return filter_->BaseFilter()->Release(); }

// Enumerators compare this with the version they started from and report VFW_E_ENUM_OUT_OF_SYNC
// when it differs.
LONG PinBase::MediaTypeVersion() { return media_type_version_; }

// By default there is nothing to prepare; OutputPinBase commits its allocator here and decommits
// it in Deactivate.
HRESULT PinBase::Activate() { return S_OK; }

HRESULT PinBase::Deactivate() { return S_OK; }

HRESULT PinBase::StartRunning(REFERENCE_TIME /*start*/) { return S_OK; }

HRESULT PinBase::SetConnectionType(const MediaType* type) {
  // A deep copy is needed because TryEnumeratedTypes frees the candidate record as soon as the
  // attempt is over.
  HRESULT hr = connection_type_.CopyFrom(*type);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT PinBase::CheckPeer(IPin* peer) {
  PIN_DIRECTION peer_direction;
  // Only a peer known to have the same direction is refused, such as output to output. One that
  // fails to tell its direction passes.
  if (SUCCEEDED(peer->QueryDirection(&peer_direction)) && peer_direction == direction_) {
    return VFW_E_INVALID_DIRECTION;
  }
  return S_OK;
}

// An override must tolerate repeated calls and half-made connections, since the protocol also
// calls it after CheckPeer has failed.
HRESULT PinBase::ReleasePeer() { return S_OK; }

HRESULT PinBase::FinishConnection(IPin* /*peer*/) { return S_OK; }

HRESULT STDMETHODCALLTYPE PinBase::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  IPin* peer = connected_;
  *pin = peer;
  if (peer == nullptr) return VFW_E_NOT_CONNECTED;
  // The caller gets a reference of its own and must release it. Without a peer it has received
  // null.
  peer->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  // The lock keeps the connection and its type from changing during the copy.
  platform::AutoLock hold(lock_);
  if (connected_ == nullptr) {
    // The caller gets a defined record even on failure, with no format block or pUnk to free.
    ResetMediaType(type);
    return VFW_E_NOT_CONNECTED;
  }
  // A format block that cannot be copied still leaves a usable record behind.
  DeepCopyMediaType(type, &connection_type_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = filter_ != nullptr ? filter_->BaseFilter() : nullptr;
  // The caller must release pFilter when done with the info.
  if (info->pFilter != nullptr) info->pFilter->AddRef();
  if (name_ != nullptr) {
    // The limit includes the terminator, so a longer name is cut to 127 characters.
    lstrcpynW(info->achName, name_, 128);
  } else {
    info->achName[0] = 0;
  }
  info->dir = direction_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  HRESULT hr = CheckProposedType(AsMediaType(type));
  // A refusal is an answer here and not an error, so every failure code becomes S_FALSE.
  return FAILED(hr) ? S_FALSE : hr;
}

HRESULT STDMETHODCALLTYPE PinBase::EnumMediaTypes(IEnumMediaTypes** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = new (std::nothrow) MediaTypeEnumerator(this, nullptr);
  return *enumerator == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryInternalConnections(IPin** /*pins*/, ULONG* /*count*/) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PinBase::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  segment_start_ = start;
  segment_stop_ = stop;
  segment_rate_ = rate;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::Notify(IBaseFilter* /*self*/, Quality /*q*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PinBase::SetSink(IQualityControl* sink) {
  platform::AutoLock hold(lock_);
  // Stored without AddRef, so the pin does not keep the sink alive.
  quality_sink_ = sink;
  return S_OK;
}
