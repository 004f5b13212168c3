// Error codes in words on Linux: tables of ours, worded as short phrases that fit
// after "cannot open URL: " or "broke off: ". The HTTP client's codes that the internet
// source reports have the words of the table every target shares.
#include <cstdint>

#include "platform/com.h"
#include "platform/dshow.h"
#include "platform/internet_error_words.h"
#include "platform/kernel.h"
#include "platform/messages.h"

namespace platform {
namespace {

// One row of either table below. The same field holds a plain Win32 number in kWin32 and a full
// 32-bit HRESULT in kHresults, so a row put in the wrong table is compared with the wrong kind of
// value and does not match. The words are string literals, which live as long as the program, so
// Find can hand out the pointer without a copy.
struct CodeText {
  std::uint32_t code;  // a Win32 error code, or an HRESULT's bit pattern
  const char* text;    // its words
};

// Win32 codes, the rest of WinINet's among them; reached also through HRESULT_FROM_WIN32.
constexpr CodeText kWin32[] = {
    {ERROR_FILE_NOT_FOUND, "file not found"},
    {ERROR_PATH_NOT_FOUND, "path not found"},
    {ERROR_ACCESS_DENIED, "access denied"},
    {ERROR_INVALID_HANDLE, "invalid handle"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_OUTOFMEMORY, "out of memory"},
    {ERROR_WRITE_FAULT, "cannot write to the device"},
    {ERROR_READ_FAULT, "cannot read from the device"},
    {ERROR_INVALID_PARAMETER, "invalid parameter"},
    {ERROR_INSUFFICIENT_BUFFER, "buffer too small"},
    {ERROR_MOD_NOT_FOUND, "library not found"},
    {ERROR_PROC_NOT_FOUND, "entry point not found in the library"},
    {ERROR_BAD_PATHNAME, "invalid path"},
    {ERROR_BAD_EXE_FORMAT, "not a library for this system"},
    {ERROR_MORE_DATA, "more data is available"},
    {ERROR_NO_MORE_ITEMS, "no more items"},
    {ERROR_INVALID_DATA, "invalid data"},
    {ERROR_BADDB, "the registry is corrupt"},
    {ERROR_BADKEY, "invalid registry key"},
    {ERROR_CANTOPEN, "cannot open the registry key"},
    {ERROR_CANTREAD, "cannot read the registry key"},
    {ERROR_CANTWRITE, "cannot write the registry key"},
    {ERROR_REGISTRY_IO_FAILED, "the registry could not be read or written"},
    {ERROR_KEY_DELETED, "the registry key was deleted"},
    {12001, "no more internet handles"},
    {12003, "extended error from the server"},
    {12008, "protocol not found"},
    {ERROR_INTERNET_INVALID_OPTION, "invalid option"},
    {ERROR_INTERNET_BAD_OPTION_LENGTH, "invalid option length"},
    {12013, "wrong user name"},
    {12014, "wrong password"},
    {12015, "login failure"},
    {12016, "invalid operation"},
    {ERROR_INTERNET_INCORRECT_HANDLE_TYPE, "wrong kind of internet handle"},
    {ERROR_INTERNET_INCORRECT_HANDLE_STATE, "internet handle in the wrong state"},
    {12020, "not a proxy request"},
    {12023, "no direct access"},
    {12032, "the request must be retried"},
    {12033, "invalid proxy request"},
    {12170, "certificate revoked"},
    {12175, "secure channel failure"},
    {ERROR_HTTP_HEADER_NOT_FOUND, "header not found"},
    {12151, "the server sent no headers"},
    {ERROR_HTTP_INVALID_HEADER, "invalid header"},
    {12154, "invalid HTTP query"},
    {12155, "header already exists"},
    {12160, "not a redirect"},
    {12161, "certificate needed"},
    {12165, "cannot reach the proxy"},
};

// HRESULTs of COM and the media runtime.
constexpr CodeText kHresults[] = {
    {0x80004001u, "not implemented"},
    {0x80004002u, "interface not supported"},
    {0x80004003u, "invalid pointer"},
    {0x80004004u, "operation aborted"},
    {0x80004005u, "unspecified error"},
    {0x8000FFFFu, "unexpected failure"},
    {0x80040110u, "the class does not support aggregation"},
    {0x80040111u, "the class factory cannot make the class"},
    {0x80040154u, "class not registered"},
    {0x800401F0u, "COM is not initialised"},
    {0x800401F8u, "the class's library was not found"},
    {0x800401F9u, "error in the class's library"},
    {0x800401FBu, "object not registered"},
    {0x80010106u, "COM was initialised in another threading model"},
    {0x80040200u, "invalid media type"},
    {0x80040204u, "pin already connected"},
    {0x80040205u, "the filter is active"},
    {0x80040207u, "no common media type between the pins"},
    {0x80040209u, "pin not connected"},
    {0x8004020Au, "no allocator"},
    {0x8004020Bu, "run-time error in the graph"},
    {0x80040216u, "not found"},
    {0x80040217u, "the pins cannot connect"},
    {0x80040224u, "the graph is not stopped"},
    {0x80040227u, "the graph is in the wrong state"},
    {0x8004022Au, "media type not accepted"},
    {0x8004022Bu, "sample rejected"},
    {0x8004022Cu, "sample rejected after the end of the stream"},
    {0x8004022Eu, "timed out"},
    {0x80040249u, "sample has no time stamps"},
    {0x8004025Fu, "the filter is not in a graph"},
};

// Walks the table from the top and returns the words of the first row with this code, or null when
// there is none. The rows need no sorting (12151 comes after 12175 in kWin32), but a second row
// with the same code would never be reached.
const char* Find(const CodeText* table, size_t count, std::uint32_t code) {
  for (size_t i = 0; i < count; ++i) {
    if (table[i].code == code) return table[i].text;
  }
  return nullptr;
}

}  // namespace

// Tries the whole value among the HRESULTs, then unwraps a Win32 code. For example, 0x80072EE1 is
// not in kHresults, its high word is 0x8007 and its low word 0x2EE1 is 12001, which kWin32 words
// as "no more internet handles" if the shared table has nothing for it. A bare Win32 code such as
// 2 is not unwrapped: it gives an empty string, as S_OK does.
std::string ErrorMessage(HRESULT hr) {
  // HRESULT is signed and failures are negative; the unsigned form compares and masks cleanly
  // against the 0x8... constants.
  const auto bits = static_cast<std::uint32_t>(hr);
  // E_OUTOFMEMORY and E_INVALIDARG have no row here because they are wrapped Win32 codes, 14 and
  // 87, and get their words from the branch below.
  const char* text = Find(kHresults, sizeof kHresults / sizeof kHresults[0], bits);
  // FACILITY_WIN32: a Win32 code in the low word.
  if (text == nullptr && (bits & 0xFFFF0000u) == 0x80070000u) {
    // The shared table goes first, so its words win for a code that kWin32 also lists.
    text = InternetErrorWords(bits & 0xFFFFu);
    if (text == nullptr) text = Find(kWin32, sizeof kWin32 / sizeof kWin32[0], bits & 0xFFFFu);
  }
  // An unknown code ends as an empty string; a null pointer must not reach the std::string
  // constructor.
  return text != nullptr ? text : std::string();
}

}  // namespace platform
