// The classes the Linux media runtime provides to CoCreateInstance.
#include "com/builtin_classes.h"

namespace platform {

const BuiltinClass kBuiltinClasses[] = {
    {nullptr, nullptr},
};

}  // namespace platform
