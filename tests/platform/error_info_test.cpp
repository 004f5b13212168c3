// BSTRs and the per-thread error object: what a failed call leaves for its caller, handed
// over once, on the thread it failed on, and released when that thread ends untaken.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "platform/com.h"
#include "support/counted_double.h"

namespace {

// Exercises BSTR allocation and the error slot behind SetErrorInfo and GetErrorInfo, using objects
// from CreateErrorInfo where contents matter and CountedErrorInfo where ownership does. The
// ownership tests share one path: create an object, put it in the slot, drop the creating
// reference, then see who still holds it. The slot outlives a test on the same thread, so a test
// that fills it on the main thread also empties it, by taking the object or by setting null. Text
// shows a null BSTR as a marker, which keeps it distinct from an empty string in comparisons.
std::u16string Text(BSTR text) {
  return text == nullptr ? u"<null>" : std::u16string(text, SysStringLen(text));
}

// An error object of the caller's own, counting its references; the test's flag tells
// whether the last Release has deleted it.
class CountedErrorInfo final : public IErrorInfo, public test_support::CountedDouble {
 public:
  explicit CountedErrorInfo(std::atomic<bool>* alive) : alive_(alive) { *alive_ = true; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return test_support::AnswerQuery(static_cast<IErrorInfo*>(this), riid, object, {IID_IErrorInfo});
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
  // The getters are stubs because the tests that use this class look only at identity and
  // lifetime, never at contents.
  HRESULT STDMETHODCALLTYPE GetGUID(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD*) override { return E_NOTIMPL; }

 private:
  // Being private, it rules out stack objects and a direct delete from a test; the last Release
  // gets here through the base's virtual destructor.
  ~CountedErrorInfo() override { *alive_ = false; }

  std::atomic<bool>* alive_;  // the test's flag, outliving the object
};

TEST(Bstr, IsLengthPrefixedAndTerminated) {
  const char16_t text[] = u"caf\u00e9 \U0001F600";  // a surrogate pair counts as two
  BSTR string = SysAllocString(text);
  ASSERT_NE(string, nullptr);
  // Seven units for this text: five for the letters and the space, two for the surrogate pair. The
  // prefix must therefore read 14.
  const UINT length = static_cast<UINT>(std::char_traits<char16_t>::length(text));
  EXPECT_EQ(SysStringLen(string), length);
  std::uint32_t prefix = 0;
  // The length lies in the four bytes before the first character, so the step back is taken in
  // bytes, not in OLECHARs.
  std::memcpy(&prefix, reinterpret_cast<const char*>(string) - sizeof(prefix), sizeof(prefix));
  EXPECT_EQ(prefix, length * sizeof(OLECHAR)) << "the prefix counts bytes";
  EXPECT_EQ(string[length], 0);
  EXPECT_EQ(Text(string), text);
  SysFreeString(string);

  // An empty source still gives an allocated string with a terminator, whereas a null source gives
  // null. SysStringLen reports 0 for both.
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(ErrorInfo, KeepsWhatItWasGivenAndHandsOutCopies) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  ASSERT_NE(create, nullptr);
  const GUID guid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(create->SetGUID(guid), S_OK);
  char16_t source[] = u"Internet Source";
  char16_t description[] = u"HTTP 404 Not Found";
  EXPECT_EQ(create->SetSource(source), S_OK);
  EXPECT_EQ(create->SetDescription(description), S_OK);
  EXPECT_EQ(create->SetHelpContext(7), S_OK);
  source[0] = u'X';  // the object keeps its own copy

  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  // Starts as a non-null junk value, so that finding null afterwards proves the failed query
  // cleared it.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(create->QueryInterface(IID_ISupportErrorInfo, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // From here on info holds the sole reference, which the zero from the final Release confirms.
  create->Release();

  GUID got_guid{};
  EXPECT_EQ(info->GetGUID(&got_guid), S_OK);
  EXPECT_TRUE(IsEqualGUID(got_guid, guid));
  BSTR got = nullptr;
  EXPECT_EQ(info->GetSource(&got), S_OK);
  EXPECT_EQ(Text(got), u"Internet Source");
  SysFreeString(got);
  BSTR first = nullptr;
  BSTR second = nullptr;
  EXPECT_EQ(info->GetDescription(&first), S_OK);
  EXPECT_EQ(info->GetDescription(&second), S_OK);
  EXPECT_NE(first, second) << "each caller frees its own";
  EXPECT_EQ(Text(first), u"HTTP 404 Not Found");
  SysFreeString(first);
  SysFreeString(second);
  got = reinterpret_cast<BSTR>(1);
  // An unset field is no failure: the call succeeds and overwrites the junk pointer with null.
  EXPECT_EQ(info->GetHelpFile(&got), S_OK);  // never set
  EXPECT_EQ(got, nullptr);
  DWORD context = 0;
  EXPECT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 7u);
  EXPECT_EQ(info->GetDescription(nullptr), E_INVALIDARG);
  EXPECT_EQ(info->Release(), 0u);
}

TEST(ErrorInfo, TheThreadsObjectIsHandedOverOnce) {
  std::atomic<bool> alive{false};
  CountedErrorInfo* mine = new CountedErrorInfo(&alive);
  ASSERT_EQ(SetErrorInfo(0, mine), S_OK);
  // One reference from creation and one taken by the slot.
  EXPECT_EQ(mine->References(), 2);
  mine->Release();

  // Another thread has none of its own.
  std::thread([] {
    IErrorInfo* other = reinterpret_cast<IErrorInfo*>(1);
    // S_FALSE means an empty slot; the out pointer is nulled in that case too.
    EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE);
    EXPECT_EQ(other, nullptr);
  }).join();

  IErrorInfo* taken = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &taken), S_OK);
  EXPECT_EQ(taken, static_cast<IErrorInfo*>(mine));
  // The count stays at 1 because taking moves the slot's reference to the caller without adding
  // another.
  EXPECT_EQ(mine->References(), 1) << "the thread's reference is the caller's now";
  IErrorInfo* again = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
  EXPECT_EQ(again, nullptr);
  taken->Release();
  // The object is deleted by now, so the flag is asked instead of the object's own count.
  EXPECT_FALSE(alive) << "the last reference is gone";

  // A null out pointer and a non-zero first argument are both refused.
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(1, &again), E_INVALIDARG);
}

TEST(ErrorInfo, ReplacingOrClearingReleasesTheOldOne) {
  std::atomic<bool> first_alive{false};
  std::atomic<bool> second_alive{false};
  CountedErrorInfo* first = new CountedErrorInfo(&first_alive);
  CountedErrorInfo* second = new CountedErrorInfo(&second_alive);
  ASSERT_EQ(SetErrorInfo(0, first), S_OK);
  // Only the slot keeps the first object alive now, so replacing it below must delete it.
  first->Release();
  ASSERT_EQ(SetErrorInfo(0, second), S_OK);
  second->Release();
  EXPECT_FALSE(first_alive) << "its last reference is gone";
  EXPECT_EQ(second->References(), 1);
  // Setting null is the way to empty the slot without taking the object.
  ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_FALSE(second_alive) << "its last reference is gone";
  IErrorInfo* none = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
}

TEST(ErrorInfo, AThreadThatEndsReleasesItsObject) {
  std::atomic<bool> alive{false};
  std::thread([&] {
    CountedErrorInfo* info = new CountedErrorInfo(&alive);
    // A failed ASSERT here leaves only the lambda; the join still runs.
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    info->Release();
    EXPECT_EQ(info->References(), 1);
  }).join();
  // Read after the join, when the thread and its per-thread state are gone.
  EXPECT_FALSE(alive) << "the thread's end released the last reference";
  // And one made by CreateErrorInfo is freed (the leak checker sees it otherwise).
  std::thread([] {
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    char16_t description[] = u"timed out";
    create->SetDescription(description);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    // The slot takes its own reference, so the one from QueryInterface must still be dropped,
    // leaving the thread's end to free the object.
    EXPECT_EQ(SetErrorInfo(0, info), S_OK);
    info->Release();
  }).join();
}

}  // namespace
