// The fuzzers' committed corpora replayed through the same targets in the everyday
// builds (and so under the sanitizers of linux-asan): every seed, and every input a
// fuzzer once found a fault with, stays a regression case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "body_head_target.h"
#include "crack_url_target.h"
#include "response_target.h"
#include "sniffer_target.h"

namespace {

struct Corpus {
  const char* name;                                 // the folder under tests/fuzz/corpus
  int (*target)(const std::uint8_t*, std::size_t);  // the fuzzer's target
};

const Corpus kCorpora[] = {
    {"sniffer", fuzz_target::SniffOne},
    {"crack_url", fuzz_target::CrackOne},
    {"response", fuzz_target::FetchOne},
    {"body_head", fuzz_target::ReadHeadsOne},
};

class FuzzCorpusTest : public ::testing::TestWithParam<Corpus> {};

TEST_P(FuzzCorpusTest, EveryInputRunsCleanly) {
  std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path() / "corpus" / GetParam().name;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(GetParam().target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpora, FuzzCorpusTest, ::testing::ValuesIn(kCorpora),
                         [](const ::testing::TestParamInfo<Corpus>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
