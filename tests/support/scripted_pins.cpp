/*
 * Plays the downstream side of a connection under the test's control: an input pin with settable
 * answers, an enumerator of the types it offers, and an allocator with a fixed pool of samples. A
 * sample leaves the pool through GetBuffer, is recorded by the pin's Receive, and goes back
 * through ReturnSample when its last reference is released, which wakes a GetBuffer waiting on an
 * empty pool. Calls that are logged go into the log before their arguments or scripted results are
 * looked at, so refused calls show up there too. The allocator owns its samples and has to outlive
 * every reference to them.
 */
#include "support/scripted_pins.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace test_support {

// ScriptedSample

ScriptedSample::ScriptedSample(ScriptedAllocator* owner, LONG size)
    : owner_(owner), size_(size), buffer_(static_cast<size_t>(size)) {}

ScriptedSample::~ScriptedSample() = default;

HRESULT STDMETHODCALLTYPE ScriptedSample::QueryInterface(REFIID riid, void** ppv) {
  return AnswerQuery(static_cast<IMediaSample*>(this), riid, ppv, {IID_IMediaSample});
}

ULONG STDMETHODCALLTYPE ScriptedSample::AddRef() { return static_cast<ULONG>(++refs_); }

// Reaching zero gives the sample back to its owner instead of deleting it. The result comes from
// the local count, because once returned the sample may already be handed out again with a new
// count. A release too many is counted in the owner's faults and answered with 0.
ULONG STDMETHODCALLTYPE ScriptedSample::Release() {
  LONG left = --refs_;
  if (left == 0) owner_->ReturnSample(this);
  if (left < 0) owner_->faults++;
  return static_cast<ULONG>(left < 0 ? 0 : left);
}

// Called by GetBuffer under the allocator's lock. The count is set to 1, the reference the caller
// of GetBuffer receives, and nothing of the previous use remains except the bytes in the buffer.
void ScriptedSample::HandOut() {
  refs_ = 1;
  length_ = 0;
  start_ = end_ = 0;
  tag = -1;
}

HRESULT STDMETHODCALLTYPE ScriptedSample::GetPointer(BYTE** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = buffer_.data();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  *start = start_;
  *end = end_;
  return S_OK;
}

// A null pointer leaves that time as it was; GetTime answers S_OK even if no time was set, with 0
// for both after a HandOut.
HRESULT STDMETHODCALLTYPE ScriptedSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (start != nullptr) start_ = *start;
  if (end != nullptr) end_ = *end;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > size_) return E_INVALIDARG;
  length_ = length;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  // S_FALSE with a null type says that the sample carries no format change.
  return S_FALSE;
}

// ScriptedAllocator

ScriptedAllocator::ScriptedAllocator(CallLog* log, int pool_size, LONG buffer_size) : log_(log) {
  // all_ owns the samples and keeps its order; out_ runs parallel to it by index, and free_ is
  // used as a stack.
  for (int i = 0; i < pool_size; ++i) {
    all_.push_back(new ScriptedSample(this, buffer_size));
    free_.push_back(all_.back());
    out_.push_back(false);
  }
  props_ = {pool_size, buffer_size, 1, 0};
}

// Deletes every sample whatever its count, so a reference still held at this point dangles.
ScriptedAllocator::~ScriptedAllocator() {
  for (ScriptedSample* sample : all_) delete sample;
}

HRESULT STDMETHODCALLTYPE ScriptedAllocator::QueryInterface(REFIID riid, void** ppv) {
  return AnswerQuery(static_cast<IMemAllocator*>(this), riid, ppv, {IID_IMemAllocator});
}

HRESULT STDMETHODCALLTYPE ScriptedAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                           ALLOCATOR_PROPERTIES* actual) {
  if (log_ != nullptr) log_->Add("SetProperties");
  if (request == nullptr || actual == nullptr) return E_POINTER;
  // Kept even when the scripted result refuses the request, so a test can check what was asked
  // for.
  last_request = *request;
  HRESULT hr = set_properties_result.load();
  if (FAILED(hr)) return hr;
  platform::AutoLock hold(&lock_);
  // The pool never grows or shrinks: with 3 samples, a request for 8 buffers of 4096 bytes is
  // answered with 3 of 4096, or of granted_buffer_size if that is not 0. Only the reported figures
  // change; the samples keep the size they were built with.
  props_.cBuffers = static_cast<LONG>(all_.size());
  props_.cbBuffer = granted_buffer_size.load() != 0 ? granted_buffer_size.load() : request->cbBuffer;
  props_.cbAlign = request->cbAlign;
  props_.cbPrefix = request->cbPrefix;
  *actual = props_;
  return hr;
}

HRESULT STDMETHODCALLTYPE ScriptedAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (props == nullptr) return E_POINTER;
  platform::AutoLock hold(&lock_);
  *props = props_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedAllocator::Commit() {
  if (log_ != nullptr) log_->Add("Commit");
  HRESULT hr = commit_result.load();
  if (FAILED(hr)) return hr;
  {
    platform::AutoLock hold(&lock_);
    committed_ = true;
  }
  changed_.Notify();
  return hr;
}

// Wakes a GetBuffer that waits on an empty pool, which then answers VFW_E_NOT_COMMITTED. Samples
// still out stay out and come back through their own Release. A scripted failure leaves the
// allocator committed.
HRESULT STDMETHODCALLTYPE ScriptedAllocator::Decommit() {
  if (log_ != nullptr) log_->Add("Decommit");
  HRESULT hr = decommit_result.load();
  if (FAILED(hr)) return hr;
  {
    platform::AutoLock hold(&lock_);
    committed_ = false;
  }
  changed_.Notify();
  return hr;
}

bool ScriptedAllocator::IsCommitted() {
  platform::AutoLock hold(&lock_);
  return committed_;
}

// Blocks until a sample is free or the allocator is not committed. The flags are ignored, so a
// caller asking not to wait waits as well.
HRESULT STDMETHODCALLTYPE ScriptedAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*,
                                                       REFERENCE_TIME*, DWORD) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  auto can_go_on = [&] { return !committed_ || !free_.empty(); };
  lock_.Lock();
  if (!can_go_on()) {
    // Counted as waiting only while the pool is really empty.
    ++waiting;
    lock_.Unlock();
    changed_.WaitLocked(&lock_, can_go_on, INFINITE);
    --waiting;
  }
  // The lock is held from here on.
  struct Unlock {
    platform::CriticalSection* lock;
    ~Unlock() { lock->Unlock(); }
  } unlock{&lock_};
  // Checked before the pool, so a decommit wins even when samples are free. Past this line free_
  // cannot be empty, as can_go_on held and the allocator is committed.
  if (!committed_) return VFW_E_NOT_COMMITTED;
  // The sample returned last goes out first; a new pool of 3 starts with all_[2].
  ScriptedSample* taken = free_.back();
  free_.pop_back();
  for (size_t i = 0; i < all_.size(); ++i) {
    if (all_[i] == taken) out_[i] = true;
  }
  taken->HandOut();
  ++handed_out;
  *sample = taken;
  return S_OK;
}

// Does nothing, because samples come back through their Release and ReturnSample.
HRESULT STDMETHODCALLTYPE ScriptedAllocator::ReleaseBuffer(IMediaSample*) { return S_OK; }

void ScriptedAllocator::ReturnSample(ScriptedSample* sample) {
  {
    platform::AutoLock hold(&lock_);
    for (size_t i = 0; i < all_.size(); ++i) {
      if (all_[i] != sample) continue;
      // An AddRef and Release on a sample already back take its count from 0 to 1 to 0 and lead
      // here again. Pushing it a second time would let GetBuffer give the same sample to two
      // holders.
      if (!out_[i]) {
        ++faults;
        return;
      }
      out_[i] = false;
    }
    free_.push_back(sample);
    ++returned;
  }
  // Notified after the lock is released, so that a woken GetBuffer does not run straight into it.
  changed_.Notify();
}

// ScriptedTypeEnumerator

std::atomic<int> ScriptedTypeEnumerator::live{0};

ScriptedTypeEnumerator::ScriptedTypeEnumerator(CallLog* log, const std::vector<const AM_MEDIA_TYPE*>& types)
    : log_(log) {
  // Counts the enumerators in existence, so one that is never released shows up as a count that
  // stays above zero.
  ++live;
  for (const AM_MEDIA_TYPE* type : types) {
    AM_MEDIA_TYPE copy;
    DeepCopyMediaType(&copy, type);
    types_.push_back(copy);
  }
}

ScriptedTypeEnumerator::~ScriptedTypeEnumerator() {
  --live;
  for (AM_MEDIA_TYPE& type : types_) ReleaseMediaTypeContents(&type);
}

HRESULT STDMETHODCALLTYPE ScriptedTypeEnumerator::QueryInterface(REFIID riid, void** ppv) {
  return AnswerQuery(static_cast<IEnumMediaTypes*>(this), riid, ppv, {IID_IEnumMediaTypes});
}

// Each record is allocated with CoTaskMemAlloc and holds a deep copy, so the caller frees both the
// contents and the record. With 2 types, Next(3) fetches 2 and answers S_FALSE, and a further
// Next(1) fetches 0.
HRESULT STDMETHODCALLTYPE ScriptedTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (log_ != nullptr) log_->Add("Enum.Next");
  ULONG done = 0;
  while (done < count && position_ < types_.size()) {
    auto* record = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    DeepCopyMediaType(record, &types_[position_++]);
    types[done++] = record;
  }
  if (fetched != nullptr) *fetched = done;
  return done == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE ScriptedTypeEnumerator::Skip(ULONG count) {
  // The position may pass the end, where Next finds nothing. Of 2 types, Skip(2) still answers
  // S_OK and Skip(3) S_FALSE.
  position_ += count;
  return position_ <= types_.size() ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE ScriptedTypeEnumerator::Reset() {
  if (log_ != nullptr) log_->Add("Enum.Reset");
  if (FAILED(reset_result)) return reset_result;
  position_ = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedTypeEnumerator::Clone(IEnumMediaTypes** enumerator) {
  if (enumerator != nullptr) *enumerator = nullptr;
  return E_NOTIMPL;
}

// ScriptedDownstreamPin

ScriptedDownstreamPin::ScriptedDownstreamPin(CallLog* log) : InputPinDouble(WSTR("Scripted")), log_(log) {}

ScriptedDownstreamPin::~ScriptedDownstreamPin() {
  // Held samples go first: releasing them calls into their allocator, which may be own_allocator
  // and may be destroyed by the release below.
  ReleaseHeld();
  if (own_allocator != nullptr) own_allocator->Release();
}

bool ScriptedDownstreamPin::OffersMemInput() {
  if (log_ != nullptr) log_->Add("QueryInterface(IMemInputPin)");
  return has_mem_input;
}

HRESULT STDMETHODCALLTYPE ScriptedDownstreamPin::ReceiveConnection(IPin* connector,
                                                                   const AM_MEDIA_TYPE* type) {
  if (log_ != nullptr) log_->Add("ReceiveConnection");
  return InputPinDouble::ReceiveConnection(connector, type);
}

// Replaces the base's refusal of a second connection: the script alone decides, and when it
// accepts one, the base swaps the old connector for the new. accept_type, if set, takes precedence
// over receive_connection_result.
HRESULT ScriptedDownstreamPin::AcceptConnection(const AM_MEDIA_TYPE& type) {
  return accept_type ? accept_type(type) : receive_connection_result;
}

HRESULT STDMETHODCALLTYPE ScriptedDownstreamPin::Disconnect() {
  if (log_ != nullptr) log_->Add("Disconnect");
  return InputPinDouble::Disconnect();
}

HRESULT STDMETHODCALLTYPE ScriptedDownstreamPin::QueryDirection(PIN_DIRECTION* out) {
  if (log_ != nullptr) log_->Add("QueryDirection");
  return InputPinDouble::QueryDirection(out);
}

HRESULT STDMETHODCALLTYPE ScriptedDownstreamPin::EnumMediaTypes(IEnumMediaTypes** enumerator) {
  if (log_ != nullptr) log_->Add("EnumMediaTypes");
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  if (FAILED(enum_media_types_result)) return enum_media_types_result;
  // last_enumerator takes no reference of its own, so it is valid only while the caller keeps the
  // enumerator. The offered types and the reset result are copied now; later changes affect only
  // the next enumerator.
  last_enumerator = new ScriptedTypeEnumerator(log_, offered_types);
  last_enumerator->reset_result = enum_reset_result;
  *enumerator = last_enumerator;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedDownstreamPin::EndOfStream() {
  ++end_of_streams;
  if (log_ != nullptr) log_->Add("EndOfStream");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedDownstreamPin::BeginFlush() {
  if (log_ != nullptr) log_->Add("BeginFlush");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedDownstreamPin::EndFlush() {
  if (log_ != nullptr) log_->Add("EndFlush");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedDownstreamPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
  if (log_ != nullptr) log_->Add("NewSegment");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedDownstreamPin::GetAllocator(IMemAllocator** allocator) {
  if (log_ != nullptr) log_->Add("GetAllocator");
  if (allocator == nullptr) return E_POINTER;
  *allocator = nullptr;
  if (FAILED(get_allocator_result)) return get_allocator_result;
  if (own_allocator == nullptr) return VFW_E_NO_ALLOCATOR;
  *allocator = own_allocator;
  own_allocator->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedDownstreamPin::NotifyAllocator(IMemAllocator* allocator, BOOL read_only) {
  if (log_ != nullptr) log_->Add(read_only ? "NotifyAllocator(TRUE)" : "NotifyAllocator(FALSE)");
  // A positive notify_failing_calls is the number of failures left: with 2, two calls fail and the
  // third reaches the base. A negative one fails every call, and 0 none. A failed call does not
  // keep the allocator.
  if (FAILED(notify_allocator_result) && notify_failing_calls != 0) {
    if (notify_failing_calls > 0) --notify_failing_calls;
    return notify_allocator_result;
  }
  return InputPinDouble::NotifyAllocator(allocator, read_only);
}

HRESULT STDMETHODCALLTYPE ScriptedDownstreamPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
  if (log_ != nullptr) log_->Add("GetAllocatorRequirements");
  // Writing and answering are scripted separately, so the pin can fill props and still fail, or
  // succeed and leave them untouched.
  if (requirements_write) *props = requirements;
  return requirements_result;
}

HRESULT STDMETHODCALLTYPE ScriptedDownstreamPin::Receive(IMediaSample* sample) {
  // n counts from 0 and lets receive_result answer each delivery differently.
  int n = receives++;
  if (log_ != nullptr && log_receive) log_->Add("Receive");
  REFERENCE_TIME start = 0, end = 0;
  sample->GetTime(&start, &end);
  // Stays -1 for a sample of another allocator, the same as for a scripted one not tagged since it
  // was handed out.
  int tag = -1;
  if (auto* scripted = dynamic_cast<ScriptedSample*>(sample)) tag = scripted->tag.load();
  {
    platform::AutoLock hold(&received_lock_);
    received_times_.emplace_back(start, end);
    received_tags_.push_back(tag);
    // The extra reference keeps the sample out of its pool until ReleaseHeld, which is how a test
    // can run the pool empty.
    if (hold_samples) {
      sample->AddRef();
      held_.push_back(sample);
    }
  }
  // Called without the lock, so a script that blocks does not hold up ReceivedTimes, ReceivedTags
  // or ReleaseHeld. The sample is recorded whatever the answer.
  return receive_result ? receive_result(n) : S_OK;
}

void ScriptedDownstreamPin::ReleaseHeld() {
  std::vector<IMediaSample*> held;
  {
    platform::AutoLock hold(&received_lock_);
    // Taken out under the lock but released after it, since a Release enters the allocator, takes
    // its lock and can wake a thread that goes on to Receive.
    held.swap(held_);
  }
  for (IMediaSample* sample : held) sample->Release();
}

std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> ScriptedDownstreamPin::ReceivedTimes() {
  platform::AutoLock hold(&received_lock_);
  return received_times_;
}

std::vector<int> ScriptedDownstreamPin::ReceivedTags() {
  platform::AutoLock hold(&received_lock_);
  return received_tags_;
}

// Resets the type first, so the fields the recipe does not name have defined values. The struct
// comes from new and is to be freed with DeleteType, unlike the records of
// ScriptedTypeEnumerator::Next.
AM_MEDIA_TYPE* NewType(const TypeRecipe& recipe) {
  auto* type = new AM_MEDIA_TYPE;
  ResetMediaType(type);
  type->majortype = recipe.major;
  type->subtype = recipe.sub;
  type->formattype = recipe.format;
  return type;
}

void DeleteType(AM_MEDIA_TYPE* type) {
  ReleaseMediaTypeContents(type);
  delete type;
}

}  // namespace test_support
