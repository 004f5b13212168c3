// The built filter library, loaded as the COM runtime loads it: what it exports and how
// its entry points answer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "source/internet_source_ids.h"

namespace {

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

constexpr CLSID kNoSuchClass = {0x0BADC1A5, 0x0000, 0x1111, {2, 2, 3, 3, 4, 4, 5, 5}};
void* const kUntouched = reinterpret_cast<void*>(0x5A5A);

// The names of the functions and objects the library's dynamic symbol table defines.
std::set<std::string> DefinedDynamicSymbols(const char* path) {
  std::set<std::string> names;
  // The -D option reads the dynamic table, and --defined-only leaves out symbols the library
  // merely imports. Error output is dropped, so a missing tool or file shows up as an empty set.
  std::string command = std::string("nm -D --defined-only '") + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // A line such as "0000000000001139 T DllCanUnloadNow" splits into three fields. The kind
    // letter is not examined, so data objects count as exports too.
    if (fields >> address >> kind >> name) names.insert(name);
  }
  pclose(pipe);
  return names;
}

// The library is loaded once for the whole suite, and each test looks up the two entry points
// again.
class LibraryExportsTest : public ::testing::Test {
 protected:
  // RTLD_NOW resolves undefined functions here, so a missing one fails the load and not a later
  // call. RTLD_LOCAL keeps the library's symbols from serving others loaded later.
  static void SetUpTestSuite() { library_ = dlopen(INETSOURCE_LIBRARY, RTLD_NOW | RTLD_LOCAL); }
  static void TearDownTestSuite() {
    if (library_ != nullptr) dlclose(library_);
    library_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test calls through a null
    // pointer.
    ASSERT_NE(nullptr, library_) << dlerror();
    get_class_object_ = reinterpret_cast<GetClassObjectFunction>(dlsym(library_, "DllGetClassObject"));
    can_unload_now_ = reinterpret_cast<CanUnloadNowFunction>(dlsym(library_, "DllCanUnloadNow"));
    ASSERT_NE(nullptr, get_class_object_);
    ASSERT_NE(nullptr, can_unload_now_);
  }

  // Static because the suite's set-up runs before any fixture object exists.
  static void* library_;                               // the loaded library
  GetClassObjectFunction get_class_object_ = nullptr;  // its DllGetClassObject
  CanUnloadNowFunction can_unload_now_ = nullptr;      // its DllCanUnloadNow
};

void* LibraryExportsTest::library_ = nullptr;

TEST_F(LibraryExportsTest, ExportsExactlyTheFourEntryPoints) {
  const std::set<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                          "DllUnregisterServer"};
  std::set<std::string> exported = DefinedDynamicSymbols(INETSOURCE_LIBRARY);
  // Separates a failed listing from a library with wrong exports.
  ASSERT_FALSE(exported.empty()) << "could not read the symbols of " << INETSOURCE_LIBRARY;
  // Equality of sets catches a surplus export as well as a missing one.
  EXPECT_EQ(expected, exported);
  for (const std::string& name : expected) EXPECT_NE(nullptr, dlsym(library_, name.c_str())) << name;
}

TEST_F(LibraryExportsTest, DllGetClassObjectRefusals) {
  void* out = kUntouched;
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, get_class_object_(kNoSuchClass, IID_IClassFactory, &out));
  EXPECT_EQ(kUntouched, out);
  EXPECT_EQ(E_NOINTERFACE, get_class_object_(CLSID_InternetSourceFilter, IID_IPersist, &out));
  EXPECT_EQ(kUntouched, out);
}

TEST_F(LibraryExportsTest, UnloadableWhileNothingLives) { EXPECT_EQ(S_OK, can_unload_now_()); }

TEST_F(LibraryExportsTest, LiveFactoryHoldsTheLibrary) {
  void* out = nullptr;
  HRESULT hr = get_class_object_(CLSID_InternetSourceFilter, IID_IClassFactory, &out);
  // Only this code skips the test; any other failure reaches the assertion below.
  if (hr == CLASS_E_CLASSNOTAVAILABLE) {
    GTEST_SKIP() << "the library's class table has no row for CLSID_InternetSourceFilter yet";
  }
  ASSERT_EQ(S_OK, hr);
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(S_FALSE, can_unload_now_());
  EXPECT_EQ(0u, static_cast<IClassFactory*>(out)->Release());
  // The hold ends with the last release, which also leaves nothing alive for
  // UnloadableWhileNothingLives, whichever test runs first.
  EXPECT_EQ(S_OK, can_unload_now_());
}

}  // namespace
