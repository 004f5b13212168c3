// Ways a response body ends, each with what a reader must see: every byte that came, then
// a read of 0 (a normal end) or the failure with its WinINet code. Shared by the tests of
// synchronous and asynchronous readers.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "support/http_test_server.h"

namespace wininet_test {

struct BodyEnding {
  std::string name;
  test_support::Route route;  // the answer
  std::size_t delivered;      // body bytes a reader gets before the end
  DWORD error;                // ERROR_SUCCESS for a normal end
  DWORD receive_timeout_ms;   // receive time-out set on the session, 0 for the default
  // A reset of a long body: the bytes the client had not read yet when it came may go
  // with it (the system drops them), so a reader gets at most `delivered`.
  bool reset_may_drop_unread = false;
  std::string body{};  // the body the answer carries, whole: what a reader gets is a prefix of it
};

// Names the case in a test's output.
inline void PrintTo(const BodyEnding& c, std::ostream* out) { *out << c.name; }

// Checks what a reader saw against c: body, and how its last call ended (ok, and error
// when it failed).
inline void ExpectEnding(const BodyEnding& c, const std::string& body, bool ok, DWORD error) {
  if (c.reset_may_drop_unread) {
    EXPECT_LE(body.size(), c.delivered);
  } else {
    EXPECT_EQ(body.size(), c.delivered);
  }
  EXPECT_TRUE(body == c.body.substr(0, body.size())) << "the bytes that came, in order";
  if (c.error == ERROR_SUCCESS) {
    EXPECT_TRUE(ok) << "a normal end failed with " << error;
  } else {
    EXPECT_FALSE(ok) << "a broken transfer ended as if whole";
    EXPECT_EQ(error, c.error);
  }
}

inline const std::string& FaultBody() {
  static const std::string bytes = test_support::PatternBytes(100000, 11);
  return bytes;
}

// A body much longer than the client reads ahead of its reader.
inline const std::string& LongFaultBody() {
  static const std::string bytes = test_support::PatternBytes(3 << 20, 12);
  return bytes;
}

// The endings that need no chunk framing, of `bytes` broken off after `cut` bytes; the
// names start with `prefix`. A long body is more than the client reads ahead.
inline void AddPlainEndings(std::vector<BodyEnding>* endings, const std::string& prefix,
                            const std::string& bytes, std::size_t cut, bool long_body) {
  using test_support::Answer;
  const std::string first = bytes.substr(0, cut);
  std::vector<BodyEnding> rows = {
      {"content_length_reached", Answer::File(bytes), bytes.size(), ERROR_SUCCESS, 0},
      {"close_delimited_closed", Answer::CloseHead().Bytes(bytes).Close(), bytes.size(), ERROR_SUCCESS, 0},
      {"icy_stream_closed", Answer::Icy(bytes), bytes.size(), ERROR_SUCCESS, 0},
      {"closed_before_content_length", Answer::LengthHead(bytes.size()).Bytes(first).Close(), cut,
       ERROR_INTERNET_CONNECTION_ABORTED, 0},
      {"reset_before_content_length", Answer::LengthHead(bytes.size()).Bytes(first).Reset(), cut,
       ERROR_INTERNET_CONNECTION_RESET, 0},
      {"close_delimited_reset", Answer::CloseHead().Bytes(first).Reset(), cut,
       ERROR_INTERNET_CONNECTION_RESET, 0},
      {"silent_while_a_call_waits", Answer::LengthHead(bytes.size()).Bytes(first).Stall(), cut,
       ERROR_INTERNET_TIMEOUT, 1000},
  };
  for (BodyEnding& row : rows) {
    row.name = prefix + row.name;
    row.body = bytes;
    row.reset_may_drop_unread = long_body && row.error == ERROR_INTERNET_CONNECTION_RESET;
    endings->push_back(std::move(row));
  }
}

inline std::vector<BodyEnding> BodyEndings() {
  using test_support::Answer;
  const std::string& bytes = FaultBody();
  std::vector<BodyEnding> endings = {
      {"last_chunk", Answer::Chunked(bytes, {7000}), bytes.size(), ERROR_SUCCESS, 0},
      {"chunked_without_last_chunk", Answer::ChunkedHead().Chunks(bytes, {7000}).Close(), bytes.size(),
       ERROR_INTERNET_CONNECTION_ABORTED, 0},
      // 30000 bytes: four chunks of 7000 and one of 2000.
      {"chunked_closed_between_chunks", Answer::ChunkedHead().Chunks(bytes.substr(0, 30000), {7000}).Close(),
       30000, ERROR_INTERNET_CONNECTION_ABORTED, 0},
      {"chunk_size_not_hex",
       Answer::ChunkedHead().Chunks(bytes.substr(0, 28000), {7000}).Bytes("zz\r\nnot a chunk\r\n").Close(),
       28000, ERROR_INTERNET_CONNECTION_ABORTED, 0},
      {"chunked_reset", Answer::ChunkedHead().Chunks(bytes.substr(0, 28000), {7000}).Reset(), 28000,
       ERROR_INTERNET_CONNECTION_RESET, 0},
  };
  for (BodyEnding& row : endings) row.body = bytes;
  AddPlainEndings(&endings, "", bytes, 30000, /*long_body=*/false);
  // The same endings of a long body, which is read from the socket without libcurl's
  // buffer once it has started.
  AddPlainEndings(&endings, "long_", LongFaultBody(), 2 << 20, /*long_body=*/true);
  return endings;
}

}  // namespace wininet_test
