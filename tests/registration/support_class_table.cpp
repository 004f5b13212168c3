/*
 * Supplies the class table that the registration code walks: a row with a filter record of two
 * pins, and a row whose null record keeps it away from the mapper. Creating either class yields
 * E_NOTIMPL.
 */
#include "support_class_table.h"

namespace registration_test {

namespace {

const REGPINTYPES kOutputTypes[] = {
    {&MEDIATYPE_Stream, &GUID_NULL},
    {&MEDIATYPE_Audio, &MEDIATYPE_Video},
};
const REGPINTYPES kInputTypes[] = {
    {&MEDIATYPE_Video, &GUID_NULL},
};
// Arrays, because the pin record's name field points to writable characters.
WCHAR kOutputName[] = WSTR("Output");
WCHAR kInputName[] = WSTR("In");

const REGFILTERPINS kPins[] = {
    {kOutputName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, WSTR("Input"), 2, kOutputTypes},
    {kInputName, TRUE, FALSE, TRUE, TRUE, &kPlainClass, WSTR("Out"), 1, kInputTypes},
};

ComObject* CreateNothing(IUnknown*, HRESULT* result) {
  *result = E_NOTIMPL;
  return nullptr;
}

}  // namespace

const FilterSetup kFilterSetup = {&kFilterClass, kFilterName, MERIT_UNLIKELY, 2, kPins};

}  // namespace registration_test

const FactoryTemplate FactoryTemplates[] = {
    {registration_test::kFilterName, &registration_test::kFilterClass, registration_test::CreateNothing,
     nullptr, &registration_test::kFilterSetup},
    {registration_test::kPlainName, &registration_test::kPlainClass, registration_test::CreateNothing,
     nullptr, nullptr},
};
// Must equal the number of rows above.
const int FactoryTemplateCount = 2;
