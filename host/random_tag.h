// Short random tags for the names of files created beside another (FILE.<tag>.part).
#pragma once

#include <string>

// Six lower-case letters and digits that differ between processes and attempts.
std::string RandomTag(int attempt);
