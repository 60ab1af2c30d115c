// GX_DISPATCH_WITHOUT_TYPEINFO: the IDispatch part of an object that offers no automation of its own (store
// objects that travel inside variants as VT_DISPATCH, host objects). Put it inside the class body:
//
//   class Object final : public ComObject<Object, GXObject> {
//    public:
//     GX_DISPATCH_WITHOUT_TYPEINFO
//     ...
//   };
//
// GetTypeInfoCount answers 0; GetTypeInfo E_NOTIMPL; GetIDsOfNames DISP_E_UNKNOWNNAME; Invoke
// DISP_E_MEMBERNOTFOUND. A class whose Invoke does something (the host's journal) writes its own.
#pragma once

#include "platform/com/com.h"

#define GX_DISPATCH_WITHOUT_TYPEINFO                                                                    \
  STDMETHOD(GetTypeInfoCount)(UINT * pctinfo) override {                                                \
    if (!pctinfo) return E_POINTER;                                                                     \
    *pctinfo = 0;                                                                                       \
    return S_OK;                                                                                        \
  }                                                                                                     \
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo * *ppTInfo) override {                                   \
    if (ppTInfo) *ppTInfo = nullptr;                                                                    \
    return E_NOTIMPL;                                                                                   \
  }                                                                                                     \
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; } \
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {     \
    return DISP_E_MEMBERNOTFOUND;                                                                       \
  }
