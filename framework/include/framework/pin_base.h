// PinBase: the common base of every pin. It implements IPin and IQualityControl on a
// ComObject, holds the connection state (peer, agreed media type, direction, name) and
// carries out the connection protocol for both ends of a connection: Connect with its
// two-pass media-type agreement, ReceiveConnection, and Disconnect. What differs
// between kinds of pin is reached through the virtual hooks below.
//
// A pin has no lifetime of its own: its filter creates and deletes it, and every
// reference taken on one of its interfaces lands on the filter (InnerAddRef and
// InnerRelease go to the filter's IBaseFilter). A pin destroyed while still connected
// gives back its reference on the peer.
//
// Locking: Connect, ReceiveConnection, Disconnect, ConnectionMediaType and SetSink hold
// the filter's state lock for their whole extent, across every call into the peer and
// every hook (which may take the same lock again).
#pragma once

#include "framework/com_object.h"
#include "framework/media_type.h"
#include "platform/platform.h"

class FilterBase;

class PinBase : public ComObject, public IPin, public IQualityControl {
 public:
  // filter: the owning filter (no reference); lock: its state lock; name: copied (a
  // copy that cannot be made leaves the pin nameless).
  PinBase(FilterBase* filter, platform::CriticalSection* lock, LPCWSTR name, PIN_DIRECTION direction);
  ~PinBase() override;

  // IPin and IQualityControl, then ComObject's lookup.
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;
  // The filter's reference count.
  ULONG STDMETHODCALLTYPE InnerAddRef() override;
  ULONG STDMETHODCALLTYPE InnerRelease() override;

  // Hooks, in this order.
  // Changes when the pin's own media types change; the media-type enumerator compares it.
  virtual LONG MediaTypeVersion();
  // The filter leaves Stopped / stops; called for connected pins only. Default S_OK.
  virtual HRESULT Activate();
  virtual HRESULT Deactivate();
  // The filter runs with this stream start time. Default S_OK.
  virtual HRESULT StartRunning(REFERENCE_TIME start);
  // May the pin connect with this type? Only S_OK means yes.
  virtual HRESULT CheckProposedType(const MediaType* type) = 0;
  // Records the agreed type in the connection type (deep copy).
  virtual HRESULT SetConnectionType(const MediaType* type);
  // May the pin connect to this peer? Acquires what the connection needs from it. This
  // version refuses a peer of the same direction (VFW_E_INVALID_DIRECTION).
  virtual HRESULT CheckPeer(IPin* peer);
  // Gives back what CheckPeer and FinishConnection acquired. Default S_OK.
  virtual HRESULT ReleasePeer();
  // The last step of a connection, after both pins agreed. Default S_OK.
  virtual HRESULT FinishConnection(IPin* peer);
  // The pin's own media types by position: S_OK, VFW_S_NO_MORE_ITEMS past the end.
  virtual HRESULT GetMediaTypeAt(LONG position, MediaType* type) = 0;

  IMPLEMENT_FORWARDING_IUNKNOWN

  // IPin (QueryId, EndOfStream, BeginFlush and EndFlush are the derived pin's)
  HRESULT STDMETHODCALLTYPE Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** enumerator) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // IQualityControl
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* self, Quality q) override;
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

  // The pin's IPin sub-object.
  IPin* PinInterface() { return this; }
  // The peer, or null; "connected" means this is not null.
  IPin* ConnectedPin() const { return connected_; }
  bool IsConnected() const { return connected_ != nullptr; }
  FilterBase* Filter() const { return filter_; }
  // The agreed media type; meaningful while connected.
  const MediaType& ConnectionType() const { return connection_type_; }

 protected:
  // Steps of Connect, all under the state lock.
  // Agrees a type with the peer: a fully specified type is tried alone, otherwise the
  // peer's types and the pin's own are tried, the given type acting as a filter.
  HRESULT NegotiateMediaType(IPin* peer, const AM_MEDIA_TYPE* type);
  // Tries the types of one enumerator that match the filter type (null: all).
  HRESULT TryEnumeratedTypes(IPin* peer, const AM_MEDIA_TYPE* filter_type, IEnumMediaTypes* types);
  // One attempt with one type; leaves nothing acquired behind when it fails.
  HRESULT TryConnection(IPin* peer, const AM_MEDIA_TYPE* type);
  // Disconnect under the lock: S_FALSE when not connected.
  HRESULT DropConnection();

  WCHAR* name_;                      // reported by QueryPinInfo; owned, or null
  IPin* connected_;                  // the peer, one reference held, or null
  const PIN_DIRECTION direction_;    // PINDIR_INPUT or PINDIR_OUTPUT
  platform::CriticalSection* lock_;  // the owning filter's state lock, not owned
  bool reconnect_while_active_;      // a connection may be made while not stopped
  bool own_types_first_;             // agreement tries the pin's own types first
  FilterBase* const filter_;         // the owning filter, no reference
  IQualityControl* quality_sink_;    // recorded by SetSink, no reference
  LONG media_type_version_;          // returned by MediaTypeVersion; stays 1 here
  MediaType connection_type_;        // the agreed media type
  REFERENCE_TIME segment_start_;     // start given to the last NewSegment
  REFERENCE_TIME segment_stop_;      // stop given to the last NewSegment
  double segment_rate_;              // rate given to the last NewSegment
};
