// The filter created straight from its library (the demo where no registry of a run's
// own is to be had): it works with nothing registered, and what is no filter library
// fails with a message that says why.
#include "filter_library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "inetsource/inetsource.h"
#include "support/registry_fixture.h"
#include "support/server_process.h"

namespace {

TEST(CreateFilterFromLibraryTest, CreatesTheFilterWithNothingRegistered) {
  TempRegistry registry;  // empty: the class is registered nowhere
  IUnknown* unknown = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_InternetSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&unknown)),
            REGDB_E_CLASSNOTREG);
  IBaseFilter* filter = nullptr;
  std::string error;
  ASSERT_EQ(CreateFilterFromLibrary(FILTER_LIBRARY_PATH, IID_IBaseFilter, reinterpret_cast<void**>(&filter),
                                    &error),
            S_OK)
      << error;
  IFileSourceFilter* source = nullptr;
  EXPECT_EQ(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)), S_OK);
  if (source != nullptr) source->Release();
  filter->Release();
}

struct NotAFilterCase {
  const char* name;
  std::string library;  // what is named as the library
  const char* error;    // how the message begins
};

void PrintTo(const NotAFilterCase& c, std::ostream* os) { *os << c.name; }

class NotAFilterLibraryTest : public ::testing::TestWithParam<NotAFilterCase> {};

TEST_P(NotAFilterLibraryTest, FailsSayingWhy) {
  test_support::TempDirectory dir;
  std::ofstream(dir.File("text.so")) << "plain text";
  const std::string library = GetParam().library.empty() || GetParam().library[0] == '/'
                                  ? GetParam().library
                                  : dir.File(GetParam().library);
  void* object = &dir;
  std::string error;
  EXPECT_TRUE(FAILED(CreateFilterFromLibrary(library, IID_IBaseFilter, &object, &error)));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Libraries, NotAFilterLibraryTest,
                         ::testing::Values(NotAFilterCase{"Missing", "missing.so", "no such library: "},
                                           NotAFilterCase{"NotALibrary", "text.so", "cannot load "},
                                           // A real library, but not a COM server.
                                           NotAFilterCase{"NoClassFactory", PLATFORM_LIBRARY_PATH,
                                                          PLATFORM_LIBRARY_PATH}));

}  // namespace
