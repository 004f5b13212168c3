// What the filter graph manager needs to know about its filters' pins: which
// filters are renderers, the order in which state changes reach the filters, and
// how to cut a filter loose from its neighbours.
#pragma once

#include <vector>

#include "platform/dshow.h"

namespace platform {
namespace media {

// The object identity of an interface (its IUnknown), without a reference held.
IUnknown* Identity(IUnknown* object);

// The filter's pins, each with one reference the caller releases.
std::vector<IPin*> FilterPins(IBaseFilter* filter);

// A renderer is a filter that says so through IAMFilterMiscFlags; a filter without
// that interface is one when it has an input pin and no output pin.
bool IsRenderer(IBaseFilter* filter);

// The filters in the order state changes reach them: every filter after all the
// filters its output pins are connected to (renderers first, sources last); filters
// with no connection between them keep their relative order.
std::vector<IBaseFilter*> DownstreamFirst(const std::vector<IBaseFilter*>& filters);

// Disconnects every connected pin of the filter, and the pin at the other end.
void DisconnectPins(IBaseFilter* filter);

}  // namespace media
}  // namespace platform
