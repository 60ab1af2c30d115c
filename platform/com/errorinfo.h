// Error information on the thread: IErrorInfo, ICreateErrorInfo, ISupportErrorInfo, the OLE DB error-records
// interface, and the per-thread error slot.
//
// SetErrorInfo(0, p) replaces the calling thread's error object (taking a reference; NULL clears it).
// GetErrorInfo(0, &p) hands the thread's error object to the caller (one reference) and clears the slot;
// it returns S_FALSE and sets *pp to NULL when there is none. Each thread has its own slot.
#pragma once

#include "platform/com/unknown.h"

struct IErrorInfo : IUnknown {
  STDMETHOD(GetGUID)(GUID* pGUID) = 0;
  STDMETHOD(GetSource)(BSTR* pBstrSource) = 0;
  STDMETHOD(GetDescription)(BSTR* pBstrDescription) = 0;
  STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) = 0;
  STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) = 0;
};
GX_DECLARE_INTERFACE_IID(IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);

struct ICreateErrorInfo : IUnknown {
  STDMETHOD(SetGUID)(REFGUID rguid) = 0;
  STDMETHOD(SetSource)(LPOLESTR szSource) = 0;
  STDMETHOD(SetDescription)(LPOLESTR szDescription) = 0;
  STDMETHOD(SetHelpFile)(LPOLESTR szHelpFile) = 0;
  STDMETHOD(SetHelpContext)(DWORD dwHelpContext) = 0;
};
GX_DECLARE_INTERFACE_IID(ICreateErrorInfo, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1,
                         0x19);

struct ISupportErrorInfo : IUnknown {
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) = 0;
};
GX_DECLARE_INTERFACE_IID(ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1,
                         0x19);

// OLE DB error records (only queried on error objects by the error model).
struct ERRORINFO {
  HRESULT hrError;
  DWORD dwMinor;
  CLSID clsid;
  IID iid;
  DISPID dispid;
};

struct IErrorRecords : IUnknown {
  STDMETHOD(AddErrorRecord)(ERRORINFO* pErrorInfo, DWORD dwLookupID, DISPPARAMS* pdispparams,
                            IUnknown* punkCustomError, DWORD dwDynamicErrorID) = 0;
  STDMETHOD(GetBasicErrorInfo)(ULONG ulRecordNum, ERRORINFO* pErrorInfo) = 0;
  STDMETHOD(GetCustomErrorObject)(ULONG ulRecordNum, REFIID riid, IUnknown** ppObject) = 0;
  STDMETHOD(GetErrorInfo)(ULONG ulRecordNum, LCID lcid, IErrorInfo** ppErrorInfo) = 0;
  STDMETHOD(GetErrorParameters)(ULONG ulRecordNum, DISPPARAMS* pdispparams) = 0;
  STDMETHOD(GetRecordCount)(ULONG* pcRecords) = 0;
};
GX_DECLARE_INTERFACE_IID(IErrorRecords, 0x0C733A67, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);

GX_EXPORT HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
GX_EXPORT HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
GX_EXPORT HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);

// The system's English message text for an HRESULT, as the platform's message table gives it: the text ends
// with CR LF, as FormatMessage returns it. Returns NULL when the system has no text for the code.
// The caller frees the result with SysFreeString.
GX_EXPORT BSTR GetSystemMessageText(HRESULT hr);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex, registry form). Returns the number of characters
// written including the terminator, or 0 when cchMax < 39.
GX_EXPORT int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
