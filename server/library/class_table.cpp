// The classes the filter library creates.
#include "server/factory_template.h"

const FactoryTemplate FactoryTemplates[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
const int FactoryTemplateCount = 0;
