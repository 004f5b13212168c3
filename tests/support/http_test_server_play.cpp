// The test server playing an answer's steps on a connection, and a ranged file's answer
// to the range a request asks for.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>

#include "support/http_test_server.h"

namespace test_support {

namespace {

// "bytes=N-" or "bytes=N-M" (one range); false for anything else.
bool ParseRange(const std::string& value, std::size_t* first, std::size_t* last) {
  if (value.compare(0, 6, "bytes=") != 0) return false;
  std::size_t dash = value.find('-', 6);
  if (dash == std::string::npos || dash == 6 || value.find(',') != std::string::npos) return false;
  std::string from = value.substr(6, dash - 6);
  std::string to = value.substr(dash + 1);
  if (from.find_first_not_of("0123456789") != std::string::npos) return false;
  if (to.find_first_not_of("0123456789") != std::string::npos) return false;
  *first = static_cast<std::size_t>(std::stoull(from));
  *last = to.empty() ? SIZE_MAX : static_cast<std::size_t>(std::stoull(to));
  return *first <= *last;
}

// If-Range: an entity tag matches by strong comparison, a date only the Last-Modified
// sent, character for character.
bool IfRangeMatches(const RangedFile& file, const std::string& value) {
  if (value.empty()) return false;
  if (value[0] == '"' || value.compare(0, 2, "W/") == 0) {
    return value[0] == '"' && !file.etag.empty() && file.etag[0] == '"' && value == file.etag;
  }
  return !file.last_modified.empty() && value == file.last_modified;
}

// The answer of a ranged file to one request: its head, and the part of the file its
// body carries.
struct FilePart {
  std::string head;      // status line, fields and the empty line
  std::size_t from = 0;  // the body is the file's bytes [from, to)
  std::size_t to = 0;
};

FilePart PartFor(const RangedFile& file, const RecordedRequest& request) {
  const std::size_t size = file.bytes.size();
  FilePart part;
  part.to = size;
  std::string status = "200 OK";
  std::string etag = file.etag;
  std::string last_modified = file.last_modified;
  std::string content_range;
  std::size_t first = 0;
  std::size_t last = 0;
  if (ParseRange(request.Header("Range"), &first, &last) &&
      (!request.HasHeader("If-Range") || IfRangeMatches(file, request.Header("If-Range"))) &&
      file.reply != RangedFile::Reply::kWhole) {
    if (first >= size) {
      status = "416 Range Not Satisfiable";
      content_range = "bytes */" + std::to_string(size);
      part.from = part.to = 0;
    } else {
      status = "206 Partial Content";
      part.to = std::min(last, size - 1) + 1;
      part.from = first;
      std::size_t total = size;
      switch (file.reply) {
        case RangedFile::Reply::kOtherValidator:
          etag = etag.empty() ? etag : "\"other\"";
          last_modified = last_modified.empty() ? last_modified : "Thu, 01 Jan 2026 00:00:00 GMT";
          break;
        case RangedFile::Reply::kNoValidator:
          etag.clear();
          last_modified.clear();
          break;
        case RangedFile::Reply::kOtherStart:
          part.from = first >= 1000 ? first - 1000 : std::min(first + 1000, part.to - 1);
          break;
        case RangedFile::Reply::kOtherTotal:
          total = size + 1000;
          break;
        default:
          break;
      }
      content_range = "bytes " + std::to_string(part.from) + "-" + std::to_string(part.to - 1) + "/" +
                      std::to_string(total);
    }
  }
  part.head = "HTTP/1.1 " + status + "\r\nContent-Type: " + file.content_type + "\r\n";
  if (!file.accept_ranges.empty()) part.head += "Accept-Ranges: " + file.accept_ranges + "\r\n";
  if (!etag.empty()) part.head += "ETag: " + etag + "\r\n";
  if (!last_modified.empty()) part.head += "Last-Modified: " + last_modified + "\r\n";
  if (!content_range.empty()) part.head += "Content-Range: " + content_range + "\r\n";
  part.head += "Content-Length: " + std::to_string(part.to - part.from) + "\r\n\r\n";
  return part;
}

}  // namespace

// Plays one answer: each step's operator() sends what the step says and returns whether
// the answer goes on (false: it ended, and the connection closes).
class HttpTestServer::Player {
 public:
  Player(HttpTestServer& server, Client& client, const RecordedRequest& request)
      : server_(server), client_(client), request_(request) {}

  bool operator()(const step::Head& head) {
    std::string bytes = head.status_line + "\r\n";
    for (const auto& field : head.fields) bytes += field.first + ": " + field.second + "\r\n";
    bytes += "\r\n";
    return Send(bytes);
  }

  bool operator()(const step::Bytes& bytes) { return Drip(bytes.bytes, bytes.piece, bytes.interval_ms); }

  bool operator()(const step::Chunks& chunks) {
    const std::string& body = chunks.bytes;
    std::size_t index = 0;
    for (std::size_t at = 0; at < body.size();) {
      std::size_t size = chunks.sizes.empty() ? body.size() : chunks.sizes[index++ % chunks.sizes.size()];
      size = std::max<std::size_t>(1, std::min(size, body.size() - at));
      char size_line[32];
      std::snprintf(size_line, sizeof(size_line), "%zx\r\n", size);
      if (!Send(size_line + body.substr(at, size) + "\r\n")) return false;
      if (chunks.interval_ms > 0 && !server_.Pause(chunks.interval_ms)) return false;
      at += size;
    }
    return true;
  }

  bool operator()(const step::Pause& pause) { return server_.Pause(pause.ms); }

  bool operator()(const step::Repeat& repeat) {
    if (repeat.bytes.empty()) return true;
    for (;;) {
      if (!Drip(repeat.bytes, repeat.interval_ms > 0 ? 1 : 0, repeat.interval_ms)) return false;
    }
  }

  bool operator()(const step::PartHead& head) {
    file_ = head.file;
    part_ = PartFor(*file_, request_);
    return Send(part_.head);
  }

  bool operator()(const step::PartBytes& bytes) {
    if (file_ == nullptr) {
      ADD_FAILURE() << "the test server was given a PartBytes step with no PartHead before it";
      return false;
    }
    const std::size_t count = std::min(bytes.count, part_.to - part_.from);
    const std::size_t at = part_.from;
    part_.from += count;
    return server_.SendAll(client_, file_->bytes.data() + at, count);
  }

  bool operator()(const step::SendTimeout& timeout) {
    client_.send_timeout_ms = timeout.ms > 0 ? timeout.ms : -1;
    return true;
  }

  bool operator()(const step::Close&) { return false; }

  bool operator()(const step::Reset&) {
    linger abort{1, 0};
    setsockopt(client_.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    return false;
  }

  bool operator()(const step::Stall&) {
    server_.WaitForPeerClose(client_);
    return false;
  }

 private:
  bool Send(const std::string& bytes) { return server_.SendAll(client_, bytes.data(), bytes.size()); }

  // In pieces of `piece` bytes (all at once when 0), each followed by a pause when
  // interval_ms > 0.
  bool Drip(const std::string& bytes, std::size_t piece, int interval_ms) {
    if (piece == 0 && interval_ms <= 0) return Send(bytes);
    const std::size_t step = piece == 0 ? bytes.size() : piece;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      if (!server_.SendAll(client_, bytes.data() + at, std::min(step, bytes.size() - at))) return false;
      if (interval_ms > 0 && !server_.Pause(interval_ms)) return false;
    }
    return true;
  }

  HttpTestServer& server_;                  // sends, pauses and waits for it
  Client& client_;                          // the connection played on
  const RecordedRequest& request_;          // the request answered (its range, for a PartHead)
  std::shared_ptr<const RangedFile> file_;  // of the last PartHead, null before one
  FilePart part_;                           // what of it is left to send: [from, to)
};

bool HttpTestServer::Play(Client& client, const RecordedRequest& request, const Answer& answer) {
  client.send_timeout_ms = -1;
  Player player(*this, client, request);
  for (const Step& step : answer.Steps()) {
    if (!std::visit(player, step)) return false;
  }
  return true;
}

}  // namespace test_support
