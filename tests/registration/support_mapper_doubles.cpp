/*
 * Stands in for the system's two filter mappers and writes down what registration code says to
 * them. A MapperDoubles object registers one class factory per mapper generation with COM, so an
 * ordinary CoCreateInstance reaches these factories. Each factory consults the creation settings
 * and then either fails or makes a mapper that adds a text line per call, pin or type to the
 * shared log and returns the scripted answer. Mappers and factories keep a plain pointer to the
 * MapperDoubles object, which must therefore outlive them.
 */
#include "support_mapper_doubles.h"

#include <atomic>
#include <cstdio>

namespace registration_test {

// Gives the registry form with braces: 38 characters, plus the terminator that makes the buffer 39
// long.
std::string GuidText(REFGUID guid) {
  WCHAR text[39];
  StringFromGUID2(guid, text, 39);
  return Narrow(text);
}

namespace {

// BOOL is an integer type, so the flags print as numbers: an output pin with nothing else set
// reads "0 1 0 0". Both mappers use this helper, which keeps their pin lines comparable.
std::string Flags(BOOL rendered, BOOL output, BOOL zero, BOOL many) {
  return std::to_string(rendered) + " " + std::to_string(output) + " " + std::to_string(zero) + " " +
         std::to_string(many);
}

// The doubles' IUnknown: one interface, each object counted among the live ones of its
// kind; born with its creator's reference.
template <typename Interface>
class Counted : public Interface, public test_support::CountedDouble {
 public:
  // The counter belongs to MapperDoubles::State and is shared by the objects of one kind, so it
  // must outlive them; the destructor counts down again.
  explicit Counted(std::atomic<int>* live) : live_(live) { ++*live_; }
  ~Counted() override { --*live_; }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }

 protected:
  // Own is the one interface offered besides what AnswerQuery itself handles. The cast picks the
  // COM base, as the object also has CountedDouble as a base class.
  HRESULT Answer(REFIID riid, REFIID own, void** ppv) {
    return test_support::AnswerQuery(static_cast<Interface*>(this), riid, ppv, {own});
  }

 private:
  std::atomic<int>* live_;  // the count of live objects of this kind
};

class Mapper2 final : public Counted<IFilterMapper2> {
 public:
  Mapper2(MapperDoubles* doubles, std::atomic<int>* live) : Counted(live), doubles_(doubles) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return Answer(riid, IID_IFilterMapper2, ppv);
  }
  HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance,
                                             REFCLSID filter) override {
    // Registration is expected to pass null for both. Anything else lengthens the log line, so a
    // test that compares the exact text fails.
    std::string extra = category != nullptr || instance != nullptr ? " with category or instance" : "";
    // Logged before the scripted answer is returned, so a refused call appears in the log as well.
    doubles_->log.Add("2 UnregisterFilter " + GuidText(filter) + extra);
    return doubles_->script.unregister;
  }
  HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                           const CLSID* category, LPCOLESTR instance,
                                           const REGFILTER2* info) override {
    // Same device as in UnregisterFilter: an argument that should be null leaves a trace in the
    // line.
    std::string extra = moniker != nullptr || category != nullptr || instance != nullptr
                            ? " with moniker, category or instance"
                            : "";
    char merit[16];
    // The merit is printed in hexadecimal without padding, so 0x400000 appears just like that; 0x
    // and eight digits with a terminator need 11 of the 16 bytes.
    std::snprintf(merit, sizeof merit, "0x%X", static_cast<unsigned>(info->dwMerit));
    doubles_->log.Add("2 RegisterFilter " + GuidText(filter) + " " + Narrow(name) + " version " +
                      std::to_string(info->dwVersion) + " merit " + merit + " pins " +
                      std::to_string(info->cPins) + extra);
    for (ULONG p = 0; p < info->cPins; ++p) {
      const REGFILTERPINS& pin = info->rgPins[p];
      // The pin's filter identifier is dereferenced, so a record passed here must point to one,
      // CLSID_NULL if there is none.
      doubles_->log.Add("2   pin " + Narrow(pin.strName) + " " +
                        Flags(pin.bRendered, pin.bOutput, pin.bZero, pin.bMany) + " " +
                        GuidText(*pin.clsConnectsToFilter) + " " + Narrow(pin.strConnectsToPin));
      for (UINT t = 0; t < pin.nMediaTypes; ++t) {
        // One line per type, indented below its pin, which lets the log show which pin a type was
        // listed under.
        doubles_->log.Add("2     type " + GuidText(*pin.lpMediaType[t].clsMajorType) + " " +
                          GuidText(*pin.lpMediaType[t].clsMinorType));
      }
    }
    // The answer comes after the walk over all pins and types, so even a refusal leaves the
    // complete record in the log.
    return doubles_->script.register_filter;
  }
  HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumMoniker**, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*,
                                                const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD,
                                                const GUID*, const REGPINMEDIUM*, const CLSID*) override {
    return E_NOTIMPL;
  }

 private:
  MapperDoubles* doubles_;  // the log and the script
};

class Mapper1 final : public Counted<IFilterMapper> {
 public:
  Mapper1(MapperDoubles* doubles, std::atomic<int>* live) : Counted(live), doubles_(doubles) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return Answer(riid, IID_IFilterMapper, ppv);
  }
  // The first generation takes the filter alone; its pins and types follow in separate calls, each
  // with an answer of its own in the script.
  HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID clsid, LPCWSTR name, DWORD merit) override {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(merit));
    doubles_->log.Add("1 RegisterFilter " + GuidText(clsid) + " " + Narrow(name) + " merit " + text);
    return doubles_->script.register_filter;
  }
  HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero,
                                        BOOL many, CLSID connects_to_filter,
                                        LPCWSTR connects_to_pin) override {
    doubles_->log.Add("1 RegisterPin " + GuidText(filter) + " " + Narrow(name) + " " +
                      Flags(rendered, output, zero, many) + " " + GuidText(connects_to_filter) + " " +
                      Narrow(connects_to_pin));
    return doubles_->script.register_pin;
  }
  HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID filter, LPCWSTR pin_name, CLSID major_type,
                                            CLSID sub_type) override {
    // The pin is named by text, not by position, so the line repeats the name given to
    // RegisterPin.
    doubles_->log.Add("1 RegisterPinType " + GuidText(filter) + " " + Narrow(pin_name) + " " +
                      GuidText(major_type) + " " + GuidText(sub_type));
    return doubles_->script.register_type;
  }
  HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID filter) override {
    doubles_->log.Add("1 UnregisterFilter " + GuidText(filter));
    return doubles_->script.unregister;
  }
  HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters**, DWORD, BOOL, CLSID, CLSID, BOOL, BOOL,
                                                CLSID, CLSID) override {
    return E_NOTIMPL;
  }

 private:
  MapperDoubles* doubles_;  // the log and the script
};

// Creates one kind of mapper double, or fails as the test says.
class Factory final : public Counted<IClassFactory> {
 public:
  Factory(MapperDoubles* doubles, bool second_generation, std::atomic<int>* live_factories,
          std::atomic<int>* live_mappers)
      : Counted(live_factories), doubles_(doubles), second_(second_generation), live_mappers_(live_mappers) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return Answer(riid, IID_IClassFactory, ppv);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // Read at each call rather than when the factory was made, so a test can change the outcome
    // between two registrations. Any success code lets the creation go on.
    HRESULT refusal = second_ ? doubles_->create_mapper2 : doubles_->create_mapper;
    if (FAILED(refusal)) return refusal;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // The casts give both branches the same type, which the conditional operator needs.
    IUnknown* mapper = second_ ? static_cast<IUnknown*>(new Mapper2(doubles_, live_mappers_))
                               : static_cast<IUnknown*>(new Mapper1(doubles_, live_mappers_));
    // The new mapper starts with the factory's reference and a successful query adds the caller's.
    // Releasing the first leaves the caller as sole owner; if the query failed, it destroys the
    // mapper.
    HRESULT hr = mapper->QueryInterface(riid, ppv);
    mapper->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  MapperDoubles* doubles_;          // the settings
  bool second_;                     // IFilterMapper2 (true) or IFilterMapper
  std::atomic<int>* live_mappers_;  // counts the mappers made
};

}  // namespace

// Kept apart from the doubles because the counters must be there for as long as a factory or
// mapper may still count itself down.
struct MapperDoubles::State {
  std::atomic<int> live_factories{0};  // factories alive (held by the registrations)
  std::atomic<int> live_mappers{0};    // mappers alive
  DWORD cookies[2] = {0, 0};           // the two registrations
};

MapperDoubles::MapperDoubles() : state_(new State()) {
  IClassFactory* second = new Factory(this, true, &state_->live_factories, &state_->live_mappers);
  IClassFactory* first = new Factory(this, false, &state_->live_factories, &state_->live_mappers);
  CoRegisterClassObject(CLSID_FilterMapper2, second, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                        &state_->cookies[0]);
  CoRegisterClassObject(CLSID_FilterMapper, first, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                        &state_->cookies[1]);
  // Gives up the creator's references, leaving the COM registrations to keep the factories alive
  // until they are revoked.
  second->Release();
  first->Release();
}

MapperDoubles::~MapperDoubles() {
  // Revoking comes before the delete: it lets go of the factories, and their destructors still
  // count down in state_.
  CoRevokeClassObject(state_->cookies[0]);
  CoRevokeClassObject(state_->cookies[1]);
  delete state_;
}

// Zero once the code under test has released each mapper it created.
int MapperDoubles::live_mappers() const { return state_->live_mappers; }

}  // namespace registration_test
