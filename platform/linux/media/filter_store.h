// Where the filter mappers keep their registrations: one key per filter under
// HKEY_CLASSES_ROOT\CLSID\{category}\Instance\<instance>, the instance name being
// the filter's class identifier in text form unless the caller names it. Both mapper
// interfaces use this one layout (CLSID_LegacyAmFilterCategory by default), so each sees
// the other's registrations. Plain keys and values, no binary blob:
//
//   <instance>                 FriendlyName (REG_SZ), CLSID (REG_SZ), Merit (REG_DWORD)
//     Pins\<pin name>          Output, Rendered, AllowedZero, AllowedMany (REG_DWORD 0/1),
//                              ConnectsToFilter (REG_SZ, a class identifier), ConnectsToPin (REG_SZ)
//       Types\{major}\{minor}  one key per media type
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/dshow.h"
#include "platform/registry.h"

namespace platform {
namespace media {

// A pin as registered.
struct RegisteredPin {
  std::u16string name;                       // the pin's name, unique within the filter
  bool rendered = false;                     // the filter renders what reaches this pin
  bool output = false;                       // an output pin (else an input pin)
  bool zero = false;                         // the filter may have no instance of the pin
  bool many = false;                         // the filter may have several instances
  CLSID connects_to_filter = CLSID_NULL;     // the filter the pin connects to, or null
  std::u16string connects_to_pin;            // the pin it connects to, or empty
  std::vector<std::pair<GUID, GUID>> types;  // major and minor types; GUID_NULL is any
};

// A filter as registered.
struct RegisteredFilter {
  CLSID clsid = CLSID_NULL;         // the filter's class
  std::u16string name;              // its friendly name
  DWORD merit = 0;                  // its merit
  std::vector<RegisteredPin> pins;  // its pins in registration order
};

// "{XXXXXXXX-...}" as StringFromGUID2 gives it.
std::u16string GuidText(REFGUID guid);
// HKEY_CLASSES_ROOT-relative path of a category's filters.
std::u16string InstancesPath(REFCLSID category);
// HKEY_CLASSES_ROOT-relative path of a filter's key.
std::u16string FilterKeyPath(REFCLSID category, const std::u16string& instance);
// A registry error as an HRESULT.
HRESULT FromRegistry(LSTATUS status);

// Whether a name may name a pin: E_POINTER for null, E_INVALIDARG for an empty name,
// one with a backslash or one of MAX_PATH characters or more, else S_OK.
HRESULT CheckPinName(LPCWSTR name);

// Writes the filter's values at path (creating the key); pins already there stay.
HRESULT WriteFilterValues(const std::u16string& path, const RegisteredFilter& filter);
// Writes one pin with its types under the filter at path; the filter key must exist.
HRESULT WritePin(const std::u16string& path, const RegisteredPin& pin);
// Adds one media type to a registered pin; the pin must exist.
HRESULT WritePinType(const std::u16string& path, const std::u16string& pin, REFGUID major, REFGUID minor);
// Removes a key with everything below it; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// when there is no such key.
HRESULT DeleteTree(const std::u16string& path);
// True when the key exists.
bool KeyExists(const std::u16string& path);
// Every filter registered in the category, in key order; entries that cannot be read
// are skipped.
HRESULT ReadFilters(REFCLSID category, std::vector<RegisteredFilter>* filters);

}  // namespace media
}  // namespace platform
