// HeadFields: the fields of an answer's head, wherever they were read from: the WinINet
// request's own parse of it (RequestFields), or a head that came as body bytes (BodyHead).
#pragma once

#include "platform/platform.h"

class HeadFields {
 public:
  // The status code; 0 when there is none.
  virtual DWORD Status() const = 0;
  // What HttpQueryInfoW gives for `query` (an HTTP_QUERY_ number) into `text` of `chars`
  // characters; false, with `text` empty, when the head has none or it does not fit.
  virtual bool Text(DWORD query, WCHAR* text, DWORD chars) const = 0;
  // The first field named `name` (ASCII, compared without case) the same way.
  virtual bool Field(const char* name, WCHAR* text, DWORD chars) const = 0;

 protected:
  ~HeadFields() = default;
};

// The head of an open request as the WinINet parsed it.
class RequestFields final : public HeadFields {
 public:
  explicit RequestFields(HINTERNET request) : request_(request) {}
  DWORD Status() const override;
  bool Text(DWORD query, WCHAR* text, DWORD chars) const override;
  bool Field(const char* name, WCHAR* text, DWORD chars) const override;

 private:
  HINTERNET request_;  // the request handle, not owned
};
