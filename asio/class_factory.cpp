// The class factory of the driver and the two COM exports.
#include <new>

#include "driver_clsid.h"
#include "com_server.h"
#include "gateway_driver.h"

namespace svx::asio {

// Any value other than 0 makes DllCanUnloadNow refuse, even when no object is left.
std::atomic<int32_t> LockCount{0};

namespace {

// Static, never allocated; every reference on it counts in ObjectCount.
class GatewayClassFactory final : public com::IClassFactory {
 public:
  com::HResult SVX_COM_CALL QueryInterface(const com::Guid* iid, void** out) override {
    if (!out) return com::kPointer;
    // A null iid is answered like an unknown one: *out is cleared and kNoInterface returned.
    if (iid &&
        (com::SameGuid(*iid, com::kIidUnknown) || com::SameGuid(*iid, com::kIidClassFactory))) {
      AddRef();
      *out = static_cast<com::IClassFactory*>(this);
      return com::kOk;
    }
    *out = nullptr;
    return com::kNoInterface;
  }

  uint32_t SVX_COM_CALL AddRef() override {
    ObjectCount.fetch_add(1, std::memory_order_acq_rel);
    // A constant is enough, since the static factory's lifetime does not depend on its count.
    return 1;
  }

  uint32_t SVX_COM_CALL Release() override {
    // fetch_sub gives the value before the subtraction, hence the - 1. The result covers the whole
    // library, living drivers included.
    return static_cast<uint32_t>(ObjectCount.fetch_sub(1, std::memory_order_acq_rel) - 1);
  }

  com::HResult SVX_COM_CALL CreateInstance(com::IUnknown* outer, const com::Guid* iid,
                                           void** out) override {
    if (!out) return com::kPointer;
    *out = nullptr;
    if (outer) return com::kNoAggregation;
    auto* driver = new (std::nothrow) GatewayDriver;
    if (!driver) return com::kOutOfMemory;
    // Counted before the Release below: if the iid is refused, that Release destroys the driver
    // and DropDriver takes this one off again.
    ObjectCount.fetch_add(1, std::memory_order_acq_rel);
    com::HResult hr = driver->QueryInterface(iid, out);
    driver->Release();  // drops the creation reference; frees the object if it was refused
    return hr;
  }

  com::HResult SVX_COM_CALL LockServer(int32_t lock) override {
    if (lock) {
      LockCount.fetch_add(1, std::memory_order_acq_rel);
    } else {
      LockCount.fetch_sub(1, std::memory_order_acq_rel);
    }
    return com::kOk;
  }
};

GatewayClassFactory g_factory;

}  // namespace
}  // namespace svx::asio

extern "C" SVX_COM_EXPORT svx::com::HResult SVX_COM_CALL
DllGetClassObject(const svx::com::Guid* clsid, const svx::com::Guid* iid, void** out) {
  using namespace svx;
  if (!out) return com::kPointer;
  // The check has to come before the factory is handed out, because CreateInstance is not told
  // which class was asked for.
  if (!clsid || !com::SameGuid(*clsid, svx::kDriverClassId)) {
    *out = nullptr;
    return com::kClassNotAvailable;
  }
  return asio::g_factory.QueryInterface(iid, out);
}

extern "C" SVX_COM_EXPORT svx::com::HResult SVX_COM_CALL DllCanUnloadNow() {
  using svx::asio::LockCount;
  using svx::asio::ObjectCount;
  // A driver whose clock thread is still running keeps ObjectCount above 0 even after the host's
  // last Release, so the library stays loaded under that thread.
  return ObjectCount.load(std::memory_order_acquire) == 0 &&
                 LockCount.load(std::memory_order_acquire) == 0
             ? svx::com::kOk
             : svx::com::kFalse;
}
