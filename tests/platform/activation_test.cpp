// Creating objects by class identifier: class objects registered by the process, the
// platform's classes, and in-process servers registered under InprocServer32.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <string>

#include "counting_factory.h"
#include "fixtures/inproc_server.h"
#include "platform/platform.h"
#include "support/counted_double.h"
#include "support/registry_fixture.h"
#include "support/wide_text.h"

namespace {

// {1C3A9E20-8B7D-4C55-A1E2-3F4D5C6B7A80}: a class nobody registers.
constexpr CLSID CLSID_Nowhere = {
    0x1C3A9E20, 0x8B7D, 0x4C55, {0xA1, 0xE2, 0x3F, 0x4D, 0x5C, 0x6B, 0x7A, 0x80}};

// Builds the key under HKEY_CLASSES_ROOT where the in-process server of clsid is looked up,
// CLSID\{...}\InprocServer32, with the braces that StringFromGUID2 writes.
std::u16string ServerKey(REFCLSID clsid) {
  // A braced identifier takes 38 characters, and the 39th is for the terminating null; with a
  // smaller buffer StringFromGUID2 fails and the key would be built from unset text.
  WCHAR guid[39];
  StringFromGUID2(clsid, guid, 39);
  return std::u16string(u"CLSID\\") + guid + u"\\InprocServer32";
}

using test_support::Wide;

// Stores the path as the default value of the server key. ASSERT_EQ needs a function returning
// void, and when it fails it leaves only this helper: the calling test runs on.
void RegisterServer(REFCLSID clsid, const std::string& path) {
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, ServerKey(clsid).c_str(), REG_SZ, Wide(path).c_str(), 0),
            ERROR_SUCCESS);
}

// Asks the dynamic loader without changing the answer: RTLD_NOLOAD yields a handle only when the
// library is already in the process.
bool IsLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  // A successful probe adds a reference to the library; unless it is dropped here, the probe
  // itself would keep the library loaded and later unload checks would fail.
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

class ActivationTest : public ::testing::Test {
 protected:
  // Loaded libraries belong to the process and outlast the fixture, so each test drops its unused
  // ones here, or the next test's IsLoaded checks could see them. It runs before registry_ is
  // destroyed.
  void TearDown() override { CoFreeUnusedLibraries(); }
  TempRegistry registry_;
};

TEST_F(ActivationTest, CreatesAnObjectOfARegisteredLibraryAndUnloadsItWhenUnused) {
  RegisterServer(CLSID_TestServerObject, TEST_INPROC_SERVER);
  IPersist* object = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  CLSID reported{};
  // The identifier comes from the object itself, which shows that the library was asked for the
  // registered class.
  ASSERT_EQ(object->GetClassID(&reported), S_OK);
  EXPECT_EQ(reported, CLSID_TestServerObject);
  EXPECT_TRUE(IsLoaded(TEST_INPROC_SERVER));

  CoFreeUnusedLibraries();  // an object is alive: the library stays
  EXPECT_TRUE(IsLoaded(TEST_INPROC_SERVER));
  object->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(TEST_INPROC_SERVER));

  // It loads again on demand.
  ASSERT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  // The reloaded library is unused from here on, and TearDown unloads it.
  object->Release();
}

TEST_F(ActivationTest, LibraryIsLoadedOncePerProcess) {
  RegisterServer(CLSID_TestServerObject, TEST_INPROC_SERVER);
  IUnknown* objects[3] = {};
  for (IUnknown*& object : objects) {
    ASSERT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
  }
  // Every object has to go before the unload below, since one living object is enough to keep the
  // library.
  for (IUnknown* object : objects) object->Release();
  // One unload suffices only when the library was opened once.
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(TEST_INPROC_SERVER));
}

TEST_F(ActivationTest, ClassObjectHoldsTheLibraryAndLockServerToo) {
  RegisterServer(CLSID_TestServerObject, TEST_INPROC_SERVER);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_TestServerObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  // With the factory released, the lock alone keeps the library through the next
  // CoFreeUnusedLibraries.
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsLoaded(TEST_INPROC_SERVER));

  ASSERT_EQ(CoGetClassObject(CLSID_TestServerObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  // The lock is undone through a newly fetched class object, as the first pointer was given up;
  // that the library then unloads shows that the lock counts for the server and not for one
  // pointer.
  factory->LockServer(FALSE);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(TEST_INPROC_SERVER));
}

TEST_F(ActivationTest, FailuresOfTheRegistryRoute) {
  RegisterServer(CLSID_TestServerUnknown, TEST_INPROC_SERVER);
  // {...B1A5}: a missing file; {...B1A6}: a library without DllGetClassObject;
  // {...B1A7}: a class key without InprocServer32; {...B1A8}: an empty path.
  CLSID missing = CLSID_TestServerObject, empty_library = missing, no_server = missing, empty_path = missing;
  // The copies differ from one another only in this last byte, which is enough to give each its
  // own registry key.
  missing.Data4[7] = 0xA5;
  empty_library.Data4[7] = 0xA6;
  no_server.Data4[7] = 0xA7;
  empty_path.Data4[7] = 0xA8;
  RegisterServer(missing, "/nonexistent/libnothing.so");
  RegisterServer(empty_library, TEST_EMPTY_LIBRARY);
  WCHAR guid[39];
  StringFromGUID2(no_server, guid, 39);
  // Only the class key is made. RegisterServer would also write the InprocServer32 key whose
  // absence this case is about.
  ASSERT_EQ(CreateKey((std::u16string(u"CLSID\\") + guid).c_str()), ERROR_SUCCESS);
  RegisterServer(empty_path, "");

  struct Case {
    const char* what;
    CLSID clsid;
    DWORD context;
    HRESULT expected;
  };
  // The rows fail at successive stages: finding a server in the registry, loading it, finding its
  // entry point, and asking it for the class. The last row reuses a class with a registered
  // in-process server, so its different result comes from the context alone.
  const Case cases[] = {
      {"not registered", CLSID_Nowhere, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"no InprocServer32", no_server, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"empty path", empty_path, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"library missing", missing, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {"no DllGetClassObject", empty_library, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
      {"class the library does not serve", CLSID_TestServerUnknown, CLSCTX_INPROC_SERVER,
       CLASS_E_CLASSNOTAVAILABLE},
      {"only out of process asked", CLSID_TestServerUnknown, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as a non-null address, so the null check after the call proves that the failing call
    // cleared it. It is set again before the second call, which would otherwise start from null.
    void* out = &out;
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, &out), c.expected);
    EXPECT_EQ(out, nullptr);
    out = &out;
    EXPECT_EQ(CoGetClassObject(c.clsid, c.context, nullptr, IID_IClassFactory, &out), c.expected);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_FALSE(IsLoaded(TEST_EMPTY_LIBRARY));  // refused libraries are not kept
  // The same class with a valid pointer gives REGDB_E_CLASSNOTREG in the first row, so the missing
  // out pointer takes precedence over the failed lookup.
  EXPECT_EQ(CoCreateInstance(CLSID_Nowhere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ActivationTest, RegisteredClassObjectComesBeforeTheRegistryUntilRevoked) {
  // The library is registered for the same class, so each creation below has both routes open and
  // the counters tell which one was taken.
  RegisterServer(CLSID_TestServerObject, TEST_INPROC_SERVER);
  CountingFactory first, second;
  DWORD first_cookie = 0, second_cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestServerObject, &first, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &first_cookie),
            S_OK);
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestServerObject, &second, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &second_cookie),
            S_OK);
  EXPECT_NE(first_cookie, second_cookie);
  // This one reference is the registration's own; for the second factory, revoking brings the
  // count back to 0.
  EXPECT_EQ(first.References(), 1);

  IUnknown* object = nullptr;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    object->Release();
  }
  EXPECT_EQ(second.created, 2);  // the latest registration wins
  EXPECT_EQ(first.created, 0);
  // A registered class object answers without the library being loaded at all.
  EXPECT_FALSE(IsLoaded(TEST_INPROC_SERVER));

  ASSERT_EQ(CoRevokeClassObject(second_cookie), S_OK);
  EXPECT_EQ(second.References(), 0);
  EXPECT_EQ(CoRevokeClassObject(second_cookie), CO_E_OBJNOTREG);
  // With the latest registration gone, the earlier one serves again: first.created goes from 0 to
  // 1 while the library's entry is still passed over.
  ASSERT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  object->Release();
  EXPECT_EQ(first.created, 1);

  ASSERT_EQ(CoRevokeClassObject(first_cookie), S_OK);
  IPersist* served = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                             reinterpret_cast<void**>(&served)),
            S_OK);  // from the library again
  served->Release();
}

TEST_F(ActivationTest, RegistrationFlagsAndContexts) {
  struct Case {
    const char* what;
    DWORD context;
    DWORD flags;
    int expected_uses;  // of three in-process creations
  };
  // CLSID_Nowhere has no server in the registry, so a creation that the registration does not
  // serve fails and is not counted. A single-use registration serves the first of three creations
  // and the other two fail, hence 1.
  const Case cases[] = {
      {"single use", CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, 1},
      {"multiple use", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, 3},
      {"multiple-use local server serves in-process too", CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, 3},
      {"separate local server does not", CLSCTX_LOCAL_SERVER, REGCLS_MULTI_SEPARATE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_Nowhere, &factory, c.context, c.flags, &cookie), S_OK);
    for (int i = 0; i < 3; ++i) {
      IUnknown* object = nullptr;
      // A failure is an expected outcome for some rows, so it is skipped here and judged by the
      // count after the loop.
      if (SUCCEEDED(CoCreateInstance(CLSID_Nowhere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                     reinterpret_cast<void**>(&object)))) {
        object->Release();
      }
    }
    EXPECT_EQ(factory.created, c.expected_uses);
    // The cookie stays valid even when a single-use registration has been used up. Revoking must
    // come before the end of the iteration, where the factory goes out of scope.
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.References(), 0);
  }
  DWORD cookie = 0;
  CountingFactory factory;
  EXPECT_EQ(CoRegisterClassObject(CLSID_Nowhere, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            E_INVALIDARG);
  EXPECT_EQ(CoRegisterClassObject(CLSID_Nowhere, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, nullptr),
            E_INVALIDARG);
  // A refused registration must not keep a reference to the factory, which is a local variable.
  EXPECT_EQ(factory.References(), 0);
}

TEST_F(ActivationTest, ClassObjectWithoutAFactoryCannotCreate) {
  // A registered object that is no IClassFactory serves CoGetClassObject, not creation.
  struct Plain final : IUnknown, test_support::CountedDouble {
    // The object lives on the stack, so the test and not its reference count decides its lifetime.
    Plain() : CountedDouble(test_support::Lifetime::kTestOwned) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      // The empty list adds no interface beyond IUnknown, so a query for IClassFactory is refused.
      return test_support::AnswerQuery(static_cast<IUnknown*>(this), riid, ppv, {});
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
  } plain;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_Nowhere, &plain, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  void* out = nullptr;
  // Registration accepted the object as a plain IUnknown; the missing factory interface shows only
  // here, when creation needs it, and the refusal reaches the caller as E_NOINTERFACE.
  EXPECT_EQ(CoCreateInstance(CLSID_Nowhere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
            E_NOINTERFACE);
  EXPECT_EQ(CoGetClassObject(CLSID_Nowhere, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, &plain);
  // Ends the registration while plain still exists, so that no later lookup of CLSID_Nowhere
  // reaches a destroyed object.
  CoRevokeClassObject(cookie);
}

}  // namespace
