// The two filter mappers over a registry store of the test's own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/dshow.h"
#include "platform/registry.h"

namespace {

// Identifiers made up for the test. They differ in their leading fields, so each gets a registry
// key of its own.
const CLSID kSource = {0x11111111, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID kSplitter = {0x11111111, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID kRenderer = {0x11111111, 0x0003, 0x0003, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kOggSubtype = {0x22222222, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kOtherSubtype = {0x22222222, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID kOwnCategory = {0x33333333, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
// What both mappers answer when the filter, pin or instance they are asked about has no
// registration.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

std::u16string Text(REFGUID guid) {
  // Braces, hyphens and digits make 38 characters, and the terminator is the 39th; a shorter
  // buffer would make StringFromGUID2 fail.
  WCHAR text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

// Where a registration without a category ends up: below the legacy category, with the filter's
// own CLSID as the instance name.
std::u16string LegacyKey(REFCLSID filter) {
  return u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + Text(filter);
}

// Any failure to open counts as absent, whatever the error code was.
bool KeyPresent(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The two failures return different marker texts, so a failed comparison tells a missing key from
// a missing or non-string value.
std::u16string StringValue(const std::u16string& path, LPCWSTR name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
  WCHAR buffer[256] = {};
  // One character of the zeroed buffer is held back, so the text is terminated even if the stored
  // value is not. That leaves room for 255 characters; a longer value comes back as "<no value>".
  DWORD type = 0, bytes = sizeof(buffer) - sizeof(WCHAR);
  LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buffer) : u"<no value>";
}

// The tests of a suite share one registry file, and several expect an exact list of filters. Each
// test therefore has to leave the store without the registrations it made, which TearDown sees to.
// A test that registers under a new CLSID, category or instance name has to extend the clean-up
// there.
class FilterMapperTest : public ::testing::Test {
 protected:
  // Runs once per suite, and again for FilterMatchingTest, which inherits it together with
  // folder_. The registry path goes into the environment here, before any test of the suite
  // creates a mapper.
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "media-mapper-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so folder_ can be set only
    // after the call.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
    setenv(PLATFORM_REGISTRY_ENV, (folder_ + "/registry.db").c_str(), 1);
  }
  static void TearDownTestSuite() {
    // The overload with an error code does not throw, so a folder that can't be removed does not
    // fail the suite.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                     reinterpret_cast<void**>(&mapper_)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                     reinterpret_cast<void**>(&mapper2_)));
  }
  void TearDown() override {
    // The results are ignored on purpose: most tests register only some of these filters, and the
    // others answer kNotFound.
    for (const CLSID* filter : {&kSource, &kSplitter, &kRenderer}) mapper_->UnregisterFilter(*filter);
    // The loop above reaches only the legacy category, so the instance in the test's own category
    // is removed by its name.
    mapper2_->UnregisterFilter(&kOwnCategory, u"Mine", kSource);
    // Both mappers have to be released before COM is shut down on this thread.
    mapper2_->Release();
    mapper_->Release();
    CoUninitialize();
  }

  // Registers the filter as the library registers itself: a version 1 record.
  HRESULT RegisterSource(DWORD merit = MERIT_UNLIKELY) {
    static const REGPINTYPES types[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
    static WCHAR output[] = u"Output";
    // One output pin, neither rendered nor optional, that offers streams of any subtype. In a
    // registration GUID_NULL is a wildcard, which is why the StreamOutput case finds this filter
    // when it asks for kOggSubtype.
    static const REGFILTERPINS pins[] = {
        {output, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, types},
    };
    REGFILTER2 info{};
    // The version selects which half of the union is read: 1 means cPins and rgPins, 2 means
    // cPins2 and rgPins2.
    info.dwVersion = 1;
    info.dwMerit = merit;
    info.cPins = 1;
    info.rgPins = pins;
    // Without a category and an instance name the record goes to LegacyKey(kSource), where the old
    // mapper finds it.
    return mapper2_->RegisterFilter(kSource, u"Source", nullptr, nullptr, nullptr, &info);
  }

  // A splitter and a renderer, registered piece by piece through the old mapper.
  void RegisterSplitterAndRenderer() {
    // The order matters: a pin needs its filter and a type needs its pin, and either is refused
    // with kNotFound if what it belongs to is missing.
    ASSERT_EQ(S_OK, mapper_->RegisterFilter(kSplitter, u"Splitter", MERIT_NORMAL));
    ASSERT_EQ(S_OK, mapper_->RegisterPin(kSplitter, u"In", FALSE, FALSE, FALSE, FALSE, CLSID_NULL, nullptr));
    ASSERT_EQ(S_OK, mapper_->RegisterPinType(kSplitter, u"In", MEDIATYPE_Stream, kOggSubtype));
    // The four flags are rendered, output, zero and many, so this is an output that may exist
    // several times.
    ASSERT_EQ(S_OK, mapper_->RegisterPin(kSplitter, u"Out", FALSE, TRUE, FALSE, TRUE, CLSID_NULL, nullptr));
    ASSERT_EQ(S_OK, mapper_->RegisterPinType(kSplitter, u"Out", MEDIATYPE_Audio, GUID_NULL));
    // The merits rise from the source (unlikely) through the splitter (normal) to the renderer
    // (preferred), so a minimum can cut the list at each step.
    ASSERT_EQ(S_OK, mapper_->RegisterFilter(kRenderer, u"Renderer", MERIT_PREFERRED));
    // The only pin registered as rendered, which is how the RenderedInput case tells the renderer
    // from the splitter.
    ASSERT_EQ(S_OK, mapper_->RegisterPin(kRenderer, u"In", TRUE, FALSE, FALSE, FALSE, CLSID_NULL, nullptr));
    ASSERT_EQ(S_OK, mapper_->RegisterPinType(kRenderer, u"In", MEDIATYPE_Audio, GUID_NULL));
  }

  // A copy of what the tests compare, so the enumerator's records can be freed at once.
  struct Found {
    CLSID clsid;
    std::u16string name;
  };

  // Everything an enumerator still lists, fetched two at a time.
  static std::vector<Found> Drain(IEnumRegFilters* enumerator) {
    std::vector<Found> found;
    for (;;) {
      REGFILTER* records[2] = {};
      ULONG fetched = 0;
      HRESULT hr = enumerator->Next(2, records, &fetched);
      EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
      // S_OK means that the request was filled, and S_FALSE that the list ran out first. Three
      // filters come as two with S_OK and then one with S_FALSE; two filters need a second call
      // that returns none.
      EXPECT_EQ(hr == S_OK, fetched == 2);
      for (ULONG i = 0; i < fetched; ++i) {
        // The name lies in the block freed on the next line, so it is copied into a string first.
        found.push_back({records[i]->Clsid, records[i]->Name});
        CoTaskMemFree(records[i]);  // one block with its name
      }
      // Tested only after the records are stored, because a short last batch still carries
      // filters.
      if (hr != S_OK) return found;
    }
  }

  std::vector<Found> Match(DWORD merit, BOOL input_needed, REFGUID in_major, REFGUID in_sub, BOOL render,
                           BOOL output_needed, REFGUID out_major, REFGUID out_sub) {
    IEnumRegFilters* enumerator = nullptr;
    // An ASSERT can't be used in a function that returns a value, so the failure is recorded here
    // and the null check below keeps Drain from using a missing enumerator.
    EXPECT_EQ(S_OK, mapper_->EnumMatchingFilters(&enumerator, merit, input_needed, in_major, in_sub, render,
                                                 output_needed, out_major, out_sub));
    if (enumerator == nullptr) return {};
    std::vector<Found> found = Drain(enumerator);
    enumerator->Release();
    return found;
  }

  // A set, so the tests don't depend on the order of enumeration. It also hides duplicates; tests
  // that care about the count use Match instead.
  std::set<std::u16string> MatchNames(DWORD merit, BOOL input_needed, REFGUID in_major, REFGUID in_sub,
                                      BOOL render, BOOL output_needed, REFGUID out_major, REFGUID out_sub) {
    std::set<std::u16string> names;
    for (const Found& f :
         Match(merit, input_needed, in_major, in_sub, render, output_needed, out_major, out_sub)) {
      names.insert(f.name);
    }
    return names;
  }

  // Static because the suite's set-up and tear-down run without a test object.
  static std::string folder_;
  IFilterMapper* mapper_ = nullptr;
  IFilterMapper2* mapper2_ = nullptr;
};

std::string FilterMapperTest::folder_;

TEST_F(FilterMapperTest, RegistrationThroughTheNewMapperIsStoredAndSeenByTheOld) {
  ASSERT_EQ(S_OK, RegisterSource());
  EXPECT_EQ(u"Source", StringValue(LegacyKey(kSource), u"FriendlyName"));
  EXPECT_EQ(Text(kSource), StringValue(LegacyKey(kSource), u"CLSID"));
  // Types are stored as nested keys, major type and then subtype, and the wildcard is written out
  // as a key like any other GUID.
  EXPECT_TRUE(KeyPresent(LegacyKey(kSource) + u"\\Pins\\Output\\Types\\" + Text(MEDIATYPE_Stream) + u"\\" +
                         Text(GUID_NULL)));

  // Only an output is asked for, so the input types play no part and a source without inputs can
  // match.
  std::vector<Found> found = Match(0, FALSE, GUID_NULL, GUID_NULL, FALSE, TRUE, MEDIATYPE_Stream, GUID_NULL);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(kSource, found[0].clsid);
  EXPECT_EQ(u"Source", found[0].name);

  ASSERT_EQ(S_OK, mapper_->UnregisterFilter(kSource));
  EXPECT_FALSE(KeyPresent(LegacyKey(kSource)));
  // With merit 0 and neither pin needed, nothing filters the list, so empty means that no filter
  // is left in the legacy category.
  EXPECT_TRUE(Match(0, FALSE, GUID_NULL, GUID_NULL, FALSE, FALSE, GUID_NULL, GUID_NULL).empty());
}

TEST_F(FilterMapperTest, RegistrationThroughTheOldMapperIsRemovedByTheNew) {
  RegisterSplitterAndRenderer();
  EXPECT_EQ((std::set<std::u16string>{u"Splitter", u"Renderer"}),
            MatchNames(0, FALSE, GUID_NULL, GUID_NULL, FALSE, FALSE, GUID_NULL, GUID_NULL));
  // Null for the category and the instance addresses the same key that the old mapper wrote, so
  // each mapper can remove what the other registered.
  ASSERT_EQ(S_OK, mapper2_->UnregisterFilter(nullptr, nullptr, kSplitter));
  EXPECT_FALSE(KeyPresent(LegacyKey(kSplitter)));
  EXPECT_EQ((std::set<std::u16string>{u"Renderer"}),
            MatchNames(0, FALSE, GUID_NULL, GUID_NULL, FALSE, FALSE, GUID_NULL, GUID_NULL));
}

TEST_F(FilterMapperTest, WhatIsNotRegisteredIsNotFound) {
  EXPECT_EQ(kNotFound, mapper_->UnregisterFilter(kSource));
  EXPECT_EQ(kNotFound, mapper2_->UnregisterFilter(nullptr, nullptr, kSource));
  EXPECT_EQ(kNotFound, mapper2_->UnregisterFilter(&kOwnCategory, u"Mine", kSource));
  // Works down the levels: first a pin without a filter, then a type without a pin, then the
  // removal of a pin that does not exist. Each call would succeed once its parent is there.
  EXPECT_EQ(kNotFound, mapper_->RegisterPin(kSource, u"Out", FALSE, TRUE, FALSE, FALSE, CLSID_NULL, nullptr));
  ASSERT_EQ(S_OK, mapper_->RegisterFilter(kSource, u"Source", MERIT_NORMAL));
  EXPECT_EQ(kNotFound, mapper_->RegisterPinType(kSource, u"Out", MEDIATYPE_Stream, GUID_NULL));
  EXPECT_EQ(kNotFound, mapper_->UnregisterPin(kSource, u"Out"));
  ASSERT_EQ(S_OK, mapper_->RegisterPin(kSource, u"Out", FALSE, TRUE, FALSE, FALSE, CLSID_NULL, nullptr));
  EXPECT_EQ(S_OK, mapper_->UnregisterPin(kSource, u"Out"));
  EXPECT_FALSE(KeyPresent(LegacyKey(kSource) + u"\\Pins\\Out"));
  // Removing the last pin leaves the filter registered, so this succeeds once and then finds
  // nothing.
  EXPECT_EQ(S_OK, mapper_->UnregisterFilter(kSource));
  EXPECT_EQ(kNotFound, mapper_->UnregisterFilter(kSource));
}

TEST_F(FilterMapperTest, RegisteringAgainReplacesTheEarlierRegistration) {
  ASSERT_EQ(S_OK, mapper_->RegisterFilter(kSource, u"Old name", MERIT_NORMAL));
  // The second registration does not mention this pin, so it survives only if the new record is
  // merged into the old one instead of replacing it.
  ASSERT_EQ(S_OK, mapper_->RegisterPin(kSource, u"Stale", FALSE, FALSE, FALSE, FALSE, CLSID_NULL, nullptr));
  ASSERT_EQ(S_OK, RegisterSource(MERIT_UNLIKELY));
  // Repeating the same registration has to succeed too and must not add a second entry, which the
  // count below checks.
  ASSERT_EQ(S_OK, RegisterSource(MERIT_UNLIKELY));
  EXPECT_FALSE(KeyPresent(LegacyKey(kSource) + u"\\Pins\\Stale"));
  std::vector<Found> found = Match(0, FALSE, GUID_NULL, GUID_NULL, FALSE, FALSE, GUID_NULL, GUID_NULL);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(u"Source", found[0].name);
  // The merit is replaced as well: it was normal and is now unlikely, so a minimum of MERIT_NORMAL
  // no longer lets the filter through.
  EXPECT_TRUE(Match(MERIT_NORMAL, FALSE, GUID_NULL, GUID_NULL, FALSE, FALSE, GUID_NULL, GUID_NULL).empty());
}

// One query and the names it should list. The fields follow the parameter order of MatchNames, and
// a GUID given as {} is all zero, the same as GUID_NULL.
struct MatchCase {
  const char* name;
  DWORD merit;
  BOOL input_needed;
  GUID in_major, in_sub;
  BOOL render;
  BOOL output_needed;
  GUID out_major, out_sub;
  std::set<std::u16string> expected;
};

// Inherits the whole fixture, so each case starts from an empty store and registers the three
// filters anew.
class FilterMatchingTest : public FilterMapperTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(FilterMatchingTest, ListsTheFiltersThatFit) {
  const MatchCase& c = GetParam();
  ASSERT_EQ(S_OK, RegisterSource());
  RegisterSplitterAndRenderer();
  EXPECT_EQ(c.expected, MatchNames(c.merit, c.input_needed, c.in_major, c.in_sub, c.render, c.output_needed,
                                   c.out_major, c.out_sub));
}

// A wildcard works from both sides. A query without a subtype finds the splitter, registered for
// kOggSubtype alone, and a query for kOtherSubtype finds the renderer, registered for any subtype;
// the splitter's stream input does not match kOtherSubtype. Where both an input and an output are
// needed, one filter has to satisfy both. The names become part of the test names, so they must be
// unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Criteria, FilterMatchingTest,
    ::testing::Values(
        MatchCase{
            "Everything", 0, FALSE, {}, {}, FALSE, FALSE, {}, {}, {u"Source", u"Splitter", u"Renderer"}},
        MatchCase{
            "MeritIsAMinimum", MERIT_NORMAL, FALSE, {}, {}, FALSE, FALSE, {}, {}, {u"Splitter", u"Renderer"}},
        MatchCase{"AboveAll", MERIT_PREFERRED + 1, FALSE, {}, {}, FALSE, FALSE, {}, {}, {}},
        MatchCase{"AnyInput", 0, TRUE, {}, {}, FALSE, FALSE, {}, {}, {u"Splitter", u"Renderer"}},
        MatchCase{
            "StreamInputAnySubtype", 0, TRUE, MEDIATYPE_Stream, {}, FALSE, FALSE, {}, {}, {u"Splitter"}},
        MatchCase{"StreamInputExactSubtype",
                  0,
                  TRUE,
                  MEDIATYPE_Stream,
                  kOggSubtype,
                  FALSE,
                  FALSE,
                  {},
                  {},
                  {u"Splitter"}},
        MatchCase{
            "StreamInputOtherSubtype", 0, TRUE, MEDIATYPE_Stream, kOtherSubtype, FALSE, FALSE, {}, {}, {}},
        MatchCase{"RegisteredWildcardSubtype",
                  0,
                  TRUE,
                  MEDIATYPE_Audio,
                  kOtherSubtype,
                  FALSE,
                  FALSE,
                  {},
                  {},
                  {u"Renderer"}},
        MatchCase{"RenderedInput", 0, TRUE, {}, {}, TRUE, FALSE, {}, {}, {u"Renderer"}},
        MatchCase{"StreamOutput", 0, FALSE, {}, {}, FALSE, TRUE, MEDIATYPE_Stream, kOggSubtype, {u"Source"}},
        MatchCase{"AudioOutput", 0, FALSE, {}, {}, FALSE, TRUE, MEDIATYPE_Audio, {}, {u"Splitter"}},
        MatchCase{"VideoOutput", 0, FALSE, {}, {}, FALSE, TRUE, MEDIATYPE_Video, {}, {}},
        MatchCase{"StreamInAudioOut",
                  0,
                  TRUE,
                  MEDIATYPE_Stream,
                  {},
                  FALSE,
                  TRUE,
                  MEDIATYPE_Audio,
                  {},
                  {u"Splitter"}},
        MatchCase{"TypesIgnoredWhenNotNeeded",
                  0,
                  FALSE,
                  MEDIATYPE_Video,
                  {},
                  FALSE,
                  FALSE,
                  MEDIATYPE_Video,
                  {},
                  {u"Source", u"Splitter", u"Renderer"}}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// The list is fixed when the enumerator is created, and each enumerator keeps its own position in
// it. The order is not assumed: the first name is remembered and compared after Reset.
TEST_F(FilterMapperTest, EnumeratorWalksAFixedList) {
  ASSERT_EQ(S_OK, RegisterSource());
  RegisterSplitterAndRenderer();
  IEnumRegFilters* enumerator = nullptr;
  ASSERT_EQ(S_OK, mapper_->EnumMatchingFilters(&enumerator, 0, FALSE, GUID_NULL, GUID_NULL, FALSE, FALSE,
                                               GUID_NULL, GUID_NULL));
  ASSERT_EQ(S_OK, mapper_->UnregisterFilter(kRenderer));  // the enumerator has its list already

  REGFILTER* records[3] = {};
  // The count may be left out only when one record is asked for; with two, the caller could not
  // tell how many entries were filled.
  EXPECT_EQ(E_INVALIDARG, enumerator->Next(2, records, nullptr));
  EXPECT_EQ(E_POINTER, enumerator->Next(1, nullptr, nullptr));
  ASSERT_EQ(S_OK, enumerator->Next(1, records, nullptr));
  std::u16string first = records[0]->Name;
  CoTaskMemFree(records[0]);

  // Taken after one of three records was read, so the clone has two left. Draining it must not
  // move the original, as the Skip calls below rely on.
  IEnumRegFilters* clone = nullptr;
  ASSERT_EQ(S_OK, enumerator->Clone(&clone));
  EXPECT_EQ(2u, Drain(clone).size());  // from the same position
  EXPECT_EQ(S_OK, enumerator->Skip(1));
  // One record remains after the first Skip. Skipping five runs off the end, which gives S_FALSE
  // and leaves the position there, so the next Drain finds nothing.
  EXPECT_EQ(S_FALSE, enumerator->Skip(5));
  EXPECT_EQ(0u, Drain(enumerator).size());
  ASSERT_EQ(S_OK, enumerator->Reset());
  std::vector<Found> all = Drain(enumerator);
  // Still three, the unregistered renderer included, because Reset goes back to the start of the
  // same list and does not read the registry again.
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ(first, all[0].name);
  clone->Release();
  enumerator->Release();
}

TEST_F(FilterMapperTest, NewMapperKeepsCategoriesAndInstanceNames) {
  static const REGPINTYPES types[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
  // A version 2 pin has flags but no name, so its key is its index: the check below looks under
  // Pins\0.
  REGFILTERPINS2 pins[] = {{REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY, 1, 1, types, 0, nullptr, nullptr}};
  REGFILTER2 info{};
  info.dwVersion = 2;
  info.dwMerit = MERIT_NORMAL;
  info.cPins2 = 1;
  info.rgPins2 = pins;
  ASSERT_EQ(S_OK, mapper2_->CreateCategory(kOwnCategory, MERIT_NORMAL, u"Own filters"));
  // With an instance name given, the key is called Mine and no longer after the CLSID, so one
  // filter could be registered several times in a category.
  ASSERT_EQ(S_OK, mapper2_->RegisterFilter(kSource, u"Source", nullptr, &kOwnCategory, u"Mine", &info));
  std::u16string key = u"CLSID\\" + Text(kOwnCategory) + u"\\Instance\\Mine";
  EXPECT_EQ(Text(kSource), StringValue(key, u"CLSID"));
  EXPECT_TRUE(KeyPresent(key + u"\\Pins\\0\\Types\\" + Text(MEDIATYPE_Stream)));
  // Only the legacy category is listed by the old mapper.
  EXPECT_TRUE(Match(0, FALSE, GUID_NULL, GUID_NULL, FALSE, FALSE, GUID_NULL, GUID_NULL).empty());
  // The instance was stored as Mine, so leaving the name out does not find it, even though the
  // category and CLSID are right.
  EXPECT_EQ(kNotFound, mapper2_->UnregisterFilter(&kOwnCategory, nullptr, kSource));
  EXPECT_EQ(S_OK, mapper2_->UnregisterFilter(&kOwnCategory, u"Mine", kSource));
  EXPECT_FALSE(KeyPresent(key));
  // The same record without a category goes to the legacy one, where the old mapper lists it and
  // matches its version 2 pin by the output flag.
  ASSERT_EQ(S_OK, mapper2_->RegisterFilter(kSource, u"Source", nullptr, nullptr, nullptr, &info));
  EXPECT_EQ((std::set<std::u16string>{u"Source"}),
            MatchNames(0, FALSE, GUID_NULL, GUID_NULL, FALSE, TRUE, MEDIATYPE_Stream, GUID_NULL));
}

TEST_F(FilterMapperTest, BadArgumentsAreRefused) {
  REGFILTER2 info{};
  info.dwVersion = 1;
  EXPECT_EQ(E_POINTER, mapper2_->RegisterFilter(kSource, nullptr, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(E_POINTER, mapper2_->RegisterFilter(kSource, u"Source", nullptr, nullptr, nullptr, nullptr));
  // Only versions 1 and 2 describe a layout of the pins, so any other number is refused.
  info.dwVersion = 3;
  EXPECT_EQ(E_INVALIDARG, mapper2_->RegisterFilter(kSource, u"Source", nullptr, nullptr, nullptr, &info));
  info.dwVersion = 1;
  // Stands for a moniker supplied by the caller. It only has to be non-null, since the call is
  // expected to refuse it with E_NOTIMPL.
  IMoniker* given = reinterpret_cast<IMoniker*>(&info);
  EXPECT_EQ(E_NOTIMPL, mapper2_->RegisterFilter(kSource, u"Source", &given, nullptr, nullptr, &info));
  // A null moniker going in is accepted: the registration succeeds, but no moniker is handed back.
  IMoniker* wanted = nullptr;
  EXPECT_EQ(S_OK, mapper2_->RegisterFilter(kSource, u"Source", &wanted, nullptr, nullptr, &info));
  EXPECT_EQ(nullptr, wanted);
  // The pin name becomes a registry key, where a backslash separates levels; this one would turn
  // into a key Out below In.
  WCHAR bad_name[] = u"In\\Out";
  const REGFILTERPINS bad_pin[] = {{bad_name, FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 0, nullptr}};
  info.cPins = 1;
  info.rgPins = bad_pin;
  EXPECT_EQ(E_INVALIDARG, mapper2_->RegisterFilter(kSource, u"Source", nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(E_POINTER, mapper_->RegisterFilter(kSource, nullptr, 0));
  // An empty name is refused as an invalid argument, while a missing one, as in the next check, is
  // a pointer error.
  EXPECT_EQ(E_INVALIDARG,
            mapper_->RegisterPin(kSource, u"", FALSE, FALSE, FALSE, FALSE, CLSID_NULL, nullptr));
  EXPECT_EQ(E_POINTER, mapper_->RegisterPinType(kSource, nullptr, GUID_NULL, GUID_NULL));
  EXPECT_EQ(E_POINTER, mapper_->EnumMatchingFilters(nullptr, 0, FALSE, GUID_NULL, GUID_NULL, FALSE, FALSE,
                                                    GUID_NULL, GUID_NULL));
  // Starts out non-null, so the last check proves that the call cleared the output even though it
  // failed.
  IEnumMoniker* monikers = reinterpret_cast<IEnumMoniker*>(&info);
  EXPECT_EQ(E_NOTIMPL, mapper2_->EnumMatchingFilters(&monikers, 0, FALSE, 0, FALSE, 0, nullptr, nullptr,
                                                     nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, monikers);
}

}  // namespace
