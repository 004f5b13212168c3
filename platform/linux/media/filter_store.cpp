// The filter mappers' registry layout.
#include "media/filter_store.h"

#include "platform/com.h"

namespace platform {
namespace media {

namespace {

// An open key, closed at the end of its scope.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // Gives direct access to the field and does not close a key already held, so use a Key for one
  // open call only.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;  // the open key, or null
};

const char16_t kPins[] = u"Pins";
const char16_t kTypes[] = u"Types";

// The stored size is in bytes and includes the terminating null: u"abc" is written as (3 + 1) * 2
// = 8 bytes.
HRESULT SetString(HKEY key, const char16_t* name, const std::u16string& text) {
  return FromRegistry(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))));
}

HRESULT SetDword(HKEY key, const char16_t* name, DWORD value) {
  return FromRegistry(
      RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)));
}

// Leaves *text untouched when it returns false, so a caller's default survives a missing value or
// one of another type.
bool GetString(HKEY key, const char16_t* name, std::u16string* text) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) {
    return false;
  }
  // The extra character leaves room for a value with an odd byte count: 7 bytes give 3 + 1
  // characters, an 8-byte buffer.
  std::u16string buffer(bytes / sizeof(char16_t) + 1, u'\0');
  bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  // Cuts the buffer to what the second query delivered. The loop below then strips the stored
  // terminator, so 8 bytes become 4 characters and finally the 3 of u"abc".
  buffer.resize(bytes / sizeof(char16_t));
  while (!buffer.empty() && buffer.back() == u'\0') buffer.pop_back();
  *text = buffer;
  return true;
}

// The fallback covers a missing value, another type and a wrong size alike, so callers cannot tell
// these cases apart.
DWORD GetDword(HKEY key, const char16_t* name, DWORD fallback) {
  DWORD type = 0, value = 0, bytes = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof(value)) {
    return fallback;
  }
  return value;
}

bool ParseGuid(const std::u16string& text, GUID* guid) {
  return SUCCEEDED(CLSIDFromString(reinterpret_cast<LPCOLESTR>(text.c_str()), guid));
}

// The names of the subkeys of key, in order.
std::vector<std::u16string> SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[MAX_PATH];
    // Goes in as the buffer's capacity and comes back as the name's length without the terminator,
    // so it has to be set again for each subkey.
    DWORD chars = MAX_PATH;
    if (RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, chars);
  }
  return names;
}

// Fails only when the pin's key cannot be opened. Missing values read as false, CLSID_NULL or
// empty.
bool ReadPin(HKEY pins, const std::u16string& name, RegisteredPin* pin) {
  Key key;
  if (RegOpenKeyExW(pins, name.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) return false;
  pin->name = name;
  pin->output = GetDword(key.get(), u"Output", 0) != 0;
  pin->rendered = GetDword(key.get(), u"Rendered", 0) != 0;
  pin->zero = GetDword(key.get(), u"AllowedZero", 0) != 0;
  pin->many = GetDword(key.get(), u"AllowedMany", 0) != 0;
  std::u16string text;
  // Text that does not parse counts as no filter; the reset discards whatever the failed parse
  // left behind.
  if (GetString(key.get(), u"ConnectsToFilter", &text) && !ParseGuid(text, &pin->connects_to_filter)) {
    pin->connects_to_filter = CLSID_NULL;
  }
  GetString(key.get(), u"ConnectsToPin", &pin->connects_to_pin);
  Key types;
  if (RegOpenKeyExW(key.get(), kTypes, 0, KEY_READ, types.out()) == ERROR_SUCCESS) {
    // Types are two key levels, major above minor. A name that is not an identifier is skipped,
    // and a major type with no minor key below it adds no pair.
    for (const std::u16string& major_text : SubkeyNames(types.get())) {
      GUID major;
      if (!ParseGuid(major_text, &major)) continue;
      Key minors;
      if (RegOpenKeyExW(types.get(), major_text.c_str(), 0, KEY_READ, minors.out()) != ERROR_SUCCESS)
        continue;
      for (const std::u16string& minor_text : SubkeyNames(minors.get())) {
        GUID minor;
        if (ParseGuid(minor_text, &minor)) pin->types.emplace_back(major, minor);
      }
    }
  }
  return true;
}

bool ReadFilter(HKEY instances, const std::u16string& instance, RegisteredFilter* filter) {
  Key key;
  if (RegOpenKeyExW(instances, instance.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) return false;
  std::u16string text;
  // The CLSID value comes first; without a usable one the instance name is tried, since by default
  // it is the class identifier. An instance named u"cam" with no readable CLSID value is therefore
  // left out.
  if (!(GetString(key.get(), u"CLSID", &text) && ParseGuid(text, &filter->clsid)) &&
      !ParseGuid(instance, &filter->clsid)) {
    return false;
  }
  GetString(key.get(), u"FriendlyName", &filter->name);
  filter->merit = GetDword(key.get(), u"Merit", 0);
  Key pins;
  if (RegOpenKeyExW(key.get(), kPins, 0, KEY_READ, pins.out()) == ERROR_SUCCESS) {
    for (const std::u16string& name : SubkeyNames(pins.get())) {
      RegisteredPin pin;
      if (ReadPin(pins.get(), name, &pin)) filter->pins.push_back(std::move(pin));
    }
  }
  return true;
}

}  // namespace

std::u16string GuidText(REFGUID guid) {
  // The text form has 38 characters: 32 hexadecimal digits, 4 hyphens and 2 braces. One more holds
  // the terminator.
  WCHAR text[39];
  StringFromGUID2(guid, text, 39);
  return std::u16string(text);
}

std::u16string InstancesPath(REFCLSID category) { return u"CLSID\\" + GuidText(category) + u"\\Instance"; }

std::u16string FilterKeyPath(REFCLSID category, const std::u16string& instance) {
  return InstancesPath(category) + u"\\" + instance;
}

// ERROR_SUCCESS becomes S_OK, so callers can chain steps with SUCCEEDED. ERROR_FILE_NOT_FOUND,
// which is 2, becomes 0x80070002.
HRESULT FromRegistry(LSTATUS status) { return HRESULT_FROM_WIN32(static_cast<DWORD>(status)); }

HRESULT CheckPinName(LPCWSTR name) {
  if (name == nullptr) return E_POINTER;
  std::u16string text(name);
  // A backslash would split the name into several keys. The longest name allowed is 259
  // characters, which with its terminator just fits the MAX_PATH buffer in SubkeyNames.
  if (text.empty() || text.size() >= MAX_PATH || text.find(u'\\') != std::u16string::npos)
    return E_INVALIDARG;
  return S_OK;
}

HRESULT WriteFilterValues(const std::u16string& path, const RegisteredFilter& filter) {
  Key key;
  // RegCreateKeyW opens the key if it exists and creates missing parents, so a repeated call
  // overwrites the three values in place.
  HRESULT hr = FromRegistry(RegCreateKeyW(HKEY_CLASSES_ROOT, path.c_str(), key.out()));
  if (SUCCEEDED(hr)) hr = SetString(key.get(), u"FriendlyName", filter.name);
  if (SUCCEEDED(hr)) hr = SetString(key.get(), u"CLSID", GuidText(filter.clsid));
  if (SUCCEEDED(hr)) hr = SetDword(key.get(), u"Merit", filter.merit);
  return hr;
}

HRESULT WritePin(const std::u16string& path, const RegisteredPin& pin) {
  // RegCreateKeyW below would create the missing parents too, leaving a filter key without a name,
  // class or merit.
  if (!KeyExists(path)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  Key key;
  HRESULT hr =
      FromRegistry(RegCreateKeyW(HKEY_CLASSES_ROOT, (path + u"\\Pins\\" + pin.name).c_str(), key.out()));
  if (SUCCEEDED(hr)) hr = SetDword(key.get(), u"Output", pin.output ? 1 : 0);
  if (SUCCEEDED(hr)) hr = SetDword(key.get(), u"Rendered", pin.rendered ? 1 : 0);
  if (SUCCEEDED(hr)) hr = SetDword(key.get(), u"AllowedZero", pin.zero ? 1 : 0);
  if (SUCCEEDED(hr)) hr = SetDword(key.get(), u"AllowedMany", pin.many ? 1 : 0);
  if (SUCCEEDED(hr)) hr = SetString(key.get(), u"ConnectsToFilter", GuidText(pin.connects_to_filter));
  if (SUCCEEDED(hr)) hr = SetString(key.get(), u"ConnectsToPin", pin.connects_to_pin);
  if (SUCCEEDED(hr)) {
    // Created even for a pin without types, so each pin written in full has a Types key.
    Key types;
    hr = FromRegistry(RegCreateKeyW(key.get(), kTypes, types.out()));
  }
  // WritePinType checks that the pin's key exists, which holds here because it was created above.
  for (const auto& type : pin.types) {
    if (FAILED(hr)) break;
    hr = WritePinType(path, pin.name, type.first, type.second);
  }
  return hr;
}

// The key's presence is the whole record and no value is written. Adding the same pair again just
// opens the existing key, so duplicates collapse.
HRESULT WritePinType(const std::u16string& path, const std::u16string& pin, REFGUID major, REFGUID minor) {
  std::u16string pin_path = path + u"\\Pins\\" + pin;
  if (!KeyExists(pin_path)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  Key key;
  return FromRegistry(RegCreateKeyW(
      HKEY_CLASSES_ROOT, (pin_path + u"\\Types\\" + GuidText(major) + u"\\" + GuidText(minor)).c_str(),
      key.out()));
}

// One change, so that a reader never finds a filter without its pins.
HRESULT DeleteTree(const std::u16string& path) {
  return FromRegistry(RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str()));
}

// Also false when the key is there but cannot be opened for reading.
bool KeyExists(const std::u16string& path) {
  Key key;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.out()) == ERROR_SUCCESS;
}

HRESULT ReadFilters(REFCLSID category, std::vector<RegisteredFilter>* filters) {
  // Cleared before anything can fail, so an error leaves an empty list rather than the caller's
  // old entries.
  filters->clear();
  Key instances;
  LSTATUS status =
      RegOpenKeyExW(HKEY_CLASSES_ROOT, InstancesPath(category).c_str(), 0, KEY_READ, instances.out());
  if (status == ERROR_FILE_NOT_FOUND) return S_OK;  // nothing registered yet
  if (status != ERROR_SUCCESS) return FromRegistry(status);
  for (const std::u16string& instance : SubkeyNames(instances.get())) {
    RegisteredFilter filter;
    if (ReadFilter(instances.get(), instance, &filter)) filters->push_back(std::move(filter));
  }
  return S_OK;
}

}  // namespace media
}  // namespace platform
