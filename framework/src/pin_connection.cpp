// The connection protocol: Connect with its media-type agreement, ReceiveConnection and
// Disconnect. Everything here runs under the filter's state lock.
#include "framework/filter_base.h"
#include "framework/pin_base.h"

namespace {

const MediaType* AsMediaType(const AM_MEDIA_TYPE* type) { return static_cast<const MediaType*>(type); }

// A refusal by CheckProposedType as the connecting caller sees it.
HRESULT MapRefusal(HRESULT hr) {
  if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) return VFW_E_TYPE_NOT_ACCEPTED;
  return hr;
}

// Plain refusals, which never become the result of an agreement over several types.
bool IsIgnoredFailure(HRESULT hr) {
  return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

HRESULT STDMETHODCALLTYPE PinBase::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) {
  if (receive_pin == nullptr) return E_POINTER;
  platform::AutoLock hold(lock_);
  if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->IsStopped() && !reconnect_while_active_) return VFW_E_NOT_STOPPED;
  HRESULT hr = NegotiateMediaType(receive_pin, type);
  if (FAILED(hr)) {
    ReleasePeer();
    return hr;
  }
  return S_OK;
}

HRESULT PinBase::NegotiateMediaType(IPin* peer, const AM_MEDIA_TYPE* type) {
  if (type != nullptr && !AsMediaType(type)->IsIncomplete()) return TryConnection(peer, type);

  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    IPin* source = pass == (own_types_first_ ? 1 : 0) ? peer : static_cast<IPin*>(this);
    IEnumMediaTypes* types = nullptr;
    if (FAILED(source->EnumMediaTypes(&types)) || types == nullptr) continue;
    HRESULT hr = TryEnumeratedTypes(peer, type, types);
    types->Release();
    if (SUCCEEDED(hr)) return S_OK;
    if (!IsIgnoredFailure(hr)) result = hr;
  }
  return result;
}

HRESULT PinBase::TryEnumeratedTypes(IPin* peer, const AM_MEDIA_TYPE* filter_type, IEnumMediaTypes* types) {
  HRESULT hr = types->Reset();
  if (FAILED(hr)) return hr;
  HRESULT recorded = S_OK;
  for (;;) {
    AM_MEDIA_TYPE* candidate = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &candidate, &fetched) != S_OK) break;
    if (candidate == nullptr) break;  // a broken enumerator; do not spin on it
    if (filter_type != nullptr && !AsMediaType(candidate)->MatchesPattern(*filter_type)) {
      DestroyTaskMediaType(candidate);
      continue;
    }
    hr = TryConnection(peer, candidate);
    if (FAILED(hr) && !IsIgnoredFailure(hr) && SUCCEEDED(recorded)) recorded = hr;
    DestroyTaskMediaType(candidate);
    // The first type that connects ends the search (the pin is connected now).
    if (SUCCEEDED(hr)) return S_OK;
  }
  return FAILED(recorded) ? recorded : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT PinBase::TryConnection(IPin* peer, const AM_MEDIA_TYPE* type) {
  HRESULT hr = CheckPeer(peer);
  if (FAILED(hr)) {
    ReleasePeer();
    return hr;
  }
  hr = CheckProposedType(AsMediaType(type));
  if (hr != S_OK) {
    ReleasePeer();
    return MapRefusal(hr);
  }
  // Recorded before the peer is asked, so that the peer sees this pin connected with
  // the proposed type if it queries it from inside ReceiveConnection.
  connected_ = peer;
  peer->AddRef();
  hr = SetConnectionType(AsMediaType(type));
  if (SUCCEEDED(hr)) {
    hr = peer->ReceiveConnection(static_cast<IPin*>(this), type);
    if (SUCCEEDED(hr)) {
      hr = FinishConnection(peer);
      if (SUCCEEDED(hr)) return hr;
      peer->Disconnect();
    }
  }
  ReleasePeer();
  if (connected_ != nullptr) {
    connected_->Release();
    connected_ = nullptr;
  }
  // The type of a failed attempt stays recorded but holds nothing of the peer's.
  ReleaseMediaTypeContents(&connection_type_);
  return hr;
}

HRESULT STDMETHODCALLTYPE PinBase::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  platform::AutoLock hold(lock_);
  if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->IsStopped() && !reconnect_while_active_) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckPeer(connector);
  if (FAILED(hr)) {
    ReleasePeer();
    return hr;
  }
  hr = CheckProposedType(AsMediaType(type));
  if (hr != S_OK) {
    ReleasePeer();
    return MapRefusal(hr);
  }
  connected_ = connector;
  connector->AddRef();
  hr = SetConnectionType(AsMediaType(type));
  if (SUCCEEDED(hr)) hr = FinishConnection(connector);
  if (FAILED(hr)) {
    connected_->Release();
    connected_ = nullptr;
    ReleasePeer();
    ReleaseMediaTypeContents(&connection_type_);
    return hr;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::Disconnect() {
  platform::AutoLock hold(lock_);
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  return DropConnection();
}

HRESULT PinBase::DropConnection() {
  if (connected_ == nullptr) return S_FALSE;
  HRESULT hr = ReleasePeer();
  if (FAILED(hr)) return hr;
  connected_->Release();
  connected_ = nullptr;
  return S_OK;
}
