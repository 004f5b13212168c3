// The object base: reference counts, the inner unknown, aggregation, forwarding of
// interface sub-objects and the module's count of live objects.
#include "framework/com_object.h"

#include <gtest/gtest.h>

#include "support/counted_double.h"

namespace {

constexpr IID kUnknownIid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kTestClsid = {0xA1B2C3D4, 0x0001, 0x0002, {9, 8, 7, 6, 5, 4, 3, 2}};

// An aggregating object: counts its own references and answers QueryInterface with
// itself, recording what it was asked.
class OuterUnknown : public IUnknown, public test_support::CountedDouble {
 public:
  OuterUnknown() : CountedDouble(test_support::Lifetime::kTestOwned) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    ++queries;
    last_iid = riid;
    return test_support::AnswerWith(static_cast<IUnknown*>(this), ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }

  int queries = 0;           // QueryInterface calls
  IID last_iid = GUID_NULL;  // the last identifier asked for
};

// A ComObject with one interface sub-object, IPersist. Its destructor records that it
// ran and may query its own object and release the answer.
class PersistObject : public ComObject, public IPersist {
 public:
  explicit PersistObject(IUnknown* outer, int* destroyed, bool query_self_in_destructor = false)
      : ComObject(outer), destroyed_(destroyed), query_self_(query_self_in_destructor) {}
  ~PersistObject() override {
    if (query_self_) {
      IPersist* self = nullptr;
      if (SUCCEEDED(QueryInterface(IID_IPersist, reinterpret_cast<void**>(&self)))) self->Release();
    }
    ++*destroyed_;
  }

  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override {
    if (ppv != nullptr && IsEqualIID(riid, IID_IPersist))
      return HandOutInterface(static_cast<IPersist*>(this), ppv);
    return ComObject::InnerQueryInterface(riid, ppv);
  }

  IMPLEMENT_FORWARDING_IUNKNOWN

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    *clsid = kTestClsid;
    return S_OK;
  }

  IPersist* Persist() { return this; }

 private:
  int* destroyed_;   // incremented by the destructor
  bool query_self_;  // the destructor queries its own object
};

class ComObjectTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(baseline_, ActiveObjectCount) << "an object was leaked or freed twice";
  }

  const LONG baseline_ = ActiveObjectCount;  // live objects before the test
  int destroyed_ = 0;                        // destructor runs of the test's objects
};

TEST_F(ComObjectTest, CountsStartAtZeroAndTheLastReleaseDestroys) {
  auto* object = new PersistObject(nullptr, &destroyed_);
  EXPECT_EQ(baseline_ + 1, ActiveObjectCount);
  EXPECT_EQ(1u, object->InnerAddRef());
  EXPECT_EQ(2u, object->InnerAddRef());
  EXPECT_EQ(1u, object->InnerRelease());
  EXPECT_EQ(0, destroyed_);
  EXPECT_EQ(0u, object->InnerRelease());
  EXPECT_EQ(1, destroyed_);
  EXPECT_EQ(baseline_, ActiveObjectCount);
}

TEST_F(ComObjectTest, AnObjectNeverReferencedLeavesTheCountWhenDeleted) {
  auto* object = new PersistObject(nullptr, &destroyed_);
  EXPECT_EQ(baseline_ + 1, ActiveObjectCount);
  delete object;
  EXPECT_EQ(1, destroyed_);
}

TEST_F(ComObjectTest, SurplusReleaseNeverReportsZero) {
  auto* object = new PersistObject(nullptr, &destroyed_);
  EXPECT_EQ(0xFFFFFFFFu, object->InnerRelease());  // count -1: reported as unsigned
  EXPECT_EQ(0, destroyed_);
  EXPECT_EQ(1u, object->InnerAddRef());  // count 0: raised to 1
  EXPECT_EQ(0, destroyed_);
  delete object;
}

TEST_F(ComObjectTest, InnerQueryInterfaceArguments) {
  struct Case {
    const char* name;  // what is asked
    const IID* iid;    // the identifier
    bool null_out;     // a null out-pointer
    HRESULT expected;  // the result
  };
  const Case cases[] = {
      {"null out, IUnknown", &IID_IUnknown, true, E_POINTER},
      {"null out, IPersist", &IID_IPersist, true, E_POINTER},
      {"null out, unknown", &kUnknownIid, true, E_POINTER},
      {"unknown identifier", &kUnknownIid, false, E_NOINTERFACE},
      {"IClassFactory", &IID_IClassFactory, false, E_NOINTERFACE},
  };
  auto* object = new PersistObject(nullptr, &destroyed_);
  object->InnerAddRef();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(c.expected, object->InnerQueryInterface(*c.iid, c.null_out ? nullptr : &out));
    if (!c.null_out) {
      EXPECT_EQ(nullptr, out);
    }
  }
  // None of them took a reference: the next release is the last.
  EXPECT_EQ(0u, object->InnerRelease());
  EXPECT_EQ(1, destroyed_);
}

TEST_F(ComObjectTest, NonAggregatedInterfacesLandOnTheInnerCount) {
  auto* object = new PersistObject(nullptr, &destroyed_);
  EXPECT_EQ(object->InnerUnknown(), object->Owner());

  IPersist* persist = nullptr;
  ASSERT_EQ(S_OK, object->InnerQueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)));
  EXPECT_EQ(object->Persist(), persist);
  EXPECT_EQ(2u, persist->AddRef());  // the lookup's reference plus this one

  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(object->InnerUnknown(), unknown);
  EXPECT_EQ(2u, unknown->Release());

  CLSID clsid = GUID_NULL;
  EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualCLSID(kTestClsid, clsid));

  EXPECT_EQ(1u, persist->Release());
  EXPECT_EQ(0, destroyed_);
  EXPECT_EQ(0u, persist->Release());  // the last reference, through the sub-object
  EXPECT_EQ(1, destroyed_);
}

TEST_F(ComObjectTest, AggregatedSubObjectsForwardToTheOuterObject) {
  OuterUnknown outer;
  auto* object = new PersistObject(&outer, &destroyed_);
  EXPECT_EQ(0, outer.References()) << "the constructor must not AddRef the outer unknown";
  EXPECT_EQ(&outer, object->Owner());

  // The inner unknown answers IUnknown with itself, on its own count.
  IUnknown* inner = nullptr;
  ASSERT_EQ(S_OK, object->InnerQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner)));
  EXPECT_EQ(object->InnerUnknown(), inner);
  EXPECT_EQ(0, outer.References());
  EXPECT_EQ(0, outer.queries);

  // The sub-object's IUnknown is the outer object's.
  IPersist* persist = object->Persist();
  IUnknown* answer = nullptr;
  EXPECT_EQ(S_OK, persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&answer)));
  EXPECT_EQ(static_cast<IUnknown*>(&outer), answer);
  EXPECT_EQ(1, outer.queries);
  EXPECT_TRUE(IsEqualIID(IID_IUnknown, outer.last_iid));
  EXPECT_EQ(2u, persist->AddRef());
  EXPECT_EQ(1u, persist->Release());
  EXPECT_EQ(1, outer.References());

  // The inner object's own interfaces, handed out through the inner unknown, take
  // their reference on the outer object.
  IPersist* handed = nullptr;
  ASSERT_EQ(S_OK, object->InnerQueryInterface(IID_IPersist, reinterpret_cast<void**>(&handed)));
  EXPECT_EQ(2, outer.References());
  handed->Release();
  answer->Release();
  EXPECT_EQ(0, outer.References());
  EXPECT_EQ(0, destroyed_);

  // The outer object owns the inner one through the inner unknown.
  EXPECT_EQ(0u, inner->Release());
  EXPECT_EQ(1, destroyed_);
}

TEST_F(ComObjectTest, DestructorThatQueriesItselfDestroysOnce) {
  auto* object = new PersistObject(nullptr, &destroyed_, /*query_self_in_destructor=*/true);
  object->InnerAddRef();
  EXPECT_EQ(0u, object->InnerRelease());
  EXPECT_EQ(1, destroyed_);
}

TEST_F(ComObjectTest, HandOutInterfaceStoresAndTakesOneReference) {
  OuterUnknown target;
  EXPECT_EQ(E_POINTER, HandOutInterface(&target, nullptr));
  EXPECT_EQ(0, target.References());

  void* out = nullptr;
  EXPECT_EQ(S_OK, HandOutInterface(&target, &out));
  EXPECT_EQ(static_cast<IUnknown*>(&target), out);
  EXPECT_EQ(1, target.References());
  EXPECT_EQ(0, target.queries);
}

}  // namespace
