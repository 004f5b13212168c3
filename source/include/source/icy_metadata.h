// The fields of one ICY metadata block: "StreamTitle='Artist - Song';StreamUrl='...';",
// padded with zero bytes. A value runs to the "';" that ends the block or comes before the
// next "Name='", so a title may hold quotes and semicolons of its own.
#pragma once

#include "platform/platform.h"

// The value of field `name` in the block, as its bytes: *value points into `block`, *length
// counts them. False when the block has no such field.
bool FindIcyField(const BYTE* block, DWORD size, const char* name, const BYTE** value, DWORD* length);
