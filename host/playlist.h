// Playlists a station may be given by: a .pls ("File1=http://...") or an .m3u/.m3u8 of
// plain entries (a URL a line, "#" lines passed over). Told by the server's Content-Type
// or, failing that, by the URL's name; read from a body of at most kMaxPlaylistBytes.
#pragma once

#include <string>
#include <vector>

constexpr unsigned long long kMaxPlaylistBytes = 64 * 1024;

// Whether a body of this content type, or at this URL, is a playlist.
bool IsPlaylist(const std::string& content_type, const std::string& url);
// Its entries, in order: the http and https URLs it names (relative ones are not taken).
std::vector<std::string> PlaylistEntries(const std::string& body);
