// Registration run by many processes at once, against processes that create the filter
// and read its keys meanwhile: every registration succeeds, the readers never find the
// class key or the filter mapper's entry in part, and an unregistration removes each of
// them as a whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "library_exports.h"
#include "platform/platform.h"
#include "source/internet_source_ids.h"
#include "support/registry_fixture.h"

namespace registration_test {
namespace {

constexpr int kRegistrars = 20;
constexpr int kRegistrationsEach = 5;
constexpr int kReaders = 20;

std::u16string Guid(REFGUID guid) {
  WCHAR text[64];
  StringFromGUID2(guid, text, 64);
  return std::u16string(text);
}

std::u16string ClassKey() { return u"CLSID\\" + Guid(CLSID_InternetSourceFilter); }
std::u16string ServerKey() { return ClassKey() + u"\\InprocServer32"; }
std::u16string MapperKey() {
  return u"CLSID\\" + Guid(CLSID_LegacyAmFilterCategory) + u"\\Instance\\" + Guid(CLSID_InternetSourceFilter);
}
std::u16string PinTypeSubkey() {
  return u"Pins\\Output\\Types\\" + Guid(MEDIATYPE_Stream) + u"\\" + Guid(GUID_NULL);
}
std::u16string PinTypeKey() { return MapperKey() + u"\\" + PinTypeSubkey(); }

std::u16string ReadAt(const std::u16string& path, LPCWSTR name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::u16string text = ReadString(key, name);
  RegCloseKey(key);
  return text;
}

// Why a reader stopped: 0 for nothing wrong.
enum Finding {
  kFine = 0,
  kClassNameWrong = 10,
  kServerPathWrong,
  kThreadingModelWrong,
  kMapperNameWrong,
  kMapperPinMissing,
  kCreateFailed,
  kClassKeyWithoutServer = 20,  // the class key found after its InprocServer32 was gone
  kMapperEntryWithoutPins,      // the mapper's entry found after its pin was gone
  kStartFailed = 30,
};

// The class keys, complete: a registration never removes them, so a reader must always
// find all of them while others register again.
int CheckClassKeys() {
  if (ReadAt(ClassKey(), nullptr) != u"Halvoran Internet Source Filter") return kClassNameWrong;
  std::u16string library(INETSOURCE_LIBRARY, INETSOURCE_LIBRARY + sizeof(INETSOURCE_LIBRARY) - 1);
  if (ReadAt(ServerKey(), nullptr) != library) return kServerPathWrong;
  if (ReadAt(ServerKey(), WSTR("ThreadingModel")) != u"Both") return kThreadingModelWrong;
  return kFine;
}

// The filter mapper's entry: absent (a registration removes the old entry before it
// writes the new one), or complete. Everything is read through one handle
// of the entry, so an entry deleted meanwhile answers ERROR_KEY_DELETED (a new entry has a
// new key) while one found in part answers ERROR_FILE_NOT_FOUND.
int CheckMapperEntry(bool must_exist) {
  HKEY entry = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, MapperKey().c_str(), 0, KEY_READ, &entry);
  if (status == ERROR_FILE_NOT_FOUND && !must_exist) return kFine;
  if (status != ERROR_SUCCESS) return kMapperNameWrong;
  int finding = kFine;
  WCHAR name[128] = {};
  DWORD type = 0, bytes = sizeof name;
  status =
      RegQueryValueExW(entry, WSTR("FriendlyName"), nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes);
  if (status == ERROR_SUCCESS && std::u16string(name) != u"Halvoran Internet Source Filter") {
    finding = kMapperNameWrong;
  } else if (status != ERROR_SUCCESS && status != ERROR_KEY_DELETED) {
    finding = kMapperNameWrong;
  }
  if (finding == kFine) {
    HKEY type_key = nullptr;
    status = RegOpenKeyExW(entry, PinTypeSubkey().c_str(), 0, KEY_READ, &type_key);
    if (status == ERROR_SUCCESS) RegCloseKey(type_key);
    if (status != ERROR_SUCCESS && status != ERROR_KEY_DELETED) finding = kMapperPinMissing;
  }
  RegCloseKey(entry);
  return finding;
}

int CheckRegistered() {
  int finding = CheckClassKeys();
  return finding != kFine ? finding : CheckMapperEntry(true);
}

// During an unregistration: a deeper key gone while the key above it is still there
// shows a tree deleted in steps. Deletion is for good here, so the order of the two
// reads proves it. Returns 1 in *gone once both trees are gone.
int CheckWhileUnregistering(bool* gone) {
  bool server_gone = !KeyExists(ServerKey().c_str());
  if (server_gone && KeyExists(ClassKey().c_str())) return kClassKeyWithoutServer;
  bool pins_gone = !KeyExists(PinTypeKey().c_str());
  if (pins_gone && KeyExists(MapperKey().c_str())) return kMapperEntryWithoutPins;
  *gone = server_gone && pins_gone;
  return kFine;
}

// Creates the filter through the registry, as a host does.
int CreateFilter() {
  IBaseFilter* filter = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_InternetSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&filter));
  if (FAILED(hr) || filter == nullptr) {
    std::fprintf(stderr, "reader: CoCreateInstance failed with 0x%08X\n", static_cast<unsigned>(hr));
    return kCreateFailed;
  }
  filter->Release();
  return kFine;
}

// Children start together: each blocks on the start pipe until the parent closes it.
// Readers run until the parent closes the stop pipe.
class Processes {
 public:
  Processes() {
    if (pipe(start_) != 0 || pipe(stop_) != 0) ADD_FAILURE() << "pipe";
    fcntl(stop_[0], F_SETFL, O_NONBLOCK);
  }
  ~Processes() {
    for (int fd : {start_[0], start_[1], stop_[0], stop_[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  template <typename Body>
  pid_t Spawn(Body body) {
    pid_t child = fork();
    if (child == 0) {
      close(start_[1]);
      close(stop_[1]);
      char byte;
      if (read(start_[0], &byte, 1) != 0) _exit(kStartFailed);
      _exit(body());
    }
    return child;
  }
  bool StopAsked() {
    char byte;
    return read(stop_[0], &byte, 1) == 0;  // end of file: the parent closed its end
  }
  void Start() { CloseEnd(&start_[1]); }
  void Stop() { CloseEnd(&stop_[1]); }

  static int Wait(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  static void CloseEnd(int* fd) {
    close(*fd);
    *fd = -1;
  }
  int start_[2] = {-1, -1};
  int stop_[2] = {-1, -1};
};

class ConcurrentRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(exports_.Load()) << dlerror();
    ASSERT_EQ(exports_.do_register(), S_OK);
    ASSERT_EQ(CheckRegistered(), kFine);
  }
  void TearDown() override {
    if (exports_.library != nullptr) dlclose(exports_.library);
  }

  TempRegistry registry_;
  LibraryExports exports_;
};

TEST_F(ConcurrentRegistration, RegistrationsAtOnceAllSucceedWhileReadersCreateTheFilter) {
  Processes processes;
  std::vector<pid_t> registrars, readers;
  for (int i = 0; i < kRegistrars; ++i) {
    registrars.push_back(processes.Spawn([this] {
      for (int n = 0; n < kRegistrationsEach; ++n) {
        HRESULT hr = exports_.do_register();
        if (hr != S_OK) {
          std::fprintf(stderr, "registrar: DllRegisterServer failed with 0x%08X\n",
                       static_cast<unsigned>(hr));
          return 1;
        }
      }
      return 0;
    }));
  }
  for (int i = 0; i < kReaders; ++i) {
    readers.push_back(processes.Spawn([&processes] {
      if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return static_cast<int>(kCreateFailed);
      int finding = kFine;
      while (finding == kFine && !processes.StopAsked()) {
        finding = CheckClassKeys();
        if (finding == kFine) finding = CheckMapperEntry(false);
        if (finding == kFine) finding = CreateFilter();
      }
      CoUninitialize();
      return finding;
    }));
  }
  processes.Start();
  int failed_registrars = 0;
  for (pid_t child : registrars) failed_registrars += Processes::Wait(child) != 0;
  processes.Stop();
  EXPECT_EQ(failed_registrars, 0) << "of " << kRegistrars << " processes registering " << kRegistrationsEach
                                  << " times each";
  for (pid_t child : readers) EXPECT_EQ(Processes::Wait(child), kFine) << "a reader's finding (see Finding)";

  // One entry, complete.
  EXPECT_EQ(CheckRegistered(), kFine);
  HKEY instances = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                          (u"CLSID\\" + Guid(CLSID_LegacyAmFilterCategory) + u"\\Instance").c_str(), 0,
                          KEY_READ, &instances),
            ERROR_SUCCESS);
  const std::vector<std::u16string> names = SubkeyNames(instances);
  RegCloseKey(instances);
  EXPECT_EQ(std::count(names.begin(), names.end(), Guid(CLSID_InternetSourceFilter)), 1);
}

TEST_F(ConcurrentRegistration, UnregisteringWhileOthersReadRemovesEachTreeAtOnce) {
  constexpr int kUnregistrars = 5;
  Processes processes;
  std::vector<pid_t> unregistrars, readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.push_back(processes.Spawn([&processes] {
      bool gone = false;
      int finding = kFine;
      while (finding == kFine && !gone && !processes.StopAsked()) finding = CheckWhileUnregistering(&gone);
      return finding;
    }));
  }
  for (int i = 0; i < kUnregistrars; ++i) {
    unregistrars.push_back(processes.Spawn([this] { return exports_.do_unregister() == S_OK ? 0 : 1; }));
  }
  processes.Start();
  int failed = 0;
  for (pid_t child : unregistrars) failed += Processes::Wait(child) != 0;
  processes.Stop();
  EXPECT_EQ(failed, 0) << "of " << kUnregistrars << " processes unregistering at once";
  for (pid_t child : readers) EXPECT_EQ(Processes::Wait(child), kFine) << "a reader's finding (see Finding)";
  EXPECT_FALSE(KeyExists(ClassKey().c_str()));
  EXPECT_FALSE(KeyExists(MapperKey().c_str()));
}

}  // namespace
}  // namespace registration_test
