// The internet source filter and the reader as the filter mapper lists them.
#include "source/internet_source_setup.h"
#include "source/internet_source_ids.h"

namespace {

const REGPINTYPES kOutputTypes[] = {
    {&MEDIATYPE_Stream, &GUID_NULL},
};

WCHAR kOutputPinName[] = WSTR("Output");  // the platform's record takes a non-constant string

const REGFILTERPINS kPins[] = {
    {kOutputPinName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, WSTR("Input"), 1, kOutputTypes},
};

}  // namespace

const FilterSetup InternetSourceSetup = {
    &CLSID_InternetSourceFilter, kInternetSourceFilterName, MERIT_UNLIKELY, 1, kPins,
};

const FilterSetup InternetReaderSetup = {
    &CLSID_InternetReader, kInternetReaderName, MERIT_UNLIKELY, 1, kPins,
};
