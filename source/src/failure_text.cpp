#include "source/failure_text.h"

#include "platform/internet_error_words.h"

const char* FailureTextOf(DWORD error) {
  // The HTTP client's codes have the words the hosts use for them too.
  if (const char* words = platform::InternetErrorWords(error)) return words;
  switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "out of memory";
    default:
      return "the request failed";
  }
}
