// What the test server does when a request comes: an answer is a list of steps that the
// server plays in order on the connection (a head, bytes, chunks, pauses, drips, and at
// the end a close, a reset or a stall), so a test says what goes on the wire in the order
// it goes. A route is what one path serves: the answers to its first requests in turn,
// and who may have them.
//
//   Answer::LengthHead(100000).Bytes(body.substr(0, 30000)).Reset()
//   Answer().Bytes("HTTP/1.1 103 Early Hints\r\n\r\n").Pause(50).Head("HTTP/1.1 200 OK", {...})
//   Route(Answer().PartHead(file).PartBytes(30000).Close()).Then(Answer::Part(file))
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace test_support {

// Header fields in the order they are sent.
using Fields = std::vector<std::pair<std::string, std::string>>;

// A file that answers a range request as a server that allows ranges does: a
// "Range: bytes=N-[M]" (one range) whose If-Range, if any, names its ETag (strong
// comparison) or its Last-Modified gets a 206 with that part, past the end a 416, and
// anything else a 200 with the whole file. The head's fields are Content-Type, then those
// of the fields below that are not empty, then Content-Range and Content-Length.
struct RangedFile {
  // How a range that is asked for is answered: rightly, or as a server whose part must
  // not be spliced in.
  enum class Reply {
    kPartial,         // 206, Content-Range bytes N-M/size, bytes [N, M]
    kWhole,           // the whole file with a 200, as a server that ignores ranges
    kOtherValidator,  // a right 206, but with another ETag and Last-Modified
    kNoValidator,     // a right 206 that names neither ETag nor Last-Modified
    kOtherStart,      // a 206 whose Content-Range (and bytes) start 1000 bytes before N (after, near 0)
    kOtherTotal,      // a 206 from N whose Content-Range gives a total 1000 bytes larger
  };

  std::string bytes;                                      // the file
  std::string etag = "\"v1\"";                            // as sent, quotes included ("W/\"v1\"" a weak one)
  std::string last_modified{};                            // e.g. "Wed, 21 Oct 2026 07:28:00 GMT"
  std::string accept_ranges = "bytes";                    // the Accept-Ranges field ("none", "")
  std::string content_type = "application/octet-stream";  // the Content-Type field
  Reply reply = Reply::kPartial;                          // how a range is answered
};

// The steps of an answer. A step that cannot send (the client went away, the server
// stops, a send timed out) ends the answer and closes the connection.
namespace step {
// A head: the status line, each field as "name: value", then the empty line; one write.
struct Head {
  std::string status_line;  // e.g. "HTTP/1.1 200 OK", "ICY 200 OK", "HTTP/1.1 103 Early Hints"
  Fields fields;            // in order
};
// Bytes as they are (a body, a raw head, garbage): in one write, or dripped in pieces.
struct Bytes {
  std::string bytes;  // what is sent
  std::size_t piece;  // > 0: sent `piece` bytes (the last ones what is left) per write
  int interval_ms;    // > 0: a pause of this long after every piece
};
// Bytes in chunked framing: each chunk "<hex size>\r\n<bytes>\r\n" in one write. No last
// chunk: that is a step of its own (Answer::LastChunk).
struct Chunks {
  std::string bytes;               // the body the chunks carry
  std::vector<std::size_t> sizes;  // chunk sizes, cycled, each at least 1 and the last one what is left;
                                   // none: one chunk of everything
  int interval_ms;                 // > 0: a pause of this long after every chunk
};
// Nothing sent for a while.
struct Pause {
  int ms;  // how long
};
// Bytes sent again and again, until the client goes away: a head or body without end.
struct Repeat {
  std::string bytes;  // sent each time (nothing happens when empty)
  int interval_ms;    // > 0: one byte per write, each followed by a pause of this long
};
// The head of a ranged file's answer to this request (200, 206 or 416, as RangedFile
// says); the PartBytes steps after it send that answer's body.
struct PartHead {
  std::shared_ptr<const RangedFile> file;  // shared by the answers of a route
};
// The next bytes of the body that the last PartHead chose, in one write.
struct PartBytes {
  std::size_t count;  // at most this many (SIZE_MAX: all that is left)
};
// From here on in this answer, a send that cannot go on for this long closes the
// connection: a server that drops a client which stopped reading.
struct SendTimeout {
  int ms;  // how long a send may wait for the client
};
// The endings. An answer that has none keeps the connection for the next request.
struct Close {};  // closed (FIN)
struct Reset {};  // reset (RST): a close with a zero linger time
struct Stall {};  // nothing more sent, the connection kept open until the client closes it
}  // namespace step

using Step = std::variant<step::Head, step::Bytes, step::Chunks, step::Pause, step::Repeat, step::PartHead,
                          step::PartBytes, step::SendTimeout, step::Close, step::Reset, step::Stall>;

// One answer, built step by step. The static functions make the common ones.
class Answer {
 public:
  Answer& Head(std::string status_line, Fields fields = {});
  Answer& Bytes(std::string bytes);
  // `bytes` in pieces of `piece` bytes, each followed by a pause of `interval_ms`.
  Answer& Drip(std::string bytes, int interval_ms, std::size_t piece = 1);
  // `bytes` in chunks of `sizes` (cycled), each followed by a pause of `interval_ms` when > 0.
  Answer& Chunks(std::string bytes, std::vector<std::size_t> sizes = {}, int interval_ms = 0);
  Answer& LastChunk();  // "0\r\n\r\n", in a write of its own
  Answer& Pause(int ms);
  // `bytes` over and over until the client goes (one byte per `interval_ms` when > 0).
  Answer& Repeat(std::string bytes, int interval_ms = 0);
  Answer& PartHead(RangedFile file);
  Answer& PartBytes(std::size_t count = SIZE_MAX);
  Answer& SendTimeout(int ms);
  Answer& Close();
  Answer& Reset();
  Answer& Stall();

  const std::vector<Step>& Steps() const { return steps_; }

  // The head of a 200 with "Content-Type: <type>" and "Content-Length: <length>".
  static Answer LengthHead(std::size_t length, std::string type = kOctets);
  // The head of a 200 whose body is chunked ("Transfer-Encoding: chunked").
  static Answer ChunkedHead(std::string type = kOctets);
  // The head of a 200 whose body runs to the close ("Connection: close").
  static Answer CloseHead(std::string type = kOctets);
  // The head of a radio stream: "ICY 200 OK", an audio/mpeg type, a name, Connection: close.
  static Answer IcyHead();

  // Whole answers. A head of that status line, "Content-Type: <type>" and the page's
  // Content-Length, then the page:
  static Answer Page(std::string status_line, std::string page, std::string type);
  // a 200 Page of the bytes;
  static Answer File(std::string bytes, std::string type = kOctets);
  // ChunkedHead, the bytes in chunks of those sizes, the last chunk;
  static Answer Chunked(std::string bytes, std::vector<std::size_t> sizes);
  // a 200 with no field but "Content-Length: 0";
  static Answer Empty();
  // a 301 ("Moved Permanently") or any other status as "Found", with a Location and a small page;
  static Answer Redirect(int status, std::string location);
  // the 404 page that a path without a route gets;
  static Answer NotFound();
  // IcyHead, the bytes, a close;
  static Answer Icy(std::string bytes);
  // PartHead, PartBytes: the ranged file's answer to the request.
  static Answer Part(RangedFile file);

  static constexpr const char* kOctets = "application/octet-stream";

 private:
  std::vector<Step> steps_;  // in the order they are played
};

// The page of Answer::NotFound.
extern const char kNotFoundPage[];

// What one path serves: the answers to its requests in turn (the first request gets the
// first answer, and so on; the last answer is given again to every request after), and
// the credentials a request must carry to get them.
class Route {
 public:
  enum class Auth { kNone, kBasic, kDigest };

  // A route that gives every request this answer.
  Route(Answer answer);  // not explicit: an answer is the simplest route, and reads as one
  // The answer to the request after those of the answers so far.
  Route& Then(Answer answer);
  // Requests without these credentials get a 401 with a challenge (realm "test") instead;
  // those answers are not counted among the route's.
  Route& Require(Auth auth, std::string user, std::string password);
  // Requests whose Range starts at `start` or later get the answers of `far` in turn,
  // counted apart from this route's: a server that fails for one part of a file alone.
  Route& Beyond(std::uint64_t start, Route far);
  // The route for a request whose Range starts at `range_start` (none: 0).
  const Route& For(std::uint64_t range_start) const;
  bool IsFar(std::uint64_t range_start) const { return far_ != nullptr && range_start >= far_start_; }

  // The answer to the route's index-th request (0 = the first).
  const Answer& AnswerTo(std::size_t index) const;
  Auth Challenge() const { return auth_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  static constexpr const char* kRealm = "test";

 private:
  std::vector<Answer> answers_;  // in the order of the requests; never empty
  std::shared_ptr<Route> far_;   // the answers to ranges from far_start_ on, or null
  std::uint64_t far_start_ = 0;  // where they begin
  Auth auth_ = Auth::kNone;      // the challenge a request without credentials gets
  std::string user_;             // expected user name
  std::string password_;         // expected password
};

}  // namespace test_support
