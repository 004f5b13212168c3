/*
 * A filter's pins are handed out one after another, each with a reference for the caller. The
 * enumerator works on a snapshot of the filter's pin count and version. When the version changes,
 * Next starts over with a new snapshot, and the list of pins already handed out keeps it from
 * giving the same pin twice. Skip and Clone report the change instead, and Reset forgets the list
 * as well.
 */
#include "framework/pin_enumerator.h"

#include <new>

#include "framework/com_object.h"
#include "framework/filter_base.h"
#include "framework/pin_base.h"

PinEnumerator::PinEnumerator(FilterBase* filter, const PinEnumerator* copy)
    : filter_(filter), position_(0), pin_count_(0), pin_version_(0) {
  // Held until the destructor, because each method asks the filter for its pins or version.
  filter_->BaseFilter()->AddRef();
  if (copy != nullptr) {
    position_ = copy->position_;
    pin_count_ = copy->pin_count_;
    pin_version_ = copy->pin_version_;
    // A short copy is not reported: at worst a pin is handed out again after a resync.
    handed_out_.AppendAll(copy->handed_out_);
  } else {
    pin_version_ = filter_->PinVersion();
    pin_count_ = filter_->PinCount();
  }
}

PinEnumerator::~PinEnumerator() { filter_->BaseFilter()->Release(); }

// The handed-out list stays, unlike in Reset. If A was given before B was added, the restart
// passes over A and yields B.
void PinEnumerator::Resync() {
  pin_version_ = filter_->PinVersion();
  pin_count_ = filter_->PinCount();
  position_ = 0;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (pins == nullptr) return E_POINTER;
  if (fetched != nullptr) {
    *fetched = 0;
  } else if (count > 1) {
    return E_INVALIDARG;
  }
  if (filter_->PinVersion() != pin_version_) Resync();

  LONG left = pin_count_ - position_;
  // With 5 pins, position 3 and a count of 4, 2 are left, so 2 are wanted and the call ends with
  // S_FALSE.
  ULONG wanted = left <= 0 ? 0 : (static_cast<ULONG>(left) < count ? static_cast<ULONG>(left) : count);
  if (wanted == 0) return S_FALSE;

  ULONG placed = 0;
  PointerList::Node* first_new = handed_out_.Last();  // handed-out pins before this call end here
  while (position_ != pin_count_) {
    LONG index = position_++;
    PinBase* pin = filter_->PinAt(index);
    if (pin == nullptr) {
      // The pin set shrank under the snapshot: nothing of this call is handed out, so
      // the pins placed so far are given back and forgotten again.
      for (ULONG i = 0; i < placed; ++i) {
        pins[i]->Release();
        pins[i] = nullptr;
      }
      // A null marker means the list was empty before this call, so everything in it is new and
      // removal starts at the first node.
      PointerList::Node* node = first_new != nullptr ? first_new->next : handed_out_.First();
      while (node != nullptr) {
        // Read before Remove, after which the node can no longer be used.
        PointerList::Node* next = node->next;
        handed_out_.Remove(node);
        node = next;
      }
      return VFW_E_ENUM_OUT_OF_SYNC;
    }
    // A repeated pin uses up a position but not a place in the result, so the loop goes on to the
    // next index.
    if (handed_out_.FindNode(pin) != nullptr) continue;
    IPin* ipin = pin->PinInterface();
    pins[placed++] = ipin;
    ipin->AddRef();
    handed_out_.Append(pin);  // a failed append is not reported
    if (--wanted == 0) break;
  }
  if (fetched != nullptr) *fetched = placed;
  return placed == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Skip(ULONG count) {
  if (filter_->PinVersion() != pin_version_) return VFW_E_ENUM_OUT_OF_SYNC;
  LONG left = pin_count_ - position_;
  // All or nothing: with 2 left, skipping 3 returns S_FALSE and does not move. Skipped pins are
  // not listed as handed out, so a later resync can still yield them.
  if (left < 0 || count > static_cast<ULONG>(left)) return S_FALSE;
  position_ += static_cast<LONG>(count);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Reset() {
  pin_version_ = filter_->PinVersion();
  pin_count_ = filter_->PinCount();
  position_ = 0;
  // Clearing the list lets the pins given earlier be handed out again.
  handed_out_.Clear();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Clone(IEnumPins** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  // A clone copies the snapshot, so one that is out of date is refused here.
  if (filter_->PinVersion() != pin_version_) return VFW_E_ENUM_OUT_OF_SYNC;
  *enumerator = new (std::nothrow) PinEnumerator(filter_, this);
  return *enumerator == nullptr ? E_OUTOFMEMORY : S_OK;
}
