// Activation from many threads at once: the library loads once, registrations come
// and go while others create objects.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <vector>

#include "counting_factory.h"
#include "fixtures/inproc_server.h"
#include "platform/platform.h"
#include "support/registry_fixture.h"
#include "support/wide_text.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 50;

// {2D4B6F80-9A1C-4E3D-8B2F-1A0C9E8D7F60}: served only by the registered class object.
constexpr CLSID CLSID_Registered = {
    0x2D4B6F80, 0x9A1C, 0x4E3D, {0x8B, 0x2F, 0x1A, 0x0C, 0x9E, 0x8D, 0x7F, 0x60}};

struct Shared {
  CountingFactory factory;       // the registered class object
  std::atomic<int> failures{0};  // calls with an unexpected result
};

DWORD Create(void* argument) {
  auto* shared = static_cast<Shared*>(argument);
  for (int round = 0; round < kRounds; ++round) {
    IPersist* object = nullptr;
    if (CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                         reinterpret_cast<void**>(&object)) != S_OK) {
      ++shared->failures;
      continue;
    }
    CLSID clsid{};
    if (object->GetClassID(&clsid) != S_OK || clsid != CLSID_TestServerObject) ++shared->failures;
    object->Release();
    IUnknown* registered = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_Registered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&registered));
    if (hr == S_OK) {
      registered->Release();
    } else if (hr != REGDB_E_CLASSNOTREG) {  // between a revocation and the next registration
      ++shared->failures;
    }
  }
  return 0;
}

DWORD RegisterAndRevoke(void* argument) {
  auto* shared = static_cast<Shared*>(argument);
  for (int round = 0; round < kRounds; ++round) {
    DWORD cookie = 0;
    if (CoRegisterClassObject(CLSID_Registered, &shared->factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                              &cookie) != S_OK ||
        CoRevokeClassObject(cookie) != S_OK) {
      ++shared->failures;
    }
  }
  return 0;
}

TEST(ActivationThreads, ConcurrentCreationLoadsTheLibraryOnce) {
  TempRegistry registry;
  const std::u16string path = test_support::Wide(TEST_INPROC_SERVER);
  WCHAR guid[39];
  StringFromGUID2(CLSID_TestServerObject, guid, 39);
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (std::u16string(u"CLSID\\") + guid + u"\\InprocServer32").c_str(),
                         REG_SZ, path.c_str(), 0),
            ERROR_SUCCESS);
  Shared shared;
  std::vector<platform::ThreadHandle> threads;
  for (int i = 0; i < kThreads; ++i) threads.push_back(platform::StartThread(Create, &shared));
  threads.push_back(platform::StartThread(RegisterAndRevoke, &shared));
  for (platform::ThreadHandle thread : threads) {
    ASSERT_NE(thread, nullptr);
    platform::JoinThread(thread);
  }
  EXPECT_EQ(shared.failures, 0);
  EXPECT_EQ(shared.factory.References(), 0);  // every registration and object released

  // Opened once however many threads raced to load it: one unload closes it.
  CoFreeUnusedLibraries();
  void* handle = dlopen(TEST_INPROC_SERVER, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(handle, nullptr);
  if (handle != nullptr) dlclose(handle);
}

}  // namespace
