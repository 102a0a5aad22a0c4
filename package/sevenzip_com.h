// Reference counting for the objects we hand to the 7-Zip library. The library may hold
// and release them on its own threads, so the count is atomic; the last Release deletes.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <new>

#include "package/sevenzip_interfaces.h"

namespace sevenzip {

class RefCount {
 public:
  uint32_t Add() { return ++count_; }
  uint32_t Drop() { return --count_; }

 private:
  std::atomic<uint32_t> count_{0};
};

// Declares AddRef and Release for a final class with a RefCount member named refs_.
#define LUMENIX_COM_REFCOUNT                             \
  uint32_t AddRef() override { return refs_.Add(); }     \
  uint32_t Release() override {                          \
    const uint32_t left = refs_.Drop();                  \
    if (left == 0) delete this;                          \
    return left;                                         \
  }

// QueryInterface for our objects: hands out self as Interface (with a reference) when iid
// is one of ids.
template <class Interface, class Object>
bool OfferInterface(Object* self, const GUID& iid, void** object, std::initializer_list<const GUID*> ids) {
  for (const GUID* id : ids) {
    if (SameGuid(iid, *id)) {
      *object = static_cast<Interface*>(self);
      self->AddRef();
      return true;
    }
  }
  return false;
}

// The whole QueryInterface of an object with one interface (answering to ids).
template <class Interface, class Object>
HRESULT QueryOneInterface(Object* self, const GUID& iid, void** object, std::initializer_list<const GUID*> ids) {
  if (OfferInterface<Interface>(self, iid, object, ids)) return kS_OK;
  *object = nullptr;
  return kE_NOINTERFACE;
}

// The whole QueryInterface of a callback: its main interface (answering to mainIds) and a
// password interface (answering to its own id).
template <class Main, class Password, class Object>
HRESULT QueryCallbackInterface(Object* self, const GUID& iid, void** object, std::initializer_list<const GUID*> mainIds,
                               const GUID& passwordId) {
  if (OfferInterface<Main>(self, iid, object, mainIds) || OfferInterface<Password>(self, iid, object, {&passwordId})) {
    return kS_OK;
  }
  *object = nullptr;
  return kE_NOINTERFACE;
}

// Holds one reference to a COM object and releases it when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { Reset(); }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // For out parameters that hand over an already counted reference.
  // Takes one new reference to p, dropping the old one.
  void Assign(T* p) {
    if (p) p->AddRef();
    Reset();
    p_ = p;
  }
  T** Receive() {
    Reset();
    return &p_;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Runs a callback body; no exception may cross back into the library.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return kE_OUTOFMEMORY;
  } catch (...) {
    return kE_FAIL;
  }
}

}  // namespace sevenzip
