// The whole portable platform API.
#pragma once

#include "platform/com.h"
#include "platform/dshow.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/types.h"
#include "platform/wininet.h"
