// The classes the filter library creates.
#include "server/factory_template.h"
#include "source/internet_reader_filter.h"
#include "source/internet_source_filter.h"
#include "source/internet_source_setup.h"

// Registration walks these rows in order, writing each one's class keys and handing its setup to
// the filter mapper; the null is the optional init.
const FactoryTemplate FactoryTemplates[] = {
    {kInternetSourceFilterName, &CLSID_InternetSourceFilter, &InternetSourceFilter::Create, nullptr,
     &InternetSourceSetup},
    {kInternetReaderName, &CLSID_InternetReader, &InternetReaderFilter::Create, nullptr, &InternetReaderSetup},
};
// Follows the array, two rows now; external only through the header's extern declaration, since a
// namespace-scope const is otherwise internal.
const int FactoryTemplateCount = sizeof(FactoryTemplates) / sizeof(FactoryTemplates[0]);
