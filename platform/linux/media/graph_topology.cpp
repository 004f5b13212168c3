// What the filter graph manager needs to know about its filters' pins.
#include "media/graph_topology.h"

#include <cstddef>
#include <functional>

namespace platform {
namespace media {

// Answers questions about a graph's structure by asking filters and pins through their COM
// interfaces, and takes connections apart. FilterPins returns pins that each carry a reference,
// which the caller must release; the loops here do so after using each pin. Identity and OwnerOf
// return addresses without a reference, fit for comparing while something else keeps the object
// alive. DownstreamFirst uses them to match the owner of a connected pin with a filter in its
// list.
IUnknown* Identity(IUnknown* object) {
  IUnknown* identity = nullptr;
  if (object == nullptr ||
      FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) {
    return object;
  }
  identity->Release();  // the object itself keeps it alive; only the address is wanted
  return identity;
}

std::vector<IPin*> FilterPins(IBaseFilter* filter) {
  std::vector<IPin*> pins;
  IEnumPins* enumerator = nullptr;
  if (FAILED(filter->EnumPins(&enumerator)) || enumerator == nullptr) return pins;
  for (;;) {
    IPin* pin = nullptr;
    ULONG fetched = 0;
    if (enumerator->Next(1, &pin, &fetched) != S_OK || fetched != 1 || pin == nullptr) break;
    pins.push_back(pin);
  }
  enumerator->Release();
  return pins;
}

namespace {

bool IsOutput(IPin* pin) {
  // A pin whose direction cannot be queried counts as an input.
  PIN_DIRECTION direction = PINDIR_INPUT;
  return SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT;
}

// The identity of the filter that owns the pin, or null.
IUnknown* OwnerOf(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info)) || info.pFilter == nullptr) return nullptr;
  IUnknown* owner = Identity(info.pFilter);
  // QueryPinInfo hands out pFilter with a reference, which would leak without this.
  info.pFilter->Release();
  return owner;
}

}  // namespace

bool IsRenderer(IBaseFilter* filter) {
  IAMFilterMiscFlags* flags = nullptr;
  if (SUCCEEDED(filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags))) &&
      flags != nullptr) {
    // The filter's own answer is final. The pins are examined only when it lacks the interface,
    // and a filter without pins is then no renderer.
    bool renderer = (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
    flags->Release();
    return renderer;
  }
  bool inputs = false, outputs = false;
  for (IPin* pin : FilterPins(filter)) {
    (IsOutput(pin) ? outputs : inputs) = true;
    pin->Release();
  }
  return inputs && !outputs;
}

std::vector<IBaseFilter*> DownstreamFirst(const std::vector<IBaseFilter*>& filters) {
  std::vector<IUnknown*> identities;
  for (IBaseFilter* filter : filters) identities.push_back(Identity(filter));
  // downstream[i]: indexes of the filters that filter i's output pins feed.
  std::vector<std::vector<std::size_t>> downstream(filters.size());
  for (std::size_t i = 0; i < filters.size(); ++i) {
    for (IPin* pin : FilterPins(filters[i])) {
      IPin* peer = nullptr;
      if (IsOutput(pin) && SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) {
        IUnknown* owner = OwnerOf(peer);
        for (std::size_t j = 0; j < filters.size(); ++j) {
          // Identities are compared because one object may have a different pointer for each
          // interface. An owner outside the list matches nothing, and a filter feeding itself is
          // left out.
          if (identities[j] == owner && j != i) downstream[i].push_back(j);
        }
        peer->Release();
      }
      pin->Release();
    }
  }
  std::vector<IBaseFilter*> order;
  std::vector<char> visited(filters.size(), 0);
  std::function<void(std::size_t)> visit = [&](std::size_t i) {
    // Marked before the recursion, so a loop of connections ends.
    visited[i] = 1;
    for (std::size_t j : downstream[i]) {
      if (!visited[j]) visit(j);
    }
    // Added after everything it feeds: for source 0, transform 1 and renderer 2 in a chain, the
    // order is 2, 1, 0.
    order.push_back(filters[i]);
  };
  // Starting from each unvisited filter brings in unconnected ones and separate chains.
  for (std::size_t i = 0; i < filters.size(); ++i) {
    if (!visited[i]) visit(i);
  }
  return order;
}

void DisconnectPins(IBaseFilter* filter) {
  for (IPin* pin : FilterPins(filter)) {
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) {
      // Disconnect affects only the pin it is called on, so both ends are told. The reference from
      // ConnectedTo keeps the peer alive meanwhile.
      peer->Disconnect();
      pin->Disconnect();
      peer->Release();
    }
    pin->Release();
  }
}

}  // namespace media
}  // namespace platform
