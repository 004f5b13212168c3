// Self-registration of a class table of the tests' own: the class keys in a temporary
// registry and the calls on filter mapper doubles.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/registration.h"
#include "support/registry_fixture.h"
#include "support_class_table.h"
#include "support_mapper_doubles.h"

namespace registration_test {
namespace {

using ::testing::TestWithParam;

// A GUID in registry form takes 38 characters with its braces, so 39 leaves just enough room for
// the terminator. StringFromGUID2 writes nothing usable into a smaller buffer.
std::u16string ClassKey(REFCLSID clsid) {
  WCHAR guid[39];
  StringFromGUID2(clsid, guid, 39);
  return std::u16string(u"CLSID\\") + guid;
}

// The registration code is linked into the test program, so the module path it records is the
// program's own. readlink adds no terminator, so the string is built from the returned length.
// Each byte becomes one UTF-16 unit, which is right for an ASCII path. A failed readlink gives an
// empty string.
std::u16string ProgramPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::u16string(buffer, buffer + n) : std::u16string();
}

// The values that registering writes for one class, as read back.
struct ClassValues {
  std::u16string name;        // the class key's default value
  DWORD name_bytes = 0;       // its size with the terminator
  std::u16string server;      // InprocServer32's default value
  std::u16string threading;   // ThreadingModel
  DWORD threading_bytes = 0;  // its size
  DWORD threading_type = 0;   // its type
};

// True only when both the class key and its InprocServer32 subkey open. If just the subkey is
// missing, the result is false although the name has already been filled in.
bool ReadClass(REFCLSID clsid, ClassValues* values) {
  HKEY key = nullptr, server = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, ClassKey(clsid).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  values->name = ReadString(key, nullptr, &values->name_bytes);
  bool ok = RegOpenKeyExW(key, WSTR("InprocServer32"), 0, KEY_READ, &server) == ERROR_SUCCESS;
  if (ok) {
    values->server = ReadString(server, nullptr);
    values->threading = ReadString(server, WSTR("ThreadingModel"), &values->threading_bytes);
    // ReadString reports text and size but not the type, so a second query asks for the type
    // alone, with null for the data and its size.
    RegQueryValueExW(server, WSTR("ThreadingModel"), nullptr, &values->threading_type, nullptr, nullptr);
    RegCloseKey(server);
  }
  RegCloseKey(key);
  return ok;
}

std::string Filter() { return GuidText(kFilterClass); }
// These identifiers are spelled out instead of going through GuidText, so the expected lines do
// not depend on that helper for them.
const std::string kNullGuid = "{00000000-0000-0000-0000-000000000000}";
const std::string kStream = "{E436EB83-524F-11CE-9F53-0020AF0BA770}";
const std::string kAudio = "{73647561-0000-0010-8000-00AA00389B71}";
const std::string kVideo = "{73646976-0000-0010-8000-00AA00389B71}";

// What registering through each mapper generation says, for the test table's filter.
Calls Mapper2Registration() {
  // The second generation takes the whole record in one RegisterFilter call, and the indented
  // lines are that record's pins and types as the double logs them. That is why a refused call
  // still leaves all seven lines, as the Mapper2Refuses case expects.
  return {"2 UnregisterFilter " + Filter(),
          "2 RegisterFilter " + Filter() + " Registration Test Filter version 1 merit 0x400000 pins 2",
          "2   pin Output 0 1 0 0 " + kNullGuid + " Input",
          "2     type " + kStream + " " + kNullGuid,
          "2     type " + kAudio + " " + kVideo,
          "2   pin In 1 0 1 1 " + GuidText(kPlainClass) + " Out",
          "2     type " + kVideo + " " + kNullGuid};
}

// The first generation needs a call for the filter, for each pin and for each type, and a type
// follows the pin it belongs to. With two types on Output and one on In, that makes 1 + 1 + (1 +
// 2) + (1 + 1) = 7 lines, and each is a point where the walk can stop. Its RegisterFilter takes no
// version, so none is logged.
Calls Mapper1Registration() {
  return {"1 UnregisterFilter " + Filter(),
          "1 RegisterFilter " + Filter() + " Registration Test Filter merit 0x400000",
          "1 RegisterPin " + Filter() + " Output 0 1 0 0 " + kNullGuid + " Input",
          "1 RegisterPinType " + Filter() + " Output " + kStream + " " + kNullGuid,
          "1 RegisterPinType " + Filter() + " Output " + kAudio + " " + kVideo,
          "1 RegisterPin " + Filter() + " In 1 0 1 1 " + GuidText(kPlainClass) + " Out",
          "1 RegisterPinType " + Filter() + " In " + kVideo + " " + kNullGuid};
}

class RegistrationTest : public ::testing::Test {
 protected:
  // Runs after every test of this fixture and of the parameterised ones derived from it, while the
  // members still exist. An early return that skips a Release therefore shows up in the failure
  // cases too.
  void TearDown() override { EXPECT_EQ(mappers_.live_mappers(), 0) << "a mapper was not released"; }

  TempRegistry registry_;
  MapperDoubles mappers_;
};

TEST_F(RegistrationTest, RegisterWritesTheClassKeysOfEveryRow) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  struct Row {
    CLSID clsid;
    const WCHAR* name;
  };
  for (const Row& row : {Row{kFilterClass, kFilterName}, Row{kPlainClass, kPlainName}}) {
    ClassValues values;
    ASSERT_TRUE(ReadClass(row.clsid, &values));
    EXPECT_EQ(values.name, row.name);
    EXPECT_EQ(values.name_bytes, (values.name.size() + 1) * sizeof(WCHAR));  // with its terminator
    EXPECT_EQ(values.server, ProgramPath());
    EXPECT_EQ(values.threading, u"Both");
    // The size counts bytes with the terminator: "Both" is 4 characters, so (4 + 1) * 2 = 10.
    EXPECT_EQ(values.threading_bytes, 10u);
    EXPECT_EQ(values.threading_type, REG_SZ);
  }
}

// Which mapper registration goes through, given which of the two can be created.
struct RouteCase {
  const char* name;
  HRESULT create_mapper2;  // CoCreateInstance of CLSID_FilterMapper2
  HRESULT create_mapper;   // of CLSID_FilterMapper
  HRESULT expected;        // DllRegisterServer's result
  bool through_mapper2;    // the calls expected: IFilterMapper2's, else IFilterMapper's,
  bool no_calls;           //   or none at all
};

// RegistrationTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class RouteTest : public RegistrationTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTest, UsesTheFirstMapperThatCanBeCreated) {
  const RouteCase& c = GetParam();
  mappers_.create_mapper2 = c.create_mapper2;
  mappers_.create_mapper = c.create_mapper;
  EXPECT_EQ(DllRegisterServer(), c.expected);
  Calls expected = c.no_calls ? Calls{} : c.through_mapper2 ? Mapper2Registration() : Mapper1Registration();
  EXPECT_EQ(mappers_.log.Calls(), expected);
  // The class keys are written first and stay, whatever the mapper did.
  ClassValues values;
  EXPECT_TRUE(ReadClass(kFilterClass, &values));
  EXPECT_TRUE(ReadClass(kPlainClass, &values));
}

// Any failure to create the second generation leads to the first, not just an unregistered class,
// as the E_FAIL row shows. When both fail, the second attempt's code is returned: the last row
// expects E_NOINTERFACE, not REGDB_E_CLASSNOTREG.
INSTANTIATE_TEST_SUITE_P(
    Mappers, RouteTest,
    ::testing::Values(RouteCase{"Both", S_OK, S_OK, S_OK, true, false},
                      RouteCase{"OnlyTheFirstGeneration", REGDB_E_CLASSNOTREG, S_OK, S_OK, false, false},
                      RouteCase{"SecondGenerationFails", E_FAIL, S_OK, S_OK, false, false},
                      RouteCase{"Neither", REGDB_E_CLASSNOTREG, E_NOINTERFACE, E_NOINTERFACE, false, true}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

// A mapper answer on one call, and what registering then returns and how far it got.
struct RefusalCase {
  const char* name;
  bool mapper2;         // through IFilterMapper2, else IFilterMapper
  MapperScript script;  // the answers
  HRESULT expected;     // DllRegisterServer's result
  size_t calls;         // log lines written before the walk ended
};

class RefusalTest : public RegistrationTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, MapperFailureIsReturnedAndTheKeysStay) {
  const RefusalCase& c = GetParam();
  if (!c.mapper2) mappers_.create_mapper2 = REGDB_E_CLASSNOTREG;
  mappers_.script = c.script;
  EXPECT_EQ(DllRegisterServer(), c.expected);
  Calls all = c.mapper2 ? Mapper2Registration() : Mapper1Registration();
  // The log must be an exact prefix of the full registration, so this checks both the order of
  // calls and that nothing follows the failing one. With calls = 3 on IFilterMapper, the lines are
  // UnregisterFilter, RegisterFilter and the first RegisterPin.
  EXPECT_EQ(mappers_.log.Calls(), Calls(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.calls)));
  ClassValues values;
  ASSERT_TRUE(ReadClass(kFilterClass, &values));
  EXPECT_EQ(values.name, kFilterName);
  EXPECT_EQ(values.threading, u"Both");
  EXPECT_EQ(values.server, ProgramPath());
}

// Mappers may answer with this code when there was nothing to remove or find. Registering and
// unregistering both report it as S_OK, unlike kRefused, which has to come back unchanged.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr HRESULT kRefused = MAKE_HRESULT_CODE(0x80040201u);

// The four answers in a script are for unregistering, the filter, a pin and a type, in that order.
// In Mapper1NotFoundOnAType the fourth line logged is the first type call; its answer ends the
// walk there, yet the result is S_OK.
INSTANTIATE_TEST_SUITE_P(
    Answers, RefusalTest,
    ::testing::Values(
        // The old registration being absent or not removable does not stop registering.
        RefusalCase{"Mapper2UnregisterFails", true, {E_FAIL, S_OK, S_OK, S_OK}, S_OK, 7},
        RefusalCase{"Mapper2Refuses", true, {S_OK, kRefused, S_OK, S_OK}, kRefused, 7},
        RefusalCase{"Mapper2NotFoundCountsAsSuccess", true, {S_OK, kNotFound, S_OK, S_OK}, S_OK, 7},
        RefusalCase{"Mapper1UnregisterNotFound", false, {kNotFound, S_OK, S_OK, S_OK}, S_OK, 7},
        RefusalCase{"Mapper1RefusesTheFilter", false, {S_OK, kRefused, S_OK, S_OK}, kRefused, 2},
        RefusalCase{"Mapper1RefusesThePin", false, {S_OK, S_OK, kRefused, S_OK}, kRefused, 3},
        RefusalCase{"Mapper1RefusesTheType", false, {S_OK, S_OK, S_OK, kRefused}, kRefused, 4},
        RefusalCase{"Mapper1NotFoundOnAType", false, {S_OK, S_OK, S_OK, kNotFound}, S_OK, 4}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(RegistrationTest, RegisteringTwiceReplacesTheEarlierRegistration) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Someone changed the values meanwhile; registering again writes them anew.
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, ClassKey(kFilterClass).c_str(), REG_SZ, WSTR("stale"), 0),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (ClassKey(kFilterClass) + u"\\InprocServer32").c_str(), REG_SZ,
                         WSTR("/elsewhere.so"), 0),
            ERROR_SUCCESS);
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Both rounds log the same seven lines, 14 in all. The second one also starts with
  // UnregisterFilter, which is what keeps a real mapper from holding two records.
  Calls twice = Mapper2Registration();
  Calls once = Mapper2Registration();
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(mappers_.log.Calls(), twice);
  ClassValues values;
  ASSERT_TRUE(ReadClass(kFilterClass, &values));
  EXPECT_EQ(values.name, kFilterName);
  EXPECT_EQ(values.server, ProgramPath());
}

TEST_F(RegistrationTest, UnregisterRemovesTheWholeTreeAndOnlyIt) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Keys and values that others put below the class key, at several depths.
  std::u16string below = ClassKey(kFilterClass);
  // Nesting below InprocServer32 and several children under Other make the deletion descend more
  // than one level and go through siblings. Removing only the keys that registering wrote would
  // leave these behind.
  ASSERT_EQ(CreateKey((below + u"\\InprocServer32\\Extra\\Deeper\\Deepest").c_str()), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (below + u"\\Other").c_str(), REG_SZ, WSTR("x"), 0),
            ERROR_SUCCESS);
  ASSERT_EQ(CreateKey((below + u"\\Other\\A").c_str()), ERROR_SUCCESS);
  ASSERT_EQ(CreateKey((below + u"\\Other\\B").c_str()), ERROR_SUCCESS);
  ASSERT_EQ(CreateKey(WSTR("CLSID\\{Unrelated}\\InprocServer32")), ERROR_SUCCESS);
  mappers_.log.Clear();

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  // Two classes are unregistered but only one line is logged: the mapper is asked about the
  // filter, not about the plain class, which has keys only.
  EXPECT_EQ(mappers_.log.Calls(), Calls{"2 UnregisterFilter " + Filter()});
  EXPECT_FALSE(KeyExists(below.c_str()));
  EXPECT_FALSE(KeyExists(ClassKey(kPlainClass).c_str()));
  EXPECT_TRUE(KeyExists(WSTR("CLSID\\{Unrelated}\\InprocServer32")));
}

TEST_F(RegistrationTest, UnregisteringWhatIsNotRegisteredSucceeds) {
  struct Case {
    const char* name;
    bool mapper2;
  };
  for (const Case& c : {Case{"IFilterMapper2", true}, Case{"IFilterMapper", false}}) {
    SCOPED_TRACE(c.name);
    mappers_.create_mapper2 = c.mapper2 ? S_OK : REGDB_E_CLASSNOTREG;
    mappers_.script.unregister = kNotFound;
    mappers_.log.Clear();
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    std::string line = (c.mapper2 ? "2" : "1") + std::string(" UnregisterFilter ") + Filter();
    EXPECT_EQ(mappers_.log.Calls(), (Calls{line, line}));
  }
  // Unregistering must not create the parent key while looking for the classes below it.
  EXPECT_FALSE(KeyExists(WSTR("CLSID")));
}

TEST_F(RegistrationTest, MapperFailureWhileUnregisteringKeepsTheKeys) {
  struct Case {
    const char* name;
    HRESULT create_mapper2, create_mapper, unregister, expected;
  };
  // The second row gives the unregister call S_OK, so E_OUTOFMEMORY can only come from the failed
  // creation of the first-generation mapper.
  const Case cases[] = {
      {"mapper refuses", S_OK, S_OK, kRefused, kRefused},
      {"no mapper", REGDB_E_CLASSNOTREG, E_OUTOFMEMORY, S_OK, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row left its failures in the doubles. They are reset so that the registering
    // which prepares this row succeeds.
    mappers_.create_mapper2 = mappers_.create_mapper = S_OK;
    mappers_.script.unregister = S_OK;
    ASSERT_EQ(DllRegisterServer(), S_OK);
    mappers_.create_mapper2 = c.create_mapper2;
    mappers_.create_mapper = c.create_mapper;
    mappers_.script.unregister = c.unregister;
    EXPECT_EQ(DllUnregisterServer(), c.expected);
    ClassValues values;
    // The mapper is dealt with before any key is deleted. A failure there leaves both classes
    // complete, the plain one included, so unregistering can be tried again.
    EXPECT_TRUE(ReadClass(kFilterClass, &values));
    EXPECT_TRUE(ReadClass(kPlainClass, &values));
  }
}

TEST_F(RegistrationTest, ReadOnlyRegistryFailsBeforeTheMapperIsAsked) {
  ASSERT_EQ(CreateKey(WSTR("CLSID")), ERROR_SUCCESS);  // a store file with its tables
  registry_.UseReadOnly();
  EXPECT_EQ(DllRegisterServer(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  // The class keys are written before a mapper is used, so a refused write must end registering
  // with an empty log.
  EXPECT_TRUE(mappers_.log.Calls().empty());
  registry_.UseWritable();
  EXPECT_FALSE(KeyExists(ClassKey(kFilterClass).c_str()));
}

// CoUninitialize balances only a CoInitialize that succeeded.
TEST_F(RegistrationTest, ApartmentOfTheCallingThreadIsLeftAsItWas) {
  struct Case {
    const char* name;
    bool already_multithreaded;  // the thread entered the other model before
  };
  for (const Case& c : {Case{"not initialised", false}, Case{"multithreaded", true}}) {
    SCOPED_TRACE(c.name);
    if (c.already_multithreaded) {
      // On such a thread, a CoInitialize for the apartment-threaded model fails with
      // RPC_E_CHANGED_MODE and adds no reference. An unconditional CoUninitialize afterwards would
      // use up the reference taken here, and the check below would see S_OK instead of S_FALSE.
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    ASSERT_EQ(DllRegisterServer(), S_OK);
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    // S_FALSE: the thread is still in its apartment; S_OK: it was in none.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), c.already_multithreaded ? S_FALSE : S_OK);
    // S_FALSE counts as a success and needs balancing as well, so this undoes the check above. The
    // next line undoes the entry made at the start of the case.
    CoUninitialize();
    if (c.already_multithreaded) CoUninitialize();
  }
}

TEST_F(RegistrationTest, WriteClassKeysTakesTheModelAndServerKeyItIsGiven) {
  ASSERT_EQ(WriteClassKeys(kPlainClass, WSTR("Name"), WSTR("/lib/x.so"), WSTR("Apartment"), WSTR("Server")),
            S_OK);
  HKEY server = nullptr;
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_CLASSES_ROOT, (ClassKey(kPlainClass) + u"\\Server").c_str(), 0, KEY_READ, &server),
      ERROR_SUCCESS);
  DWORD bytes = 0;
  EXPECT_EQ(ReadString(server, WSTR("ThreadingModel"), &bytes), u"Apartment");
  // "Apartment" is 9 characters, so (9 + 1) * 2 = 20 bytes. A size fixed for "Both" would show
  // here.
  EXPECT_EQ(bytes, 20u);
  EXPECT_EQ(ReadString(server, nullptr), u"/lib/x.so");
  RegCloseKey(server);
  // The given subkey name replaces the default one instead of being written beside it.
  EXPECT_FALSE(KeyExists((ClassKey(kPlainClass) + u"\\InprocServer32").c_str()));
}

TEST_F(RegistrationTest, DeleteKeyTreeRefusesAnEmptyNameAndIgnoresAnAbsentKey) {
  ASSERT_EQ(CreateKey(WSTR("Parent\\Child")), ERROR_SUCCESS);
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Parent"), 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
  // An empty or null name denotes the parent key itself, and RegDeleteTreeW would then empty it.
  // Refusing it protects Child, which is checked below once the absent name has been tried too.
  EXPECT_EQ(DeleteKeyTree(parent, WSTR("")), E_FAIL);
  EXPECT_EQ(DeleteKeyTree(parent, nullptr), E_FAIL);
  EXPECT_EQ(DeleteKeyTree(parent, WSTR("Absent")), S_OK);
  EXPECT_TRUE(KeyExists(WSTR("Parent\\Child")));
  // Key names ignore case, so the lower-case name finds Child. Only that key goes, and its parent
  // stays.
  EXPECT_EQ(DeleteKeyTree(parent, WSTR("child")), S_OK);
  EXPECT_FALSE(KeyExists(WSTR("Parent\\Child")));
  EXPECT_TRUE(KeyExists(WSTR("Parent")));
  RegCloseKey(parent);
  EXPECT_EQ(DeleteClassKeys(kFilterClass), S_OK);  // absent
}

// With a store that refuses every deletion, each subkey survives; the walk must end.
TEST_F(RegistrationTest, DeleteKeyTreeEndsWhenSubkeysSurvive) {
  ASSERT_EQ(CreateKey(WSTR("Tree\\A\\A1")), ERROR_SUCCESS);
  ASSERT_EQ(CreateKey(WSTR("Tree\\A\\A2")), ERROR_SUCCESS);
  ASSERT_EQ(CreateKey(WSTR("Tree\\B")), ERROR_SUCCESS);
  registry_.UseReadOnly();
  // The walk runs in a child process because a loop that never ends could not be stopped from
  // within the test. The parent can kill the child and report a failure.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit leaves without running the exit handlers and stream flushing that the child inherited
  // from the test program. The expected result is S_OK even though no key could be deleted.
  if (child == 0) _exit(DeleteKeyTree(HKEY_CLASSES_ROOT, WSTR("Tree")) == S_OK ? 0 : 1);
  // The start value -1 does not satisfy WIFEXITED, so if waitpid never reports the child, the
  // timeout branch below is taken.
  int status = -1;
  for (int waited = 0; waited < 1000; ++waited) {  // up to 10 s
    if (waitpid(child, &status, WNOHANG) == child) break;
    usleep(10000);
  }
  if (!WIFEXITED(status)) {
    kill(child, SIGKILL);
    // Collects the killed child so that it does not remain as a zombie for the rest of the test
    // run.
    waitpid(child, nullptr, 0);
    FAIL() << "DeleteKeyTree did not end";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
  registry_.UseWritable();
  // Shows that the store did refuse the deletions. Otherwise the walk might have ended simply
  // because no subkeys were left.
  EXPECT_TRUE(KeyExists(WSTR("Tree\\A\\A2")));
  EXPECT_TRUE(KeyExists(WSTR("Tree\\B")));
}

}  // namespace
}  // namespace registration_test
