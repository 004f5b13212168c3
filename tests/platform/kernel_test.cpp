// The Linux stand-ins for the kernel, loader and COM basics the library relies on:
// string helpers, UTF-8 conversion, module lookup, GUID text and apartments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "support/wide_text.h"

namespace {

using test_support::Wide;

// The text is narrow so that a failing row can print it; the test widens it just before the call.
struct WtoiCase {
  const char* text;
  int value;
};

TEST(KernelTest, WtoiReadsAnOptionalSignThenDigits) {
  // Leading spaces and tabs are skipped, then one sign is taken, and reading stops at the first
  // character that is not a digit: "\t 12 3" gives 12. Text with no digits gives 0, and a number
  // too large for an int is held at 2147483647.
  const WtoiCase cases[] = {{"1", 1},
                            {"  42", 42},
                            {"-7", -7},
                            {"+3x", 3},
                            {"abc", 0},
                            {"", 0},
                            {"\t 12 3", 12},
                            {"2147483647", 2147483647},
                            {"99999999999", 2147483647},
                            {"0009", 9}};
  for (const WtoiCase& c : cases) EXPECT_EQ(_wtoi(Wide(c.text).c_str()), c.value) << c.text;
}

TEST(KernelTest, LstrcpynWCutsAndAlwaysTerminates) {
  // Filled without any zero, so the terminator found afterwards must be the one lstrcpynW wrote.
  // The count of 4 includes it, which leaves room for three characters.
  WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
  lstrcpynW(buffer, WSTR("abcdef"), 4);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  lstrcpynW(buffer, WSTR("ab"), 4);
  EXPECT_EQ(std::u16string(buffer), u"ab");
  EXPECT_EQ(lstrlenW(WSTR("hello")), 5);
  EXPECT_EQ(lstrlenW(nullptr), 0);
}

TEST(KernelTest, WsprintfWFormatsNumbersAndStrings) {
  WCHAR buffer[64];
  EXPECT_EQ(wsprintfW(buffer, WSTR("%d"), 1), 1);
  EXPECT_EQ(std::u16string(buffer), u"1");
  // The literal dash before %d and the sign of -12 give the two dashes in a row.
  wsprintfW(buffer, WSTR("CLSID\\%ls-%d-%u-%x-%X%%"), WSTR("{A}"), -12, 7u, 255u, 255u);
  EXPECT_EQ(std::u16string(buffer), u"CLSID\\{A}--12-7-ff-FF%");
}

TEST(KernelTest, MultiByteToWideCharConvertsUtf8WithTheTerminator) {
  // "/tmp/é𝄞": a two-byte and a four-byte sequence (a surrogate pair in UTF-16).
  const char path[] = "/tmp/\xC3\xA9\xF0\x9D\x84\x9E";
  WCHAR wide[MAX_PATH];
  // The explicit length, sizeof(path), takes in the closing zero, so the zero is converted and
  // counted too. CP_ACP has to read the bytes as UTF-8 here.
  int chars = MultiByteToWideChar(CP_ACP, 0, path, static_cast<int>(sizeof(path)), wide, MAX_PATH);
  EXPECT_EQ(chars, 9);  // 5 + 1 + 2 + the terminator
  EXPECT_EQ(std::u16string(wide), u"/tmp/\u00E9\U0001D11E");
  char back[MAX_PATH];
  // A length of -1 means up to and including the terminator, so the result is the full 5 + 2 + 4 +
  // 1 = 12 bytes.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, back, MAX_PATH, nullptr, nullptr),
            static_cast<int>(sizeof(path)));
  EXPECT_STREQ(back, path);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, path, -1, wide, 3), 0);  // does not fit
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(KernelTest, TheComRuntimeStandsInForOle32) {
  HMODULE ole32 = GetModuleHandleW(WSTR("OLE32.DLL"));
  ASSERT_NE(ole32, nullptr);
  // The looked-up address must equal the linked one, so that callers of either kind reach the same
  // function.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(ole32, "CoInitializeEx")),
            reinterpret_cast<void*>(&CoInitializeEx));
  EXPECT_EQ(GetProcAddress(ole32, "NoSuchFunction"), nullptr);
  // Exports are the module's own: not those of the libraries it was linked with.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(ole32, "malloc"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetModuleHandleW(WSTR("not-loaded.dll")), nullptr);
}

TEST(KernelTest, ModuleFileNameOfTheProgramAndOfAShortBuffer) {
  char expected[4096];
  ssize_t n = readlink("/proc/self/exe", expected, sizeof expected - 1);
  ASSERT_GT(n, 0);
  // readlink writes no terminator; the byte kept free by the "- 1" above takes it.
  expected[n] = 0;
  char path[4096];
  EXPECT_EQ(GetModuleFileNameA(GetModuleHandleW(nullptr), path, sizeof path), static_cast<DWORD>(n));
  EXPECT_STREQ(path, expected);
  char short_buffer[8];
  // A path that is cut returns the whole buffer size, not the length copied, and the last byte
  // still holds the terminator.
  EXPECT_EQ(GetModuleFileNameA(nullptr, short_buffer, sizeof short_buffer), sizeof short_buffer);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(short_buffer[7], 0);
}

TEST(ComTest, GuidTextIsUpperCaseWithBracesAndRoundTrips) {
  // Two braces, 32 digits and four dashes make 38 characters; the terminator makes 39. With room
  // for 38, the call below writes no usable text and returns 0.
  OLECHAR text[39];
  EXPECT_EQ(StringFromGUID2(MEDIATYPE_Stream, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{E436EB83-524F-11CE-9F53-0020AF0BA770}");
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, MEDIATYPE_Stream);
  EXPECT_EQ(StringFromGUID2(MEDIATYPE_Stream, text, 38), 0);
  // The last group is one digit short. Only failure is required, not a particular code.
  EXPECT_LT(CLSIDFromString(WSTR("{E436EB83-524F-11CE-9F53-0020AF0BA77}"), &back), 0);
}

TEST(ComTest, ApartmentsCountAndKeepTheirModel) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // The refused call adds nothing to the count, so the two successful ones, S_FALSE included, need
  // exactly two CoUninitialize calls.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  CoUninitialize();
  // S_OK instead of S_FALSE or RPC_E_CHANGED_MODE shows that the apartment was really left and its
  // model forgotten.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

TEST(SyncTest, ManualEventsStaySetAndAutoEventsReleaseOneWait) {
  platform::Event manual(platform::Event::Reset::Manual);
  platform::Event automatic(platform::Event::Reset::Auto);
  EXPECT_FALSE(manual.IsSet());
  manual.Set();
  EXPECT_TRUE(manual.IsSet());
  EXPECT_TRUE(manual.Wait(0));
  manual.Clear();
  EXPECT_FALSE(manual.Wait(10));
  automatic.Set();
  EXPECT_TRUE(automatic.Wait(0));
  // The first wait used up the signal; the manual event above stays set through its wait until
  // Clear.
  EXPECT_FALSE(automatic.Wait(0));
}

}  // namespace
