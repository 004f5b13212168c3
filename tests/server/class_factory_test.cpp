// DllGetClassObject, the class factory and DllCanUnloadNow, on the tests' own class
// table (support_class_table.cpp).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/counted_double.h"
#include "support_class_table.h"

namespace {

using namespace server_test;

// Differs from every expected code the factory could answer by itself, so a case expecting it
// passes only when the creation function's own code comes back unchanged.
constexpr HRESULT kCreationFailure = MAKE_HRESULT_CODE(0x80041234u);
// Neither null nor an object's address, so an unwritten pointer can be told from one set to null;
// it is only compared, not dereferenced.
void* const kUntouched = reinterpret_cast<void*>(0x5A5A);  // an out-pointer's value before the call

// An aggregating object that only counts its references.
class OuterUnknown : public IUnknown, public test_support::CountedDouble {
 public:
  // The object lives on the test's stack, and the tests count from 0: References() shows just what
  // the code under test has taken.
  OuterUnknown() : CountedDouble(test_support::Lifetime::kTestOwned) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    // No interface is offered, so a query that succeeds on an aggregated object cannot have been
    // answered here.
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
};

class ClassFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script and the destroyed counter are globals shared by all tests; without this reset a
    // case would see the calls and mode of the one before.
    creation = CreationScript{};
    TestObject::destroyed = 0;
  }
  void TearDown() override {
    // Compared with the count at the start rather than with 0, so a leak is reported by the test
    // that caused it and not again by those after it.
    EXPECT_EQ(baseline_, ActiveObjectCount) << "an object or factory was leaked";
    // This one is absolute, so a test that locks or unlocks must bring the count back to 0 before
    // it ends.
    EXPECT_EQ(0, ServerLockCount);
  }

  // A factory for the scripted class, with the one reference DllGetClassObject gives.
  IClassFactory* Factory(REFCLSID clsid = kScriptedClass) {
    void* factory = nullptr;
    EXPECT_EQ(S_OK, DllGetClassObject(clsid, IID_IClassFactory, &factory));
    return static_cast<IClassFactory*>(factory);
  }

  // Read while the fixture is constructed, which gtest does anew for each test, before SetUp and
  // the test body.
  const LONG baseline_ = ActiveObjectCount;  // live objects before the test
};

// The calls were recorded before main, so the fixture leaves them alone. The table has three rows,
// but row 2 has no initialisation function, hence 2 calls.
TEST_F(ClassFactoryTest, EntryPointRanTheInitFunctionsAtLoad) {
  // Rows 0 and 1 have one; each got TRUE and its own row's class identifier.
  ASSERT_EQ(2, init_call_count);
  EXPECT_EQ(TRUE, init_calls[0].loading);
  // Pointers are compared, not identifiers: rows 0 and 1 hold equal values, so only the address
  // shows which row's pointer was passed.
  EXPECT_EQ(FactoryTemplates[0].clsid, init_calls[0].clsid);
  EXPECT_EQ(TRUE, init_calls[1].loading);
  EXPECT_EQ(FactoryTemplates[1].clsid, init_calls[1].clsid);
  EXPECT_EQ(GetModuleHandleW(nullptr), ModuleHandle);
}

TEST_F(ClassFactoryTest, DllGetClassObjectRefusals) {
  struct Case {
    const char* name;  // what is asked
    const CLSID* clsid;
    const IID* iid;
    bool null_out;  // no out-pointer at all
    HRESULT expected;
  };
  const Case cases[] = {
      {"known class, other interface", &kScriptedClass, &IID_IPersist, false, E_NOINTERFACE},
      {"interface tested before lookup", &kMissingClass, &IID_IPersist, false, E_NOINTERFACE},
      {"unknown class", &kMissingClass, &IID_IClassFactory, false, CLASS_E_CLASSNOTAVAILABLE},
      {"unknown class as IUnknown", &kMissingClass, &IID_IUnknown, false, CLASS_E_CLASSNOTAVAILABLE},
      {"known class, null out-pointer", &kScriptedClass, &IID_IClassFactory, true, E_POINTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = kUntouched;
    EXPECT_EQ(c.expected, DllGetClassObject(*c.clsid, *c.iid, c.null_out ? nullptr : &out));
    // Refusals leave the out-pointer as it was, unlike the factory's QueryInterface, which stores
    // null. In the null_out case this holds trivially, as out is not passed.
    EXPECT_EQ(kUntouched, out);
    EXPECT_EQ(baseline_, ActiveObjectCount);
  }
}

TEST_F(ClassFactoryTest, EveryCallMakesANewFactory) {
  void* as_unknown = nullptr;
  ASSERT_EQ(S_OK, DllGetClassObject(kScriptedClass, IID_IUnknown, &as_unknown));
  IClassFactory* second = Factory();
  EXPECT_NE(as_unknown, second);
  // Two factories are alive at once, one from each call, so nothing is cached between calls.
  EXPECT_EQ(baseline_ + 2, ActiveObjectCount);

  // Either interface identifier hands out the factory itself.
  auto* first = static_cast<IClassFactory*>(as_unknown);
  void* queried = nullptr;
  ASSERT_EQ(S_OK, first->QueryInterface(IID_IClassFactory, &queried));
  EXPECT_EQ(as_unknown, queried);
  // The query added a second reference to the first factory, so its two releases give 1 and then
  // 0, while the second factory needs just one.
  EXPECT_EQ(1u, first->Release());
  EXPECT_EQ(0u, first->Release());
  EXPECT_EQ(0u, second->Release());
}

TEST_F(ClassFactoryTest, FactoryCountsItsReferences) {
  IClassFactory* factory = Factory();
  EXPECT_EQ(baseline_ + 1, ActiveObjectCount);
  EXPECT_EQ(2u, factory->AddRef());
  EXPECT_EQ(1u, factory->Release());
  // The library counts objects, not references: going from 1 to 2 references and back leaves it at
  // one more than the baseline.
  EXPECT_EQ(baseline_ + 1, ActiveObjectCount);
  EXPECT_EQ(0u, factory->Release());
  EXPECT_EQ(baseline_, ActiveObjectCount);
}

TEST_F(ClassFactoryTest, QueryInterface) {
  IClassFactory* factory = Factory();
  EXPECT_EQ(E_POINTER, factory->QueryInterface(IID_IClassFactory, nullptr));

  for (const IID* iid : {&IID_IClassFactory, &IID_IUnknown}) {
    void* out = nullptr;
    ASSERT_EQ(S_OK, factory->QueryInterface(*iid, &out));
    EXPECT_EQ(static_cast<void*>(factory), out);
    // One reference from Factory(), one from the query and one from this AddRef make 3. The two
    // releases below return to 1, so the next round starts the same.
    EXPECT_EQ(3u, factory->AddRef()) << "the query took one reference";
    factory->Release();
    factory->Release();
  }

  void* out = kUntouched;
  EXPECT_EQ(E_NOINTERFACE, factory->QueryInterface(IID_IPersist, &out));
  EXPECT_EQ(nullptr, out);
  // A result of 0 also proves that the refused query took no reference.
  EXPECT_EQ(0u, factory->Release());
}

// What became of the caller's out-pointer.
enum class Out { Untouched, Null, Object };

// The two counters locate a failure: calls is 0 when the request is refused before creation, and
// destroyed is 1 when an object was made and then thrown away.
struct CreateCase {
  const char* name;  // the path
  Creation mode;     // what the creation function does
  bool aggregated;   // an outer unknown is given
  const IID* iid;    // asked for
  bool null_out;     // the out-pointer is null
  HRESULT expected;  // CreateInstance's result
  int calls;         // creation function calls
  int destroyed;     // objects destroyed by the call itself
  Out out;           // the out-pointer afterwards
};

// Shown in test names by its name alone.
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

// Deriving from ClassFactoryTest gives each path the reset before it and the leak checks after it.
class CreateInstanceTest : public ClassFactoryTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateInstanceTest, Paths) {
  const CreateCase& c = GetParam();
  creation.mode = c.mode;
  creation.failure = kCreationFailure;
  OuterUnknown outer;
  IClassFactory* factory = Factory();

  void* out = kUntouched;
  EXPECT_EQ(c.expected,
            factory->CreateInstance(c.aggregated ? &outer : nullptr, *c.iid, c.null_out ? nullptr : &out));
  EXPECT_EQ(c.calls, creation.calls);
  EXPECT_EQ(0, creation.shadowed_calls) << "lookup must stop at the first matching row";
  // Checked before the switch, because the Object branch destroys the object itself and raises the
  // count to 1.
  EXPECT_EQ(c.destroyed, TestObject::destroyed);
  EXPECT_EQ(0, outer.References()) << "the outer unknown is never referenced";
  // Without a call these fields keep their initial values, and incoming would still be
  // E_UNEXPECTED.
  if (c.calls > 0) {
    // The result variable must start as success: a creation function that returns null and stores
    // nothing is then told apart from one that reports a failure, and gives E_OUTOFMEMORY.
    EXPECT_EQ(S_OK, creation.incoming);
    EXPECT_EQ(c.aggregated ? &outer : nullptr, creation.outer);
  }
  switch (c.out) {
    case Out::Untouched:
      EXPECT_EQ(kUntouched, out);
      break;
    case Out::Null:
      EXPECT_EQ(nullptr, out);
      break;
    case Out::Object: {
      // Fatal checks, since out is dereferenced below.
      ASSERT_NE(kUntouched, out);
      ASSERT_NE(nullptr, out);
      // The caller holds the one reference: it outlives the factory and its release
      // destroys the object.
      EXPECT_EQ(0u, factory->Release());
      // Marks the factory as released, so the common release after the switch is skipped.
      factory = nullptr;
      // The factory is gone and no lock is held, so the created object alone accounts for this
      // answer.
      EXPECT_EQ(S_FALSE, DllCanUnloadNow()) << "a live object holds the library";
      EXPECT_EQ(0u, static_cast<IUnknown*>(out)->Release());
      EXPECT_EQ(1, TestObject::destroyed);
      break;
    }
  }
  if (factory != nullptr) {
    EXPECT_EQ(0u, factory->Release());
  }
}

const IID& kNotImplemented = IID_IClassFactory;  // an interface the test object lacks

// A failed creation leaves the out-pointer untouched, even when an object came with the failure
// code; it becomes null only where the created object was asked for an interface it lacks. The
// names become parts of test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    ClassFactory, CreateInstanceTest,
    ::testing::Values(
        CreateCase{"NullOut", Creation::Object, false, &IID_IUnknown, true, E_POINTER, 0, 0, Out::Untouched},
        CreateCase{"AggregatedNotAskingForIUnknown", Creation::Object, true, &IID_IPersist, false,
                   E_NOINTERFACE, 0, 0, Out::Untouched},
        CreateCase{"AggregatedGetsTheInnerUnknown", Creation::Object, true, &IID_IUnknown, false, S_OK, 1, 0,
                   Out::Object},
        CreateCase{"Interface", Creation::Object, false, &IID_IPersist, false, S_OK, 1, 0, Out::Object},
        CreateCase{"Unknown", Creation::Object, false, &IID_IUnknown, false, S_OK, 1, 0, Out::Object},
        CreateCase{"FailureWithoutObject", Creation::NullWithFailure, false, &IID_IUnknown, false,
                   kCreationFailure, 1, 0, Out::Untouched},
        CreateCase{"NothingWithoutFailure", Creation::NullWithoutFailure, false, &IID_IUnknown, false,
                   E_OUTOFMEMORY, 1, 0, Out::Untouched},
        CreateCase{"FailureWithObject", Creation::ObjectWithFailure, false, &IID_IUnknown, false,
                   kCreationFailure, 1, 1, Out::Untouched},
        CreateCase{"FailedLookupDestroysTheObject", Creation::Object, false, &kNotImplemented, false,
                   E_NOINTERFACE, 1, 1, Out::Null}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

TEST_F(ClassFactoryTest, AggregatedObjectForwardsToItsOuterUnknown) {
  OuterUnknown outer;
  IClassFactory* factory = Factory();
  IUnknown* inner = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
  factory->Release();

  IPersist* persist = nullptr;
  // Succeeds although the outer object refuses every query, so the inner unknown answers for
  // itself.
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)));
  EXPECT_EQ(1, outer.References()) << "references on the inner object's interfaces land on the outer one";
  // Must come before the inner release, which destroys the object persist points into.
  persist->Release();
  EXPECT_EQ(0, outer.References());
  // The reference for persist was counted on the outer object, so the inner count is still 1 and
  // one release ends it.
  EXPECT_EQ(0u, inner->Release());
  EXPECT_EQ(1, TestObject::destroyed);
}

TEST_F(ClassFactoryTest, DllCanUnloadNowFollowsFactoriesAndLocks) {
  // DllCanUnloadNow looks at the total, so a leftover object would spoil each S_OK below; the
  // baseline would hide it.
  ASSERT_EQ(0, ActiveObjectCount) << "something of an earlier test is still alive";
  EXPECT_EQ(S_OK, DllCanUnloadNow());

  IClassFactory* factory = Factory();
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());

  // A lock holds the library on its own, until its matching unlock.
  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  EXPECT_EQ(0u, factory->Release());
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());

  IClassFactory* other = Factory();
  // The lock was taken through the first factory, now destroyed. Any factory can undo it, because
  // the count belongs to the library.
  EXPECT_EQ(S_OK, other->LockServer(FALSE));
  EXPECT_EQ(0u, other->Release());
  EXPECT_EQ(S_OK, DllCanUnloadNow());

  // An unmatched unlock takes the count below 0, which does not hold the library.
  other = Factory();
  EXPECT_EQ(S_OK, other->LockServer(FALSE));
  EXPECT_EQ(-1, ServerLockCount);
  EXPECT_EQ(0u, other->Release());
  EXPECT_EQ(S_OK, DllCanUnloadNow());
  other = Factory();
  // Takes the count from -1 back to 0, as TearDown requires.
  EXPECT_EQ(S_OK, other->LockServer(TRUE));
  EXPECT_EQ(0, ServerLockCount);
  EXPECT_EQ(0u, other->Release());
  EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST_F(ClassFactoryTest, LookupReachesLaterRows) {
  IClassFactory* factory = Factory(kPlainClass);
  IPersist* persist = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&persist)));
  CLSID clsid = GUID_NULL;
  // Only the result is checked: TestObject reports kScriptedClass whichever row created it.
  EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
  EXPECT_EQ(0u, persist->Release());
  EXPECT_EQ(0u, factory->Release());
}

}  // namespace
