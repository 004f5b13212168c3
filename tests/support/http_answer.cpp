/*
 * Builds the scripts that the test server plays; nothing is sent here. Each step method appends
 * one entry to steps_ and returns the same answer, so the order of the chained calls is the order
 * of play. The static functions compose those same steps into common answers, and a Route picks
 * among finished answers by range start and request index.
 */
#include "support/http_answer.h"

namespace test_support {

const char kNotFoundPage[] = "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>";

Answer& Answer::Head(std::string status_line, Fields fields) {
  steps_.emplace_back(step::Head{std::move(status_line), std::move(fields)});
  return *this;
}

Answer& Answer::Bytes(std::string bytes) {
  // A piece of 0 and an interval of 0 mean one write with no pause.
  steps_.emplace_back(step::Bytes{std::move(bytes), 0, 0});
  return *this;
}

Answer& Answer::Drip(std::string bytes, int interval_ms, std::size_t piece) {
  // With a piece of 2, "abcde" goes out as "ab", "cd" and "e".
  steps_.emplace_back(step::Bytes{std::move(bytes), piece, interval_ms});
  return *this;
}

Answer& Answer::Chunks(std::string bytes, std::vector<std::size_t> sizes, int interval_ms) {
  steps_.emplace_back(step::Chunks{std::move(bytes), std::move(sizes), interval_ms});
  return *this;
}

// A chunk of size zero and an empty line end a chunked body; without this step the client is left
// waiting for more chunks.
Answer& Answer::LastChunk() { return Bytes("0\r\n\r\n"); }

Answer& Answer::Pause(int ms) {
  steps_.emplace_back(step::Pause{ms});
  return *this;
}

Answer& Answer::Repeat(std::string bytes, int interval_ms) {
  steps_.emplace_back(step::Repeat{std::move(bytes), interval_ms});
  return *this;
}

Answer& Answer::PartHead(RangedFile file) {
  // The file is held through a shared pointer to const, so copying an answer or its steps does not
  // copy the file's bytes.
  steps_.emplace_back(step::PartHead{std::make_shared<const RangedFile>(std::move(file))});
  return *this;
}

// Relies on a PartHead earlier in the same answer, since the body to send is chosen there.
Answer& Answer::PartBytes(std::size_t count) {
  steps_.emplace_back(step::PartBytes{count});
  return *this;
}

Answer& Answer::SendTimeout(int ms) {
  steps_.emplace_back(step::SendTimeout{ms});
  return *this;
}

Answer& Answer::Close() {
  steps_.emplace_back(step::Close{});
  return *this;
}

Answer& Answer::Reset() {
  steps_.emplace_back(step::Reset{});
  return *this;
}

Answer& Answer::Stall() {
  steps_.emplace_back(step::Stall{});
  return *this;
}

Answer Answer::LengthHead(std::size_t length, std::string type) {
  return Answer().Head("HTTP/1.1 200 OK",
                       {{"Content-Type", std::move(type)}, {"Content-Length", std::to_string(length)}});
}

Answer Answer::ChunkedHead(std::string type) {
  return Answer().Head("HTTP/1.1 200 OK",
                       {{"Content-Type", std::move(type)}, {"Transfer-Encoding", "chunked"}});
}

Answer Answer::CloseHead(std::string type) {
  return Answer().Head("HTTP/1.1 200 OK", {{"Content-Type", std::move(type)}, {"Connection", "close"}});
}

Answer Answer::Page(std::string status_line, std::string page, std::string type) {
  // The length is read before the page is moved from, as its size cannot be relied on afterwards.
  const std::size_t length = page.size();
  return Answer()
      .Head(std::move(status_line),
            {{"Content-Type", std::move(type)}, {"Content-Length", std::to_string(length)}})
      .Bytes(std::move(page));
}

Answer Answer::File(std::string bytes, std::string type) {
  return Page("HTTP/1.1 200 OK", std::move(bytes), std::move(type));
}

Answer Answer::Chunked(std::string bytes, std::vector<std::size_t> sizes) {
  return ChunkedHead().Chunks(std::move(bytes), std::move(sizes)).LastChunk();
}

Answer Answer::Empty() { return Answer().Head("HTTP/1.1 200 OK", {{"Content-Length", "0"}}); }

Answer Answer::Redirect(int status, std::string location) {
  // The page is 31 bytes long, and Content-Length is computed from it, so the text can change
  // freely.
  const std::string page = "<html><body>moved</body></html>";
  return Answer()
      .Head("HTTP/1.1 " + std::to_string(status) + (status == 301 ? " Moved Permanently" : " Found"),
            {{"Location", std::move(location)},
             {"Content-Type", "text/html"},
             {"Content-Length", std::to_string(page.size())}})
      .Bytes(page);
}

Answer Answer::NotFound() { return Page("HTTP/1.1 404 Not Found", kNotFoundPage, "text/html"); }

Answer Answer::IcyHead() {
  return Answer().Head("ICY 200 OK",
                       {{"Content-Type", "audio/mpeg"}, {"icy-name", "Test Radio"}, {"Connection", "close"}});
}

Answer Answer::Icy(std::string bytes) { return IcyHead().Bytes(std::move(bytes)).Close(); }

Answer Answer::Part(RangedFile file) { return Answer().PartHead(std::move(file)).PartBytes(); }

Route::Route(Answer answer) { answers_.push_back(std::move(answer)); }

Route& Route::Then(Answer answer) {
  // Adding an answer may reallocate answers_, which invalidates references that AnswerTo returned
  // earlier.
  answers_.push_back(std::move(answer));
  return *this;
}

Route& Route::Require(Auth auth, std::string user, std::string password) {
  auth_ = auth;
  user_ = std::move(user);
  password_ = std::move(password);
  return *this;
}

Route& Route::Beyond(std::uint64_t start, Route far) {
  far_start_ = start;
  // Copies of this route share the one far route; a second call to Beyond replaces both the start
  // and the route.
  far_ = std::make_shared<Route>(std::move(far));
  return *this;
}

// With a start of 1000, a range from 999 stays on this route and one from 1000 goes to the far
// route. Only one level is resolved: a far route of the far route is not looked at.
const Route& Route::For(std::uint64_t range_start) const { return IsFar(range_start) ? *far_ : *this; }

const Answer& Route::AnswerTo(std::size_t index) const {
  // With two answers, indexes 0 and 1 get their own and index 5 gets the second. The constructor
  // puts in the first answer, so size() - 1 cannot wrap around.
  return answers_[index < answers_.size() ? index : answers_.size() - 1];
}

}  // namespace test_support
