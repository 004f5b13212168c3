// The registry store used by many threads of one process at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/registry_fixture.h"
#include "support/wide_text.h"

namespace {

using test_support::Wide;

// Eight threads work on one store at once, each running Work for forty rounds with a Worker of its
// own. A round creates, writes, reads and deletes a private key, writes a value all threads share,
// and enumerates the common parent while others add to it. Threads touch no Worker but their own,
// and the test reads the results only after joining, so no lock is needed.
constexpr int kThreads = 8;
constexpr int kRounds = 40;

struct Worker {
  int index;            // which thread
  // Counted here and checked by the test's own thread after the join, rather than asserted inside
  // Work.
  int failures = 0;     // calls that gave an unexpected result
  std::u16string last;  // the last value this thread wrote to the shared key
};

DWORD Work(void* argument) {
  auto* worker = static_cast<Worker*>(argument);
  std::u16string own = u"Threads\\T" + Wide(std::to_string(worker->index));
  for (int round = 0; round < kRounds; ++round) {
    // The path is unique per thread and round, so no other thread may disturb this key. Its parent
    // is never deleted and is still there for the final check.
    std::u16string path = own + u"\\K" + Wide(std::to_string(round));
    HKEY key = nullptr;
    if (RegCreateKeyW(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) {
      ++worker->failures;
      continue;
    }
    // Rounds stay below 1000, so no two writes share a text: thread 3 in round 7 writes 3007.
    std::u16string text = Wide(std::to_string(worker->index * 1000 + round));
    if (WriteString(key, WSTR("V"), text) != ERROR_SUCCESS || ReadString(key, WSTR("V")) != text) {
      ++worker->failures;
    }
    // Another handle on the same key, closed by this thread while others work.
    HKEY again = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &again) != ERROR_SUCCESS ||
        RegCloseKey(again) != ERROR_SUCCESS) {
      ++worker->failures;
    }
    if (RegCloseKey(key) != ERROR_SUCCESS) ++worker->failures;
    if (RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str()) != ERROR_SUCCESS) ++worker->failures;

    HKEY shared = nullptr;
    // Whichever thread comes first creates the key; for the others the same call opens it.
    if (RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("Threads\\Shared"), &shared) == ERROR_SUCCESS) {
      if (WriteString(shared, WSTR("Last"), text) != ERROR_SUCCESS) ++worker->failures;
      worker->last = text;
      RegCloseKey(shared);
    } else {
      ++worker->failures;
    }
    // Walk the common parent while the others change it.
    HKEY threads = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Threads"), 0, KEY_READ, &threads) == ERROR_SUCCESS) {
      for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_PATH];
        // Set again for each index, because the call replaces it with the length of the name.
        DWORD chars = MAX_PATH;
        LSTATUS status = RegEnumKeyExW(threads, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        // Keys added meanwhile can shift the indexes, so only the status is checked, not the
        // names.
        if (status != ERROR_SUCCESS) {
          ++worker->failures;
          break;
        }
      }
      RegCloseKey(threads);
    } else {
      ++worker->failures;
    }
  }
  return 0;
}

TEST(RegistryThreads, ConcurrentChangesAllLand) {
  TempRegistry registry;
  ASSERT_EQ(CreateKey(WSTR("Threads")), ERROR_SUCCESS);
  std::vector<Worker> workers;
  for (int i = 0; i < kThreads; ++i) workers.push_back(Worker{i, 0, {}});
  std::vector<platform::ThreadHandle> threads;
  // Pointers are taken only once workers is full, as a growing vector could move its elements.
  for (Worker& worker : workers) threads.push_back(platform::StartThread(Work, &worker));
  for (platform::ThreadHandle thread : threads) {
    ASSERT_NE(thread, nullptr);
    platform::JoinThread(thread);
  }

  std::vector<std::u16string> finals;
  for (const Worker& worker : workers) {
    EXPECT_EQ(worker.failures, 0) << "thread " << worker.index;
    finals.push_back(worker.last);
  }
  // Each thread's own key is there and empty; the shared value is one thread's last write.
  for (int i = 0; i < kThreads; ++i) {
    HKEY own = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"Threads\\T" + Wide(std::to_string(i))).c_str(), 0, KEY_READ,
                            &own),
              ERROR_SUCCESS);
    WCHAR name[MAX_PATH];
    DWORD chars = MAX_PATH;
    // No item at index 0 means that all forty round keys were deleted.
    EXPECT_EQ(RegEnumKeyExW(own, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(own);
  }
  HKEY shared = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Threads\\Shared"), 0, KEY_READ, &shared), ERROR_SUCCESS);
  std::u16string last = ReadString(shared, WSTR("Last"));
  RegCloseKey(shared);
  // Each thread's writes happen in order, so the surviving value must be some thread's last, such
  // as 3039 for thread 3.
  EXPECT_NE(std::find(finals.begin(), finals.end(), last), finals.end());
}

}  // namespace
