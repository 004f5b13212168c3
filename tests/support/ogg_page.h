// An Ogg page as the stream sniffer reads it, for the tests that feed one to the
// sniffer directly and through the filter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

// The 27-byte header ("OggS", version 0, the first-page flag, zeros, the segment count
// at offset 26), the segment table, then a body of the table's total length.
inline std::string OggPage(const std::vector<unsigned char>& segment_table) {
  std::string page = {'O', 'g', 'g', 'S', 0, 2};
  page.resize(26, 0);
  page.push_back(static_cast<char>(segment_table.size()));
  std::size_t body = 0;
  for (unsigned char entry : segment_table) {
    page.push_back(static_cast<char>(entry));
    body += entry;
  }
  page.append(body, '\x01');
  return page;
}

}  // namespace test_support
