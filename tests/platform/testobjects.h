// Small COM objects for the platform tests: a plain IUnknown and an IDispatch whose value property
// (DISPID_VALUE, property get) answers a fixed VARIANT.
#pragma once

#include "platform/com/comobject.h"
#include "platform/com/variantptr.h"

struct IPlainTest : IUnknown {};
GX_DECLARE_INTERFACE_IID(IPlainTest, 0x6A1F7C01, 0x1B2C, 0x4D3E, 0x8F, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD);

class PlainObject final : public ComObject<PlainObject, IPlainTest> {};

class ValueObject final : public ComObject<ValueObject, IDispatch> {
 public:
  explicit ValueObject(VariantHolder value, HRESULT invokeResult = S_OK)
      : value_(std::move(value)), invokeResult_(invokeResult) {}

  STDMETHOD(GetTypeInfoCount)(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                    UINT*) override {
    ++invocations;
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || !params || params->cArgs != 0)
      return DISP_E_MEMBERNOTFOUND;
    if (FAILED(invokeResult_)) return invokeResult_;
    if (!result) return E_POINTER;
    VariantInit(result);
    return VariantCopy(result, value_.Get());
  }

  int invocations = 0;

 private:
  VariantHolder value_;
  HRESULT invokeResult_;
};
