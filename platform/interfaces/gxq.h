// The host contract: the IGXQ* interfaces of the host query engine (and its mapping service) that the
// component calls, and IGXQDataService, which the component implements and the host calls. Declared once
// here; implemented by the reference host (host/engine), called by the component.
//
// The conventions (strings, booleans, variants, lists, references, failures) are those written at the top of
// gxdb.h; in short: [in] BSTR / VARIANT / interface arguments are borrowed, [out] ones carry ownership to the
// caller (SysFreeString, VariantClear, Release, SafeArrayDestroy), failures set the thread's error
// information, "none" is NULL with S_OK, VARIANT_BOOL true is -1.
#pragma once

#include "platform/com/com.h"
#include "platform/interfaces/gxdb.h"

struct IGXQDataService;
struct IGXQHostContext;
struct IGXQRequestContext;
struct IGXQResponse;
struct IGXQAttributeList;
struct IGXQSettings;
struct IGXQJournal;
struct IGXQServiceRegistrar;
struct IGXQTemplateService;
struct IGXQSelfWritingResult;
struct IGXMappingServices;

// A list of named, typed attribute values for the next element written to a response.
struct IGXQAttributeList : IUnknown {
  // Appends an attribute (the value is copied; VT_I4 and other integers, VT_R8 / VT_R4, VT_BOOL and VT_BSTR
  // are rendered as text by the response). Attributes keep the order in which they were added.
  STDMETHOD(Add)(BSTR name, VARIANT value) = 0;
  // Removes every attribute.
  STDMETHOD(Clear)() = 0;
};

// The answer of one request: a plain text and/or XML assembled from element-level calls.
struct IGXQResponse : IUnknown {
  // Sets the plain text of the answer, replacing any earlier one. It comes before any XML.
  STDMETHOD(SetText)(BSTR text) = 0;
  // Marks the start of the element-level answer (optional; element calls are accepted without it).
  STDMETHOD(BeginXml)() = 0;
  // Marks the end of the element-level answer; accepted alone and more than once.
  STDMETHOD(EndXml)() = 0;
  // A new, empty attribute list for use with this response.
  STDMETHOD(CreateAttributeList)(IGXQAttributeList** list) = 0;
  // Opens an element with the attributes of the list (NULL: none); the list is read, not kept.
  STDMETHOD(StartElement)(BSTR name, IGXQAttributeList* attributes) = 0;
  // Closes the innermost open element. A NULL or empty name closes it whatever its name; another name must
  // be the open element's. Fails with E_FAIL when no element is open or the name does not match.
  STDMETHOD(EndElement)(BSTR name) = 0;
  // Writes text content into the open element (escaped by the response).
  STDMETHOD(WriteText)(BSTR text) = 0;
  // Writes a whole element: attributes of the list (NULL: none) and text (NULL: no content, self-closed).
  STDMETHOD(WriteElement)(BSTR name, IGXQAttributeList* attributes, BSTR text) = 0;
};

// The host's settings (from the model file and the command line).
struct IGXQSettings : IUnknown {
  // The value of a setting, NULL (S_OK) when it is not set.
  STDMETHOD(GetSetting)(BSTR name, BSTR* value) = 0;
};

// The host's journal. It has no operations of its own: text arrives through IDispatch::Invoke with the
// dispatch id GXQ_DISPID_JOURNAL_WRITE and one positional VT_BSTR argument.
struct IGXQJournal : IDispatch {};
inline constexpr DISPID GXQ_DISPID_JOURNAL_WRITE = 0xFFFF;

// What IGXQDataService::Register announces to the host.
struct IGXQServiceRegistrar : IUnknown {
  // Registers the service under its name.
  STDMETHOD(RegisterService)(BSTR serviceName) = 0;
  // Registers a privilege that the service's operations check.
  STDMETHOD(RegisterPrivilege)(BSTR name, BSTR group, BSTR description) = 0;
  // Registers a method that the host may run on objects of a class (className: a VT_BSTR variant, or a
  // VT_ERROR one when its string could not be allocated); the second name and the three flags are kept
  // as given.
  STDMETHOD(RegisterMethod)(LONG methodId, BSTR name, VARIANT className, BSTR secondName, BSTR description,
                            LONG flag1, LONG flag2, LONG flag3) = 0;
};

// The host's template service.
struct IGXQTemplateService : IUnknown {
  // Reloads templates from the given text.
  STDMETHOD(Reload)(BSTR text) = 0;
};

// A result object (of a rule or method) that writes its own answer.
struct IGXQSelfWritingResult : IUnknown {
  // Writes the answer into the response.
  STDMETHOD(WriteTo)(IGXQResponse* response) = 0;
};

// The host's mapping service (service name "MappingServices").
struct IGXMappingServices : IUnknown {
  // The objects mapped to an object by a mapping (direction, mapping name, object role, transfer name); the
  // result is queried for IGXDBObjectCollection and may be NULL.
  STDMETHOD(GetMappedObjects)(GXObject* object, LONG direction, BSTR mapping, BSTR role, BSTR transfer,
                              IUnknown** objects) = 0;
};

// Everything the host offers the service (given to Initialize and to RunMethod).
struct IGXQHostContext : IUnknown {
  // The object store.
  STDMETHOD(GetObjectStore)(IGXDBObjectStore** store) = 0;
  // The store's metadata.
  STDMETHOD(GetMetadata)(IGXDBMetadata** metadata) = 0;
  // The response of the running request (NULL outside a request).
  STDMETHOD(GetResponse)(IGXQResponse** response) = 0;
  // The template service.
  STDMETHOD(GetTemplateService)(IGXQTemplateService** service) = 0;
  // The host's settings; may give NULL with S_OK.
  STDMETHOD(GetSettings)(IGXQSettings** settings) = 0;
  // The user's session; fails when there is none.
  STDMETHOD(GetSession)(IGXDBSession** session) = 0;
  // A named host service (for example "MappingServices"), queried for its interface; fails for an unknown
  // name.
  STDMETHOD(GetService)(BSTR name, IUnknown** service) = 0;
  // The host's current case id.
  STDMETHOD(GetCurrentCase)(LONG* caseId) = 0;
  // Makes a case id the host's current case (any value is kept).
  STDMETHOD(SetCurrentCase)(LONG caseId) = 0;
  // Makes an object the host's active document (NULL: none).
  STDMETHOD(SetActiveDocument)(GXObject* document) = 0;
  // The host's active document (NULL when none).
  STDMETHOD(GetActiveDocument)(GXObject** document) = 0;
  // The journal that receives trace text (NULL when the host keeps none).
  STDMETHOD(GetJournal)(IGXQJournal** journal) = 0;
  // A warning that does not fail the request; the host collects it.
  STDMETHOD(ReportWarning)(BSTR text) = 0;
  // Creates a hold named name with a free text (VT_BSTR, or VT_EMPTY for none) and gives the new object.
  STDMETHOD(CreateHold)(BSTR name, VARIANT text, GXObject** hold) = 0;
  // Sets the host's mode flag and gives back its previous value.
  STDMETHOD(ExchangeModeFlag)(VARIANT_BOOL value, VARIANT_BOOL* previous) = 0;
  // The reference of the current project.
  STDMETHOD(GetCurrentProjectRef)(IGXDBProjectRef** ref) = 0;
};

// The context of one request (given to Execute).
struct IGXQRequestContext : IUnknown {
  // The response of this request.
  STDMETHOD(GetResponse)(IGXQResponse** response) = 0;
  // Reloads a knowledge-base module by name.
  STDMETHOD(ReloadModule)(BSTR moduleName) = 0;
  // Loads knowledge-base definitions from a file (a path relative to the host's module directory).
  STDMETHOD(LoadModuleFile)(BSTR fileName) = 0;
  // Loads knowledge-base definitions from a text.
  STDMETHOD(LoadModuleXml)(BSTR text) = 0;
};

// The data-service interface: implemented by the component, called by the host. Dual: its IDispatch part
// belongs to the host's type library GXDBQuery. The Reserved slots keep the interface's layout; the
// component answers them with E_NOTIMPL and the host never calls them.
struct IGXQDataService : IDispatch {
  // Registers the service, its methods and its privilege with the host.
  STDMETHOD(Register)(IGXQServiceRegistrar* registrar) = 0;
  // Runs one request by name with its text; the answer goes to the request context's response.
  STDMETHOD(Execute)(BSTR requestName, BSTR requestText, IGXQRequestContext* context) = 0;
  STDMETHOD(Reserved3)() = 0;
  STDMETHOD(Reserved4)() = 0;
  STDMETHOD(Reserved5)() = 0;
  // Runs a registered method on an object (argument1 and argument2 are not read); result: optional (NULL
  // when not wanted), left VT_EMPTY by the component's methods.
  STDMETHOD(RunMethod)(LONG methodId, VARIANT argument1, GXObject* object, VARIANT argument2,
                       IGXQHostContext* hostContext, VARIANT* result) = 0;
  STDMETHOD(Reserved7)() = 0;
  STDMETHOD(Reserved8)() = 0;
  STDMETHOD(Reserved9)() = 0;
  STDMETHOD(Reserved10)() = 0;
  STDMETHOD(Reserved11)() = 0;
  // Keeps the host context and takes the store and metadata from it.
  STDMETHOD(Initialize)(IGXQHostContext* hostContext) = 0;
  // Releases what Initialize kept.
  STDMETHOD(Terminate)() = 0;
  // Like Execute, with an opaque pointer-sized value passed on to an extended handler.
  STDMETHOD(ExecuteEx)(BSTR requestName, BSTR requestText, IGXQRequestContext* context, ULONG_PTR extra) = 0;
};

// clang-format off
GX_DECLARE_INTERFACE_IID(IGXQDataService, 0x36A471CE, 0xBB9F, 0x43A8, 0x99, 0x8E, 0xD7, 0x47, 0x88, 0xB7, 0x7B, 0xE7);
GX_DECLARE_INTERFACE_IID(IGXQHostContext, 0xBFDCEF0F, 0x632B, 0x44D2, 0x83, 0x2E, 0xD4, 0x36, 0x13, 0xD7, 0x64, 0xB7);
GX_DECLARE_INTERFACE_IID(IGXQRequestContext, 0xADB7C7D7, 0x2ECD, 0x44F9, 0xB3, 0xCF, 0x10, 0xA2, 0x9C, 0x5A, 0x21, 0x61);
GX_DECLARE_INTERFACE_IID(IGXQResponse, 0x7C8CEB4D, 0x36FB, 0x4ED9, 0xBF, 0x9D, 0x41, 0xA2, 0x55, 0x71, 0x98, 0x6B);
GX_DECLARE_INTERFACE_IID(IGXQAttributeList, 0x5D52B14E, 0x6D9B, 0x480B, 0x80, 0x02, 0x9A, 0xA6, 0x0C, 0x9E, 0x7F, 0xC0);
GX_DECLARE_INTERFACE_IID(IGXQSettings, 0x8B364F94, 0x5320, 0x41E9, 0xA1, 0xA1, 0x8E, 0xC4, 0x67, 0x74, 0xB0, 0x27);
GX_DECLARE_INTERFACE_IID(IGXQJournal, 0x82EEB9B0, 0x0C19, 0x4735, 0xAC, 0xC5, 0xB5, 0x4C, 0x9F, 0x10, 0x50, 0x2B);
GX_DECLARE_INTERFACE_IID(IGXQServiceRegistrar, 0x71C0EF70, 0x5A32, 0x484F, 0x9A, 0xDD, 0x4C, 0x38, 0x86, 0xA9, 0x51, 0x74);
GX_DECLARE_INTERFACE_IID(IGXQTemplateService, 0xD1DEBCBD, 0xF064, 0x425A, 0x91, 0x62, 0xC6, 0x70, 0xCB, 0x79, 0x82, 0xA3);
GX_DECLARE_INTERFACE_IID(IGXQSelfWritingResult, 0xFDBB59CD, 0x18DE, 0x462B, 0xBB, 0x70, 0x06, 0x50, 0x41, 0xCE, 0x8D, 0x63);
GX_DECLARE_INTERFACE_IID(IGXMappingServices, 0xDDF5FBBC, 0x6BF6, 0x481E, 0x90, 0x8D, 0x19, 0x8A, 0xC2, 0x7E, 0xE7, 0xA2);
// The host's type library, to which IGXQDataService's IDispatch part belongs.
inline constexpr GUID LIBID_GXDBQuery = {0x12707F8F, 0x23AB, 0x4A8A, {0xA8, 0x2B, 0x66, 0x83, 0x71, 0xE7, 0x4E, 0xC5}};
// clang-format on
