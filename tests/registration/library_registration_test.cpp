// The built filter library registering itself into a temporary registry: loaded with
// dlopen, as an installer or the host loads it, and called through its exports.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "source/internet_source_ids.h"
#include "support/registry_fixture.h"
#include "support_mapper_doubles.h"

namespace registration_test {
namespace {

using ExportFunction = HRESULT (*)();
using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);

using test_support::Wide;

// The library loaded from a path, closed again at the end of the scope.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  HRESULT Register() { return reinterpret_cast<ExportFunction>(dlsym(handle_, "DllRegisterServer"))(); }
  HRESULT Unregister() { return reinterpret_cast<ExportFunction>(dlsym(handle_, "DllUnregisterServer"))(); }
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return reinterpret_cast<GetClassObjectFunction>(dlsym(handle_, "DllGetClassObject"))(clsid, riid, ppv);
  }

 private:
  void* handle_;  // from dlopen, or null
};

std::vector<std::u16string> ClassKeys() {
  HKEY clsid = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("CLSID"), 0, KEY_READ, &clsid) != ERROR_SUCCESS) return {};
  std::vector<std::u16string> names = SubkeyNames(clsid);
  RegCloseKey(clsid);
  return names;
}

class LibraryRegistrationTest : public ::testing::Test {
 protected:
  TempRegistry registry_;
  MapperDoubles mappers_;
};

// Whatever rows the library's class table has, each gets its keys, naming the library.
TEST_F(LibraryRegistrationTest, EveryClassOfTheLibraryNamesTheLibrary) {
  LoadedLibrary library(INETSOURCE_LIBRARY);
  ASSERT_TRUE(library.loaded()) << dlerror();
  ASSERT_EQ(library.Register(), S_OK);
  for (const std::u16string& name : ClassKeys()) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + name).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_FALSE(ReadString(key, nullptr).empty());
    HKEY server = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key, WSTR("InprocServer32"), 0, KEY_READ, &server), ERROR_SUCCESS);
    EXPECT_EQ(ReadString(server, nullptr), Wide(INETSOURCE_LIBRARY));
    DWORD bytes = 0;
    EXPECT_EQ(ReadString(server, WSTR("ThreadingModel"), &bytes), u"Both");
    EXPECT_EQ(bytes, 10u);
    RegCloseKey(server);
    RegCloseKey(key);
  }
  // Each filter handed to the mapper is one of those classes.
  for (const std::string& line : mappers_.log.Calls()) {
    const std::string prefix = "2 RegisterFilter ";
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string guid = line.substr(prefix.size(), 38);
    EXPECT_TRUE(KeyExists((u"CLSID\\" + Wide(guid)).c_str())) << line;
  }
  ASSERT_EQ(library.Unregister(), S_OK);
  EXPECT_TRUE(ClassKeys().empty());
}

TEST_F(LibraryRegistrationTest, RegistersTheInternetSourceFilter) {
  LoadedLibrary library(INETSOURCE_LIBRARY);
  ASSERT_TRUE(library.loaded()) << dlerror();
  IClassFactory* factory = nullptr;
  if (library.GetClassObject(CLSID_InternetSourceFilter, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)) == CLASS_E_CLASSNOTAVAILABLE) {
    GTEST_SKIP() << "the library's class table does not list the internet source filter yet";
  }
  ASSERT_NE(factory, nullptr);
  factory->Release();

  ASSERT_EQ(library.Register(), S_OK);
  const std::string filter = GuidText(CLSID_InternetSourceFilter);
  const std::string reader = GuidText(CLSID_InternetReader);
  const std::string null_guid = GuidText(GUID_NULL);
  EXPECT_EQ(mappers_.log.Calls(),
            (Calls{"2 UnregisterFilter " + filter,
                   "2 RegisterFilter " + filter +
                       " Halvoran Internet Source Filter version 1 merit 0x400000 pins 1",
                   "2   pin Output 0 1 0 0 " + null_guid + " Input",
                   "2     type " + GuidText(MEDIATYPE_Stream) + " " + null_guid,
                   // The reader beside it, with a record of the same shape.
                   "2 UnregisterFilter " + reader,
                   "2 RegisterFilter " + reader + " Halvoran Internet Reader version 1 merit 0x400000 pins 1",
                   "2   pin Output 0 1 0 0 " + null_guid + " Input",
                   "2     type " + GuidText(MEDIATYPE_Stream) + " " + null_guid}));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("CLSID\\{F07F3D71-F0B7-476C-A415-A8C33BF5B856}"), 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadString(key, nullptr), kInternetSourceFilterName);
  RegCloseKey(key);

  // Now the COM runtime finds the filter by its class identifier alone.
  IBaseFilter* created = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_InternetSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&created)),
            S_OK);
  CLSID reported{};
  EXPECT_EQ(created->GetClassID(&reported), S_OK);
  EXPECT_EQ(reported, CLSID_InternetSourceFilter);
  created->Release();
  CoFreeUnusedLibraries();

  ASSERT_EQ(library.Unregister(), S_OK);
  EXPECT_TRUE(ClassKeys().empty());
}

// The library's path goes through a buffer of MAX_PATH bytes: one that does not fit
// with its terminator is refused before anything is written.
TEST_F(LibraryRegistrationTest, PathThatDoesNotFitIsRefused) {
  struct Case {
    size_t path_bytes;  // length of the copy's full path
    HRESULT expected;
  };
  const Case cases[] = {
      {MAX_PATH - 1, S_OK},
      {MAX_PATH, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
      {MAX_PATH + 40, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
  };
  const std::string file = "/libinetsource.so";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path_bytes);
    TempRegistry registry;  // a fresh store, and its folder to put the copy in
    // Folders of at most 100 characters each, up to the length wanted.
    std::string folder = registry.folder();
    while (folder.size() + file.size() < c.path_bytes) {
      size_t room = c.path_bytes - folder.size() - file.size() - 1;
      folder += "/" + std::string(room < 100 ? room : 100, 'p');
    }
    std::string path = folder + file;
    ASSERT_EQ(path.size(), c.path_bytes);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(INETSOURCE_LIBRARY, path);
    mappers_.log.Clear();
    {
      LoadedLibrary library(path);
      ASSERT_TRUE(library.loaded()) << dlerror();
      EXPECT_EQ(library.Register(), c.expected);
    }
    if (FAILED(c.expected)) {
      EXPECT_TRUE(mappers_.log.Calls().empty());
      EXPECT_FALSE(KeyExists(WSTR("CLSID")));
    }
    for (const std::u16string& name : ClassKeys()) {
      WCHAR text[2 * MAX_PATH];
      LONG bytes = sizeof text;
      ASSERT_EQ(
          RegQueryValueW(HKEY_CLASSES_ROOT, (u"CLSID\\" + name + u"\\InprocServer32").c_str(), text, &bytes),
          ERROR_SUCCESS);
      EXPECT_EQ(std::u16string(text), Wide(path));
    }
  }
}

}  // namespace
}  // namespace registration_test
