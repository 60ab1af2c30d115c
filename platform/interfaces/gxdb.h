// The object-store contract: the IGXDB* interfaces and GXObject through which the component sees the plant
// database. Declared once here; implemented by the embedded store (host/store), called by the component.
// This header is long because it holds the whole contract, one interface after the other in slot order.
//
// Conventions, for every operation of this header and of gxq.h:
// - Results: every operation returns an HRESULT; on failure it sets the thread's error information
//   (SetErrorInfo) with a description and a source, and leaves every out-parameter NULL / 0 / VT_EMPTY.
// - Strings: [in] BSTR arguments are borrowed for the call (the caller keeps and frees them); NULL and an
//   empty string mean the same unless an operation says otherwise. [out] BSTR* receive a new string that the
//   caller frees with SysFreeString; "no value" is given as NULL (callers treat NULL like an empty string).
// - Booleans: VARIANT_BOOL, true is VARIANT_TRUE (-1), false is VARIANT_FALSE (0). Some callers test for
//   exactly -1, so implementations answer exactly -1 for true.
// - Variants: [in] VARIANT arguments are passed by value and borrowed (the callee neither clears nor keeps
//   them; it copies what it keeps). [out] VARIANT* must point to an initialised variant (VT_EMPTY); the
//   callee overwrites it without reading it and the caller clears it with VariantClear.
// - Index variants: VT_EMPTY selects the single (scalar) value; an integer (VT_I4, VT_I2 ...) selects the
//   1-based element of a vector attribute. Units variants: VT_EMPTY (or an empty string) means the store's
//   own unit of the attribute; a VT_BSTR names a unit ("kg/h", "fraction", ...) that the store converts to
//   and from. Case variants: VT_EMPTY, -1 or 0 (the object's governing case: its own, else the store's) or a
//   case id (VT_I4); docs/store-model.md gives the details. Case ids passed as LONG follow the same rule
//   where an operation says so.
// - Lists: a one-dimensional SAFEARRAY handed out through SAFEARRAY**. The callee creates it, the caller
//   destroys it with SafeArrayDestroy. "No list" is a NULL array with S_OK. Elements are VT_I4 (ids), VT_BSTR
//   (names), VT_UNKNOWN / VT_DISPATCH (objects) or VT_VARIANT holding those; callers accept all of them.
// - Interfaces: an [out] interface pointer carries one reference that the caller releases; an [in]
//   interface pointer is borrowed for the call. "None" (no parent, no quantity type, no claimed object) is
//   a NULL pointer with S_OK, never a failure. Operations documented as "queried" hand out IUnknown and the
//   caller asks QueryInterface for the interface it needs.
// - Identifiers: OIDs and case ids are signed 32-bit (LONG). Positions (Item) are 1-based.
// - Objects travel inside variants as VT_DISPATCH (GXObject derives from IDispatch); a caller that finds
//   VT_UNKNOWN queries it for GXObject all the same.
#pragma once

#include "platform/com/com.h"

struct GXObject;
struct IGXDBObjectStore;
struct IGXDBMetadata;
struct IGXDBSession;
struct IGXDBProject;
struct IGXDBProjectRef;
struct IGXDBClass;
struct IGXDBAttribute;
struct IGXDBAttributeCollection;
struct IGXDBAttributeDef;
struct IGXDBEnumeration;
struct IGXDBQuantityType;
struct IGXDBObjectCollection;
struct IGXDBClassView;
struct IGXDBFilter;
struct IGXDBDatasheet;
struct IGXDBValueRef;
struct IGXDBKBRule;
struct IGXDBKBMethod;

// The store's entry point: objects by OID, cases, the root object, rules.
struct IGXDBObjectStore : IUnknown {
  // The object with that OID. A deleted object fails with 0x8004B001; an OID never used fails with another
  // code of the store's own.
  STDMETHOD(GetObject)(LONG oid, GXObject** object) = 0;
  // The ids of the global cases (NULL when there are none).
  STDMETHOD(GetCases)(SAFEARRAY** caseIds) = 0;
  // The ids of the restricted cases (NULL when there are none).
  STDMETHOD(GetRestrictedCases)(SAFEARRAY** caseIds) = 0;
  // The name of a case; fails for an unknown id.
  STDMETHOD(GetCaseName)(LONG caseId, BSTR* name) = 0;
  // The id of the case with that name; fails for an unknown name.
  STDMETHOD(GetCaseId)(BSTR name, LONG* caseId) = 0;
  // The root object of the store.
  STDMETHOD(GetRootObject)(GXObject** root) = 0;
  // The store's governing (default) case.
  STDMETHOD(GetGoverningCase)(LONG* caseId) = 0;
  // Makes a case the store's governing case; fails for an unknown id.
  STDMETHOD(SetGoverningCase)(LONG caseId) = 0;
  // Whether the case is local.
  STDMETHOD(IsLocalCase)(LONG caseId, VARIANT_BOOL* local) = 0;
  // Runs a knowledge-base rule. *arguments may be NULL (no arguments); the callee does not take the array
  // over. The result is any variant, possibly an object (VT_DISPATCH).
  STDMETHOD(RunRule)(BSTR name, SAFEARRAY** arguments, VARIANT* result) = 0;
  // All objects of a class (and its derived classes), in OID order.
  STDMETHOD(GetObjectsOfClass)(BSTR className, IGXDBObjectCollection** objects) = 0;
  // Creates a global case; fails for an empty or existing name. Gives the new id.
  STDMETHOD(CreateGlobalCase)(BSTR name, LONG* caseId) = 0;
  // Creates a restricted case (holding no objects yet); fails for an empty or existing name.
  STDMETHOD(CreateRestrictedCase)(BSTR name, LONG* caseId) = 0;
  // Deletes a case with its values; fails for an unknown id (or a case the store refuses to delete).
  STDMETHOD(DeleteCase)(LONG caseId) = 0;
  // Renames a case; fails for an unknown id, an empty or an existing name.
  STDMETHOD(RenameCase)(LONG caseId, BSTR newName) = 0;
};

// The store's metadata: classes, unit sets, display texts, rules, enumerations, class views and filters.
struct IGXDBMetadata : IUnknown {
  // The number of classes.
  STDMETHOD(GetClassCount)(LONG* count) = 0;
  // The class at a 1-based position (1 .. GetClassCount), in the metadata's order.
  STDMETHOD(GetClassByIndex)(LONG position, IGXDBClass** cls) = 0;
  // The names of the unit sets (VT_BSTR elements); NULL when the store has none.
  STDMETHOD(GetUnitSets)(SAFEARRAY** names) = 0;
  // The prefix texts (VT_BSTR elements) that values can carry.
  STDMETHOD(GetPrefixes)(SAFEARRAY** texts) = 0;
  // The postfix texts (VT_BSTR elements).
  STDMETHOD(GetPostfixes)(SAFEARRAY** texts) = 0;
  // The substitution texts (VT_BSTR elements).
  STDMETHOD(GetSubstitutions)(SAFEARRAY** texts) = 0;
  // The knowledge-base rules, as object elements answering IGXDBKBRule. all: true for every rule.
  STDMETHOD(GetRules)(VARIANT_BOOL all, SAFEARRAY** rules) = 0;
  // The class with that name (compared without regard to case); fails for an unknown name.
  STDMETHOD(GetClass)(BSTR name, IGXDBClass** cls) = 0;
  // The enumeration type with that name; fails for an unknown name.
  STDMETHOD(GetEnumeration)(BSTR name, IGXDBEnumeration** enumeration) = 0;
  // The class view with that name; fails for an unknown name.
  STDMETHOD(GetClassView)(BSTR name, IGXDBClassView** view) = 0;
  // The installed filter with that name; fails for an unknown name.
  STDMETHOD(GetFilter)(BSTR name, IGXDBFilter** filter) = 0;
};

// The user's session: the current project, privileges and discipline.
struct IGXDBSession : IUnknown {
  // The current project; fails when there is none.
  STDMETHOD(GetProject)(IGXDBProject** project) = 0;
  // Whether the user holds the named privilege.
  STDMETHOD(HasPrivilege)(BSTR privilege, VARIANT_BOOL* held) = 0;
  // The user's discipline (NULL when the user has none).
  STDMETHOD(GetDiscipline)(BSTR* discipline) = 0;
};

// A project of the store.
struct IGXDBProject : IUnknown {
  // The as-built state of the project (0 = pre-project).
  STDMETHOD(GetAsBuiltState)(LONG* state) = 0;
  // The project type: 1 the as-built project, 2 and more ordinary projects.
  STDMETHOD(GetProjectType)(LONG* type) = 0;
  // The reference of this project.
  STDMETHOD(GetProjectRef)(IGXDBProjectRef** ref) = 0;
};

// A reference to a project: its id, its name and two relation tests against another project.
struct IGXDBProjectRef : IUnknown {
  // The project's id.
  STDMETHOD(GetId)(LONG* id) = 0;
  // The project's name.
  STDMETHOD(GetName)(BSTR* name) = 0;
  // First relation test: whether the project whose id is given (a VT_I4 variant) is related to this one as
  // the store's first relation defines (see docs/store-model.md).
  STDMETHOD(TestProjectA)(VARIANT projectId, VARIANT_BOOL* result) = 0;
  // Second relation test, likewise.
  STDMETHOD(TestProjectB)(VARIANT projectId, VARIANT_BOOL* result) = 0;
};

// An object of the store. Derives from IDispatch so that objects can travel inside variants as VT_DISPATCH;
// its IDispatch part offers no type information.
struct GXObject : IDispatch {
  // The object's OID.
  STDMETHOD(GetOID)(LONG* oid) = 0;
  // The object's class.
  STDMETHOD(GetClass)(IGXDBClass** cls) = 0;
  // The attribute with that name as seen in a case (case variant: see the conventions); the result is
  // queried for IGXDBAttribute. Fails when the object has no such attribute.
  STDMETHOD(GetAttribute)(BSTR name, VARIANT caseId, IUnknown** attribute) = 0;
  // The object's attributes in a case (case variant), narrowed by a selection value (a VT_I4; 0 = all
  // attributes; the other values are the store's, see docs/store-model.md).
  STDMETHOD(GetAttributes)(VARIANT caseId, VARIANT selection, IGXDBAttributeCollection** attributes) = 0;
  // The ids of the cases the object takes part in (NULL when none).
  STDMETHOD(GetCases)(SAFEARRAY** caseIds) = 0;
  // The parent object, NULL for an object without a parent.
  STDMETHOD(GetParent)(GXObject** parent) = 0;
  // The attribute of the parent that holds this object, NULL when none.
  STDMETHOD(GetOwnerAttribute)(IGXDBAttribute** attribute) = 0;
  // The object's own governing case; 0 = none (the store's governing case applies).
  STDMETHOD(GetGoverningCase)(LONG* caseId) = 0;
  // Sets the object's own governing case; 0 clears it.
  STDMETHOD(SetGoverningCase)(LONG caseId) = 0;
  // The object's display name. option: VT_EMPTY or a VT_BOOL; true asks for the full form of the name (see
  // docs/store-model.md). An object without a name gives NULL or an empty string.
  STDMETHOD(GetName)(VARIANT option, BSTR* name) = 0;
  // Sets the display name; fails when the class has no display-name attribute. option: as for GetName.
  STDMETHOD(SetName)(BSTR name, VARIANT option) = 0;
  // A facet of the object by name (for example "Datasheet"), queried for its interface; fails when the
  // object has no such facet.
  STDMETHOD(GetFacet)(BSTR facet, IUnknown** facetObject) = 0;
  // Deletes the object; afterwards GetObject of its OID fails with 0x8004B001.
  STDMETHOD(Delete)() = 0;
  // The value selected by a path of the store's path language (for example Name[Name='H2O']) in a case;
  // fails for a malformed path and when nothing matches.
  STDMETHOD(SelectPath)(BSTR path, VARIANT caseId, IGXDBValueRef** value) = 0;
  // As SelectPath, but adds a table row when no row matches the condition.
  STDMETHOD(SelectOrAddPath)(BSTR path, VARIANT caseId, IGXDBValueRef** value) = 0;
  // A new object that is a copy of this one (what it takes over: docs/store-model.md).
  STDMETHOD(Copy)(GXObject** copy) = 0;
  // A new object that is a clone of this one (what it takes over: docs/store-model.md).
  STDMETHOD(Clone)(GXObject** clone) = 0;
  // Runs a knowledge-base method of the object's class on it. *arguments may be NULL; the callee does not
  // take the array over. The result is any variant.
  STDMETHOD(RunMethod)(BSTR name, SAFEARRAY** arguments, VARIANT* result) = 0;
  // Whether the object's class is the named class or derives from it (names without regard to case).
  STDMETHOD(IsKindOf)(BSTR className, VARIANT_BOOL* result) = 0;
  // Makes the object take part in a (restricted) case; a real case id is required (0 fails).
  STDMETHOD(AssignToCase)(LONG caseId) = 0;
  // Removes the object from a case; -1 or 0 name the object's governing case.
  STDMETHOD(RemoveFromCase)(LONG caseId) = 0;
  // Copies the object's values of one case into another; -1 or 0 name the object's governing case (0 is what
  // GetGoverningCase answers for an object without its own).
  STDMETHOD(CopyCaseValues)(LONG fromCaseId, LONG toCaseId) = 0;
  // Copies the values of another object (from its case fromCaseId into this object's case toCaseId; -1 or 0
  // name the governing case of each).
  STDMETHOD(CopyValuesFrom)(GXObject* source, LONG fromCaseId, LONG toCaseId) = 0;
  // Removes rows of a table object: count rows starting at the 1-based row firstRow.
  STDMETHOD(RemoveRows)(LONG firstRow, LONG count) = 0;
  // Why the current project may not claim the object (exclusive false: any claim; true: an exclusive
  // claim). NULL or empty when nothing stands in the way.
  STDMETHOD(GetClaimRestriction)(VARIANT_BOOL exclusive, BSTR* reason) = 0;
  // Claims the object for the current project. setting: VT_BOOL (true exclusive, false shared) or VT_I4
  // (a claim setting 0..3).
  STDMETHOD(Claim)(VARIANT setting) = 0;
  // Releases the current project's claim on the object.
  STDMETHOD(Unclaim)() = 0;
  // The current project's claim setting on the object (0 none, 1 for connection, 2 shared, 3 exclusive).
  // covering: false = the claim on this object itself; true = the claim that covers it (itself or a parent).
  STDMETHOD(GetClaimSetting)(VARIANT_BOOL covering, LONG* setting) = 0;
  // The claim setting that the project with that id holds on the object.
  STDMETHOD(GetClaimSettingOf)(LONG projectId, LONG* setting) = 0;
  // The projects that claim the object, as object elements answering IGXDBProjectRef (NULL when none).
  STDMETHOD(GetClaimers)(SAFEARRAY** projects) = 0;
  // The object that carries the claim covering this one (itself or a parent), NULL when none. option: a
  // VT_BOOL, always false from the component (see docs/store-model.md).
  STDMETHOD(GetClaimedObject)(VARIANT option, GXObject** claimed) = 0;
  // Whether the object is included in the current project's view.
  STDMETHOD(IsIncluded)(VARIANT_BOOL* included) = 0;
  // Whether the current project may edit the object.
  STDMETHOD(IsEditable)(VARIANT_BOOL* editable) = 0;
};

// A class of the metadata.
struct IGXDBClass : IUnknown {
  // The class name.
  STDMETHOD(GetName)(BSTR* name) = 0;
  // The class display name.
  STDMETHOD(GetDisplayName)(BSTR* name) = 0;
  // The objects of this class and of its derived classes, in OID order.
  STDMETHOD(GetInstances)(IGXDBObjectCollection** objects) = 0;
  // The knowledge-base methods of the class as object elements answering IGXDBKBMethod. inherited: true
  // also gives the methods of the base classes.
  STDMETHOD(GetMethods)(VARIANT_BOOL inherited, SAFEARRAY** methods) = 0;
  // Whether the class is the named class or derives from it (names without regard to case).
  STDMETHOD(IsDerivedFrom)(BSTR className, VARIANT_BOOL* result) = 0;
  // Creates a new object of this class.
  STDMETHOD(CreateInstance)(GXObject** object) = 0;
  // Whether the class defines (or inherits) an attribute of that name.
  STDMETHOD(HasAttribute)(BSTR name, VARIANT_BOOL* result) = 0;
  // A class property by name ("HideForDisplay", "DisplayUnderParent", ...); VT_EMPTY when not set.
  STDMETHOD(GetProperty)(BSTR name, VARIANT* value) = 0;
  // The first part flag: a claim on an object of this class concerns it as a part.
  STDMETHOD(GetPartFlagA)(VARIANT_BOOL* flag) = 0;
  // The second part flag, likewise.
  STDMETHOD(GetPartFlagB)(VARIANT_BOOL* flag) = 0;
};

// An attribute of one object as seen in one case (from GXObject::GetAttribute or a collection).
struct IGXDBAttribute : IUnknown {
  // The value at an index (VT_EMPTY: the single value; 1-based integer: a vector element) in units
  // (VT_EMPTY: the stored unit). An unset value is VT_EMPTY.
  STDMETHOD(GetValue)(VARIANT index, VARIANT units, VARIANT* value) = 0;
  // Sets the value at an index in units. Fails for a value of the wrong type or an unknown unit. Setting an
  // element past the end of a vector extends it.
  STDMETHOD(SetValue)(VARIANT index, VARIANT units, VARIANT value) = 0;
  // The attribute's name.
  STDMETHOD(GetName)(BSTR* name) = 0;
  // The attribute's definition.
  STDMETHOD(GetDefinition)(IGXDBAttributeDef** definition) = 0;
  // Whether the attribute holds a vector of values.
  STDMETHOD(IsVector)(VARIANT_BOOL* vector) = 0;
  // The data type name: "String", "Integer", "Real", "Object", "Enum", "Date", "Boolean" or another.
  STDMETHOD(GetDataType)(BSTR* type) = 0;
  // Whether the attribute is a table (an object whose columns are vector attributes).
  STDMETHOD(IsTable)(VARIANT_BOOL* table) = 0;
  // Whether the attribute is a column of a table.
  STDMETHOD(IsColumn)(VARIANT_BOOL* column) = 0;
  // The value kind: 3 = object references; other codes: docs/store-model.md.
  STDMETHOD(GetValueKind)(LONG* kind) = 0;
  // Whether a value is set at an index (VT_EMPTY: the single value).
  STDMETHOD(IsSet)(VARIANT index, VARIANT_BOOL* set) = 0;
  // Clears the value at an index (VT_EMPTY: the single value).
  STDMETHOD(Clear)(VARIANT index) = 0;
  // The object held at an index, created (of className, or of the attribute's referred class when NULL or
  // empty) when there is none. The value is VT_DISPATCH.
  STDMETHOD(GetOrCreateObject)(VARIANT index, BSTR className, VARIANT* object) = 0;
  // The number of elements of a vector (for a single value: 1 when set, else 0).
  STDMETHOD(GetCount)(LONG* count) = 0;
  // The prefix text of the value at an index (a VT_I4; 0 = the single value); NULL when none.
  STDMETHOD(GetPrefix)(VARIANT index, BSTR* prefix) = 0;
  // The postfix text of the value at an index; NULL when none.
  STDMETHOD(GetPostfix)(VARIANT index, BSTR* postfix) = 0;
  // The substitution text of the value at an index; NULL when none.
  STDMETHOD(GetSubstitution)(VARIANT index, BSTR* substitution) = 0;
  // The class that an object attribute refers to (NULL for other attributes).
  STDMETHOD(GetAttributeClass)(IGXDBClass** cls) = 0;
  // The unit of the attribute in a unit set (VT_BSTR unit-set name; VT_EMPTY: the stored unit); NULL when
  // the attribute has no unit.
  STDMETHOD(GetUnits)(VARIANT unitSet, BSTR* unit) = 0;
  // Removes count elements of a vector starting at the 1-based element first.
  STDMETHOD(RemoveValues)(LONG first, LONG count) = 0;
};

// The attributes of one object in one case.
struct IGXDBAttributeCollection : IUnknown {
  // The attribute at a 1-based position.
  STDMETHOD(Item)(LONG position, IGXDBAttribute** attribute) = 0;
  // The number of attributes.
  STDMETHOD(GetCount)(LONG* count) = 0;
};

// The definition of an attribute (shared by all objects of the class).
struct IGXDBAttributeDef : IUnknown {
  // The attribute's name.
  STDMETHOD(GetName)(BSTR* name) = 0;
  // Whether copying follows the attribute's object references.
  STDMETHOD(IsFollowedOnCopy)(VARIANT_BOOL* followed) = 0;
  // The enumeration type of an "Enum" attribute (NULL for other attributes).
  STDMETHOD(GetEnumeration)(IGXDBEnumeration** enumeration) = 0;
  // The quantity type of a "Real" attribute (NULL when it has none).
  STDMETHOD(GetQuantityType)(IGXDBQuantityType** quantityType) = 0;
  // Whether the attribute is an association.
  STDMETHOD(IsAssociation)(VARIANT_BOOL* association) = 0;
};

// An enumeration type: an ordered list of names, some of them extensions added by users.
struct IGXDBEnumeration : IUnknown {
  // The enumeration's name.
  STDMETHOD(GetName)(BSTR* name) = 0;
  // Whether the enumeration is closed (only its own values allowed).
  STDMETHOD(IsClosed)(VARIANT_BOOL* closed) = 0;
  // Adds a value (as an extension name); fails for an empty value; an existing value is not added twice.
  STDMETHOD(AddValue)(BSTR value) = 0;
  // The values in order (VT_BSTR elements); NULL when there are none.
  STDMETHOD(GetValues)(SAFEARRAY** values) = 0;
  // Whether the value is an extension name (added by users).
  STDMETHOD(IsExtensionName)(BSTR value, VARIANT_BOOL* extension) = 0;
};

// A quantity type (mass flow, mole flow, ...) with its units.
struct IGXDBQuantityType : IUnknown {
  // The display form of a unit of this quantity type; fails for a unit it does not know.
  STDMETHOD(GetUnitDisplay)(BSTR unit, BSTR* display) = 0;
};

// A collection of objects.
struct IGXDBObjectCollection : IUnknown {
  // A fresh standard variant enumerator over the objects (queried for IEnumVARIANT; items VT_DISPATCH).
  STDMETHOD(GetEnumerator)(IUnknown** enumerator) = 0;
  // The object at a 1-based position.
  STDMETHOD(Item)(LONG position, GXObject** object) = 0;
  // The number of objects.
  STDMETHOD(GetCount)(LONG* count) = 0;
};

// A class view: which classes it shows, in which read/write modes.
struct IGXDBClassView : IUnknown {
  // Whether the view includes the class in a mode ("R", "W", "RW" in any case). A NULL mode (no mode given)
  // and an empty mode differ here: see docs/store-model.md.
  STDMETHOD(Includes)(IGXDBClass* cls, BSTR mode, VARIANT_BOOL* included) = 0;
};

// An installed filter: a named selection of objects.
struct IGXDBFilter : IUnknown {
  // The objects the filter selects.
  STDMETHOD(GetObjects)(IGXDBObjectCollection** objects) = 0;
};

// The datasheet facet of an object (GXObject::GetFacet("Datasheet")).
struct IGXDBDatasheet : IUnknown {
  // The datasheet's name.
  STDMETHOD(GetName)(BSTR* name) = 0;
  // Whether the datasheet is a project summary.
  STDMETHOD(IsProjectSummary)(VARIANT_BOOL* summary) = 0;
  // The project a summary belongs to, queried for IGXDBProjectRef; NULL when none.
  STDMETHOD(GetProject)(IUnknown** project) = 0;
};

// A reference to one value of a table (from SelectPath / SelectOrAddPath).
struct IGXDBValueRef : IUnknown {
  // The 1-based element index of the value, as a VT_I4 variant.
  STDMETHOD(GetIndex)(VARIANT* index) = 0;
  // The (column) attribute holding the value.
  STDMETHOD(GetAttribute)(IGXDBAttribute** attribute) = 0;
};

// A knowledge-base rule (elements of IGXDBMetadata::GetRules).
struct IGXDBKBRule : IUnknown {
  // The rule's name (what RunRule takes).
  STDMETHOD(GetName)(BSTR* name) = 0;
  // The rule's display text.
  STDMETHOD(GetDisplayName)(BSTR* name) = 0;
  // Whether the rule runs in a fixed case.
  STDMETHOD(IsCaseFixed)(VARIANT_BOOL* fixed) = 0;
};

// A knowledge-base method of a class (elements of IGXDBClass::GetMethods).
struct IGXDBKBMethod : IUnknown {
  // The method's name (what GXObject::RunMethod takes).
  STDMETHOD(GetName)(BSTR* name) = 0;
  // The method's display text.
  STDMETHOD(GetDisplayName)(BSTR* name) = 0;
  // Whether the method runs in a fixed case.
  STDMETHOD(IsCaseFixed)(VARIANT_BOOL* fixed) = 0;
};

// clang-format off
GX_DECLARE_INTERFACE_IID(IGXDBObjectStore, 0xCF23F444, 0xB31C, 0x407C, 0x9F, 0x7B, 0xB5, 0xD1, 0x3D, 0x39, 0x58, 0x55);
GX_DECLARE_INTERFACE_IID(IGXDBMetadata, 0xAA2B6978, 0xB56C, 0x4D91, 0x8F, 0x6D, 0xF9, 0xE9, 0xCA, 0xAD, 0x74, 0x35);
GX_DECLARE_INTERFACE_IID(IGXDBSession, 0x620BE97C, 0x2722, 0x415D, 0x89, 0x9C, 0x02, 0x48, 0xA9, 0xF6, 0x38, 0x3E);
GX_DECLARE_INTERFACE_IID(IGXDBProject, 0x8FA9533F, 0xD460, 0x485B, 0x9B, 0xE7, 0x74, 0x7E, 0x7C, 0xC9, 0x46, 0x01);
GX_DECLARE_INTERFACE_IID(IGXDBProjectRef, 0xA9E5062C, 0x4FD7, 0x45B5, 0x8C, 0x5E, 0x0D, 0x31, 0xE1, 0x53, 0x59, 0xED);
GX_DECLARE_INTERFACE_IID(GXObject, 0x35478645, 0x768A, 0x48A1, 0xB9, 0x93, 0xE9, 0xF5, 0x89, 0x02, 0xAA, 0xBB);
GX_DECLARE_INTERFACE_IID(IGXDBClass, 0xC899163C, 0xD0AA, 0x45C9, 0x8F, 0x9C, 0xA4, 0x03, 0x89, 0xD3, 0xE2, 0xD7);
GX_DECLARE_INTERFACE_IID(IGXDBAttribute, 0xFFA8A79C, 0xBD80, 0x4092, 0xAC, 0xAA, 0x8B, 0x35, 0x32, 0xDC, 0x3B, 0xB0);
GX_DECLARE_INTERFACE_IID(IGXDBAttributeCollection, 0xA02A430D, 0x3B03, 0x4453, 0xBB, 0x26, 0x4A, 0xD7, 0xBA, 0x06, 0x39, 0x5C);
GX_DECLARE_INTERFACE_IID(IGXDBAttributeDef, 0x3F349249, 0xBF2F, 0x44A4, 0xB8, 0x14, 0xC3, 0x57, 0xC3, 0x53, 0x27, 0x0A);
GX_DECLARE_INTERFACE_IID(IGXDBEnumeration, 0x2DB3E4CF, 0xC687, 0x4C48, 0x82, 0xE2, 0x3C, 0x8D, 0xB6, 0x4D, 0x54, 0xC5);
GX_DECLARE_INTERFACE_IID(IGXDBQuantityType, 0x16613413, 0xBEEA, 0x41ED, 0x91, 0x72, 0xF5, 0x34, 0xAC, 0x8A, 0xA9, 0xAE);
GX_DECLARE_INTERFACE_IID(IGXDBObjectCollection, 0x7B09685D, 0x702D, 0x4ABB, 0x86, 0x59, 0x3D, 0xA7, 0xE8, 0xDB, 0x9F, 0xE7);
GX_DECLARE_INTERFACE_IID(IGXDBClassView, 0xD3A2817F, 0xF042, 0x458E, 0x85, 0x33, 0xBA, 0xB4, 0xF0, 0xAF, 0x13, 0xC1);
GX_DECLARE_INTERFACE_IID(IGXDBFilter, 0xCED3A841, 0xBD6F, 0x49B5, 0xA8, 0x4E, 0xEE, 0x6E, 0x71, 0xE7, 0x57, 0xF1);
GX_DECLARE_INTERFACE_IID(IGXDBDatasheet, 0xF9FB3B77, 0x46D3, 0x448F, 0x98, 0x44, 0x10, 0xD4, 0x60, 0x46, 0x10, 0x2B);
GX_DECLARE_INTERFACE_IID(IGXDBValueRef, 0xF98E756E, 0x1D28, 0x4D4C, 0xAB, 0x18, 0x1A, 0x18, 0xB5, 0xDF, 0xC0, 0x09);
GX_DECLARE_INTERFACE_IID(IGXDBKBRule, 0x42F6C639, 0xFB87, 0x40FC, 0x9A, 0x9E, 0xA3, 0x70, 0xB1, 0x95, 0x97, 0x6B);
GX_DECLARE_INTERFACE_IID(IGXDBKBMethod, 0x47C14E35, 0x7DF6, 0x4E9B, 0x8B, 0x05, 0x2A, 0x57, 0xEB, 0xA7, 0x16, 0xCC);
// clang-format on

// The store's HRESULT for an object that was deleted.
inline constexpr HRESULT GXDB_E_OBJECTDELETED = static_cast<HRESULT>(0x8004B001u);
